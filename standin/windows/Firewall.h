#pragma once

#include "IUnknown.h"

namespace WinSim {
extern const CLSID CLSID_NetFwPolicy2; // {E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}
extern const IID IID_INetFwPolicy2; // {98325047-C671-4174-8D81-DEFCD3F03186}

constexpr long NET_FW_PROFILE2_DOMAIN = 0x1;
constexpr long NET_FW_PROFILE2_PRIVATE = 0x2;
constexpr long NET_FW_PROFILE2_PUBLIC = 0x4;
constexpr long NET_FW_PROFILE2_ALL = 0x7FFFFFFF;

// What the policy's methods fail with while the firewall service is stopped.
constexpr DWORD EPT_S_NOT_REGISTERED = 1753;

// The firewall policy: made by CoCreateInstance(CLSID_NetFwPolicy2, ..., IID_INetFwPolicy2, ...).
// Rule groups are named by their resource string (case-insensitive); an unknown group gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
class INetFwPolicy2 : public IUnknown
{
public:
    // *enabled is VARIANT_TRUE when the group is enabled in every profile of the mask.
    virtual HRESULT IsRuleGroupEnabled(long profileTypesBitmask, BSTR group, VARIANT_BOOL* enabled) = 0;
    // The same for the profiles that are active now.
    virtual HRESULT get_IsRuleGroupCurrentlyEnabled(BSTR group, VARIANT_BOOL* enabled) = 0;
    // Sets the group in every profile of the mask; the other profiles keep their state.
    virtual HRESULT EnableRuleGroup(long profileTypesBitmask, BSTR group, VARIANT_BOOL enable) = 0;
};
} // namespace WinSim
