/*
 * The simulated WMI locator, whose ConnectServer opens the ROOT\CIMV2 services.
 */
#pragma once

#include "InternalOnly.h"

#include "ComObject.h"
#include "IWbemLocator.h"

namespace WinSim {
class WbemLocator final : public ComObject<IWbemLocator>
{
public:
    HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password, const BSTR locale,
        long securityFlags, const BSTR authority, IWbemContext* context, IWbemServices** services) override;
};
} // namespace WinSim
