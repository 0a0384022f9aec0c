/*
 * Simulates the per-thread last-error value and FormatMessageW's lookup of system texts. The texts
 * come from a fixed table of the messages a Chinese-language Windows shows for the codes the
 * simulated calls give; FormatMessageW copies one into the caller's buffer or into a malloc block
 * that LocalFree releases.
 */
#include "WinError.h"

#include "WinErrorText.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <QHash>

namespace WinSim {
namespace {
// thread_local gives each thread its own value, as Win32 keeps the last error per thread.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// The system texts of a Chinese Windows for the codes the simulated calls give.
const QHash<DWORD, QString>& systemTexts()
{
    // Built once on first use; a function-local static does not depend on the initialization order
    // of statics in other files.
    static const QHash<DWORD, QString> texts = {
        {ERROR_SUCCESS, QStringLiteral("操作成功完成。")},
        {ERROR_FILE_NOT_FOUND, QStringLiteral("系统找不到指定的文件。")},
        {ERROR_ACCESS_DENIED, QStringLiteral("拒绝访问。")},
        {ERROR_INVALID_HANDLE, QStringLiteral("句柄无效。")},
        {ERROR_NOT_ENOUGH_MEMORY, QStringLiteral("存储空间不足，无法处理此命令。")},
        {ERROR_INVALID_DATA, QStringLiteral("数据无效。")},
        {ERROR_NOT_READY, QStringLiteral("设备未就绪。")},
        {ERROR_NOT_SUPPORTED, QStringLiteral("不支持该请求。")},
        {ERROR_INVALID_PARAMETER, QStringLiteral("参数错误。")},
        {ERROR_BUFFER_OVERFLOW, QStringLiteral("文件名太长。")},
        {ERROR_INSUFFICIENT_BUFFER, QStringLiteral("传递给系统调用的数据区域太小。")},
        {ERROR_INVALID_NAME, QStringLiteral("文件名、目录名或卷标语法不正确。")},
        {ERROR_INVALID_LEVEL, QStringLiteral("系统调用级别不正确。")},
        {ERROR_ALREADY_EXISTS, QStringLiteral("当文件已存在时，无法创建该文件。")},
        {ERROR_NO_MORE_ITEMS, QStringLiteral("没有可用的数据了。")},
        {ERROR_SERVICE_REQUEST_TIMEOUT, QStringLiteral("服务没有及时响应启动或控制请求。")},
        {ERROR_SERVICE_ALREADY_RUNNING, QStringLiteral("服务的实例已在运行中。")},
        {ERROR_SERVICE_DISABLED, QStringLiteral("无法启动服务，原因可能是已被禁用或与其相关联的设备没有启动。")},
        {ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("指定的服务未安装。")},
        {ERROR_SERVICE_NOT_ACTIVE, QStringLiteral("服务尚未启动。")},
        {ERROR_NOT_FOUND, QStringLiteral("找不到元素。")},
        {ERROR_INVALID_SHARENAME, QStringLiteral("指定的网络名格式无效。")},
        {ERROR_RPC_S_SERVER_UNAVAILABLE, QStringLiteral("RPC 服务器不可用。")},
        {ERROR_INVALID_PRINTER_NAME, QStringLiteral("打印机名无效。")},
        {ERROR_INVALID_PRINTER_COMMAND, QStringLiteral("打印机命令无效。")},
        {ERROR_INVALID_PRINTER_STATE, QStringLiteral("打印机的状态无效。")},
    };
    return texts;
}
} // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

QString systemErrorText(DWORD code)
{
    const auto it = systemTexts().constFind(code);
    if (it == systemTexts().constEnd())
        return QString();
    // Windows system texts end with a line break, so one is appended; unknown codes give an empty
    // string.
    return it.value() + QStringLiteral("\r\n");
}

DWORD FormatMessageW(
    DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size, va_list* arguments)
{
    Q_UNUSED(source)
    Q_UNUSED(languageId)
    Q_UNUSED(arguments)
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring text = systemErrorText(messageId).toStdWString();
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Byte count including the terminator: a 9-character text needs 10 wide characters, 40 bytes
    // with a 4-byte wchar_t.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // malloc pairs with the std::free in LocalFree, so the block must be released through
        // LocalFree.
        auto* block = static_cast<wchar_t*>(std::malloc(bytes));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text.c_str(), bytes);
        *reinterpret_cast<LPWSTR*>(buffer) = block;
    } else {
        // size counts wide characters and must leave room for the terminator: a 9-character text
        // needs size 10 or more.
        if (size < text.size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, text.c_str(), bytes);
    }
    // Length without the terminator, line break included.
    return static_cast<DWORD>(text.size());
}

HLOCAL LocalFree(HLOCAL memory)
{
    // free does nothing for null, so LocalFree(nullptr) simply returns null.
    std::free(memory);
    return nullptr;
}
} // namespace WinSim
