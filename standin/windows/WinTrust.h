#pragma once

#include "WinTypes.h"

// The platform's signature check (wintrust.h).
namespace WinSim {
// {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}: is the file signed by a publisher the system trusts.
extern const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2;

constexpr LONG TRUST_E_NOSIGNATURE = static_cast<LONG>(0x800B0100u);
constexpr LONG TRUST_E_SUBJECT_FORM_UNKNOWN = static_cast<LONG>(0x800B0003u);
constexpr LONG TRUST_E_PROVIDER_UNKNOWN = static_cast<LONG>(0x800B0001u);

constexpr DWORD WTD_UI_NONE = 2;
constexpr DWORD WTD_REVOKE_NONE = 0;
constexpr DWORD WTD_CHOICE_FILE = 1;
constexpr DWORD WTD_STATEACTION_IGNORE = 0;
constexpr DWORD WTD_STATEACTION_VERIFY = 1;
constexpr DWORD WTD_STATEACTION_CLOSE = 2;

struct WINTRUST_FILE_INFO
{
    DWORD cbStruct = sizeof(WINTRUST_FILE_INFO);
    LPCWSTR pcwszFilePath = nullptr;
    HANDLE hFile = nullptr;
    const GUID* pgKnownSubject = nullptr;
};

struct WINTRUST_DATA
{
    DWORD cbStruct = sizeof(WINTRUST_DATA);
    LPVOID pPolicyCallbackData = nullptr;
    LPVOID pSIPClientData = nullptr;
    DWORD dwUIChoice = WTD_UI_NONE;
    DWORD fdwRevocationChecks = WTD_REVOKE_NONE;
    DWORD dwUnionChoice = WTD_CHOICE_FILE;
    WINTRUST_FILE_INFO* pFile = nullptr;
    DWORD dwStateAction = WTD_STATEACTION_IGNORE;
    HANDLE hWVTStateData = nullptr;
    WCHAR* pwszURLReference = nullptr;
    DWORD dwProvFlags = 0;
    DWORD dwUIContext = 0;
};

// 0 when the file named by data (WTD_CHOICE_FILE) carries a trusted signature, else the reason:
// TRUST_E_NOSIGNATURE, TRUST_E_SUBJECT_FORM_UNKNOWN for a file that cannot be read. A close
// (WTD_STATEACTION_CLOSE) gives 0.
LONG WinVerifyTrust(HWND window, GUID* action, LPVOID data);
} // namespace WinSim
