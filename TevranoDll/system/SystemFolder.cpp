#include "system/SystemFolder.h"

#include "SystemInfo.h"

namespace
{
constexpr WinSim::UINT kPathLength = 260;

// The folder a call of the GetWindowsDirectoryW shape writes; empty when it failed or did not fit.
template<typename Call>
QString folderOf(Call call)
{
    wchar_t buffer[kPathLength] = {};
    const WinSim::UINT length = call(buffer, kPathLength);
    if (length == 0 || length >= kPathLength)
        return QString();
    return QString::fromWCharArray(buffer, static_cast<int>(length));
}
} // namespace

namespace SystemFolder
{
QString windowsPath(const QString& relative)
{
    const QString folder = folderOf(WinSim::GetWindowsDirectoryW);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + relative;
}

QString systemProgram(const QString& name)
{
    const QString folder = folderOf(WinSim::GetSystemDirectoryW);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}
} // namespace SystemFolder
