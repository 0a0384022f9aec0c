#pragma once

#include "IUnknown.h"

namespace WinSim {
class IWbemContext;
class IWbemServices;

// Made by CoCreateInstance(CLSID_WbemLocator, ..., IID_IWbemLocator, ...).
class IWbemLocator : public IUnknown
{
public:
    // Connects to "ROOT\CIMV2" (case-insensitive). Fails when the machine file is missing or
    // malformed (RPC server unavailable), for other namespaces (WBEM_E_INVALID_NAMESPACE) and
    // by the failure switch "ConnectServer".
    virtual HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password, const BSTR locale,
        long securityFlags, const BSTR authority, IWbemContext* context, IWbemServices** services)
        = 0;
};
} // namespace WinSim
