#pragma once

#include "ComObject.h"
#include "WinTypes.h"

#include <string>

#include <QUuid>

namespace WinSim {
extern const QUuid CLSID_NetFwPolicy2; // {E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}
extern const QUuid IID_INetFwPolicy2; // {98325047-C671-4174-8D81-DEFCD3F03186}

constexpr long NET_FW_PROFILE2_DOMAIN = 0x1;
constexpr long NET_FW_PROFILE2_PRIVATE = 0x2;
constexpr long NET_FW_PROFILE2_PUBLIC = 0x4;
constexpr long NET_FW_PROFILE2_ALL = 0x7FFFFFFF;

// What the firewall's methods give while its service ("MpsSvc") is stopped.
constexpr HRESULT EPT_S_NOT_REGISTERED_HR = static_cast<HRESULT>(0x800706D9u);

// The firewall policy over the machine's "firewall" area:
//   "firewall": {"currentProfiles": 2,
//                "ruleGroups": [{"Name": "@FirewallAPI.dll,-32752", "DisplayName": "网络发现",
//                                "Domain": false, "Private": true, "Public": false}]}
// Made by CoCreateInstance(CLSID_NetFwPolicy2, ..., IID_INetFwPolicy2, ...). Groups are named by
// their resource string (case-insensitive). Failure switches (HRESULTs): "IsRuleGroupEnabled",
// "EnableRuleGroup"; a machine whose service "MpsSvc" is stopped fails both with
// EPT_S_NOT_REGISTERED_HR; a switch holding a Windows error code fails with HRESULT_FROM_WIN32 of it;
// an unknown group gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
class INetFwPolicy2 : public ComObject
{
public:
    INetFwPolicy2() = default;

    // *enabled is VARIANT_TRUE when the group is enabled in every profile of the mask.
    HRESULT IsRuleGroupEnabled(long profileTypesBitmask, const std::wstring& group, VARIANT_BOOL* enabled);
    // The same for the profiles that are active now ("currentProfiles").
    HRESULT get_IsRuleGroupCurrentlyEnabled(const std::wstring& group, VARIANT_BOOL* enabled);
    // Sets the group in every profile of the mask; the other profiles keep their state.
    // Journals "firewall.enableRuleGroup".
    HRESULT EnableRuleGroup(long profileTypesBitmask, const std::wstring& group, VARIANT_BOOL enable);
};

// Registers the policy class with CoCreateInstance; done when the Qt application starts, and
// callable again (it only replaces the factory).
void registerFirewall();
} // namespace WinSim
