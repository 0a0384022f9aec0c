/*
 * Runs the platform's trust check on one file. It then closes the state that check kept and
 * returns the first call's result.
 */
#include "core/FileSignature.h"

#include <string>

#include "WinTrust.h"

long fileSignatureStatus(const QString& path)
{
    const std::wstring file = path.toStdWString();
    WinSim::WINTRUST_FILE_INFO fileInfo;
    fileInfo.pcwszFilePath = file.c_str();
    WinSim::WINTRUST_DATA data;
    data.pFile = &fileInfo;
    data.dwStateAction = WinSim::WTD_STATEACTION_VERIFY;
    WinSim::GUID action = WinSim::WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const WinSim::LONG result = WinSim::WinVerifyTrust(nullptr, &action, &data);
    // The close call frees the state the verify call kept, and its own result is ignored.
    data.dwStateAction = WinSim::WTD_STATEACTION_CLOSE;
    WinSim::WinVerifyTrust(nullptr, &action, &data);
    return result;
}
