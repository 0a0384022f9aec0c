#pragma once

#include "ComObject.h"

#include <string>

namespace WinSim {
class IWbemServices;

// Made by CoCreateInstance(CLSID_WbemLocator, ..., IID_IWbemLocator, ...).
class IWbemLocator : public ComObject
{
public:
    IWbemLocator() = default;

    // Connects to "ROOT\CIMV2" (case-insensitive). Fails when the machine file is missing or
    // malformed (RPC server unavailable), for other namespaces (WBEM_E_INVALID_NAMESPACE) and
    // by the failure switch "ConnectServer".
    HRESULT ConnectServer(const std::wstring& networkResource, const wchar_t* user, const wchar_t* password,
        const wchar_t* locale, long securityFlags, const wchar_t* authority, void* context, IWbemServices** services);
};
} // namespace WinSim
