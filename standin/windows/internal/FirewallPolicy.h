#pragma once

#include "InternalOnly.h"

#include "ComObject.h"
#include "Firewall.h"

namespace WinSim {
// The firewall policy over the machine's "firewall" area:
//   "firewall": {"currentProfiles": 2,
//                "ruleGroups": [{"Name": "@FirewallAPI.dll,-32752", "DisplayName": "网络发现",
//                                "Domain": false, "Private": true, "Public": false}]}
// Failure switches (HRESULTs): "IsRuleGroupEnabled", "EnableRuleGroup"; a machine whose service
// "MpsSvc" is stopped fails both with HRESULT_FROM_WIN32(EPT_S_NOT_REGISTERED); a switch holding
// a Windows error code fails with HRESULT_FROM_WIN32 of it. EnableRuleGroup journals
// "firewall.enableRuleGroup".
class FirewallPolicy final : public ComObject<INetFwPolicy2>
{
public:
    HRESULT IsRuleGroupEnabled(long profileTypesBitmask, BSTR group, VARIANT_BOOL* enabled) override;
    HRESULT get_IsRuleGroupCurrentlyEnabled(BSTR group, VARIANT_BOOL* enabled) override;
    HRESULT EnableRuleGroup(long profileTypesBitmask, BSTR group, VARIANT_BOOL enable) override;
};

// Registers the policy class with CoCreateInstance; done when the Qt application starts, and
// callable again (it only replaces the factory).
void registerFirewall();
} // namespace WinSim
