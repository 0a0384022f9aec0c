#pragma once

#include "WinTypes.h"

namespace WinSim {
class IErrorInfo;
class IUnknown;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr LONG RPC_C_AUTHN_DEFAULT = -1;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

extern const CLSID CLSID_WbemLocator; // {4590F811-1D3A-11D0-891F-00AA004B2E24}
extern const IID IID_IWbemLocator; // {DC12A687-737F-11CF-884D-00AA004B2E24}

// Per-thread COM initialisation: S_OK the first time on a thread, S_FALSE when already done;
// failure switch "CoInitialize". Each success needs one CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// Process-wide; RPC_E_TOO_LATE after the first call, as on Windows.
HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authServices, void* authServiceList, void* reserved1,
    DWORD authnLevel, DWORD impLevel, void* authList, DWORD capabilities, void* reserved3);

// Creates a registered class. CO_E_NOTINITIALIZED without CoInitialize on the thread,
// REGDB_E_CLASSNOTREG for an unknown class, E_NOINTERFACE when the class lacks the interface;
// failure switch "CoCreateInstance". *object gets the new object with one reference.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, LPVOID* object);

// Failure switch "CoSetProxyBlanket".
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincName, DWORD authnLevel,
    DWORD impLevel, void* authInfo, DWORD capabilities);

// Takes the thread's error information (S_FALSE and null when there is none).
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** errorInfo);
} // namespace WinSim
