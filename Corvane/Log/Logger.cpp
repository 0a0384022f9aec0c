#include "Log/Logger.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <cwchar>
#include <vector>

#include <QFile>
#include <QString>

namespace Zorvik {
namespace {
constexpr size_t kTimeBufferSize = 64;
constexpr size_t kFirstFormatBuffer = 256;
constexpr size_t kMaxFormatBuffer = 1 << 24;
// A line shows at most this much of its message, so that no record (a huge text from outside, say) fills the disk.
constexpr size_t kMaxWrittenMessage = 4096;
const unsigned char kByteOrderMark[] = {0xFF, 0xFE};

// glibc's wide printf reads %s as narrow text; the program's formats mean wide text there.
std::wstring windowsToLocalFormat(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        while (*p && std::wcschr(L"-+ #0123456789.*", *p))
            out += *p++;
        if (!*p)
            break;
        if (*p == L's' || *p == L'c')
            out += L'l';
        else if (*p == L'S' || *p == L'C') {
            out += static_cast<wchar_t>(*p - L'A' + L'a');
            continue;
        }
        out += *p;
    }
    return out;
}
} // namespace

bool logger::m_bDebug = false;
logger::Callback logger::m_callback;

logger::logger()
{
    m_callback = [this](const std::shared_ptr<LogInfo>& record) { push(record); };
}

logger::logger(const std::wstring& folder)
    : logger()
{
    init(folder);
}

logger::~logger()
{
    stop();
    m_callback = nullptr;
    if (m_file)
        std::fclose(m_file);
}

std::wstring logger::_format(const wchar_t* format, ...)
{
    const std::wstring local = windowsToLocalFormat(format);
    // vswprintf can't measure, so grow the buffer until the text fits; a format it cannot expand (a text
    // argument that is not valid in the locale, say) fails with an error code at any size, and is written
    // as it stands instead.
    for (size_t size = kFirstFormatBuffer; size <= kMaxFormatBuffer; size *= 2) {
        std::vector<wchar_t> buffer(size, L'\0');
        va_list args;
        va_start(args, format);
        errno = 0;
        const int written = std::vswprintf(buffer.data(), size, local.c_str(), args);
        const int error = errno;
        va_end(args);
        if (written >= 0)
            return std::wstring(buffer.data(), size_t(written));
        if (error != 0)
            break;
    }
    return format;
}

logger& logger::instance()
{
    static logger theLogger;
    return theLogger;
}

void logger::setDebug(bool on)
{
    m_bDebug = on;
}

void logger::init(const std::wstring& folder)
{
    m_folder = folder;
    m_running = true;
    m_thread = std::thread(&logger::run, this);
}

void logger::push(const std::shared_ptr<LogInfo>& record)
{
    if (!m_running)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push(record);
    }
    m_signal.notify_one();
}

void logger::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
    }
    m_signal.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void logger::run()
{
    for (;;) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_signal.wait(guard, [this] { return !m_queue.empty() || !m_running; });
        if (!m_running && m_queue.empty())
            return;
        writeRecord(m_queue.front());
        m_queue.pop();
    }
}

void logger::writeRecord(const std::shared_ptr<LogInfo>& record)
{
    if (!m_file) {
        const std::wstring name = m_folder + formatTime(::time(nullptr), L"%Y-%m-%d-%H-%M-%S") + L".log";
        m_file = std::fopen(QFile::encodeName(QString::fromStdWString(name)).constData(), "ab");
        if (m_file)
            std::fwrite(kByteOrderMark, 1, sizeof(kByteOrderMark), m_file);
    }
    if (!m_file)
        return;

    const std::wstring& message = record->message;
    const std::wstring shown = message.size() <= kMaxWrittenMessage
        ? message
        : message.substr(0, kMaxWrittenMessage) + L"… (" + std::to_wstring(message.size()) + L" characters)";
    const std::wstring line = formatTime(record->time, L"%Y-%m-%d %H:%M:%S") + L" " + levelText(record->level) + L":"
        + shown + L" (" + acpToWide(record->file) + L":" + std::to_wstring(record->line) + L")\r\n";
    // wchar_t is 32 bits here; the file holds UTF-16 little-endian code units.
    const QString text = QString::fromStdWString(line);
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file);
    std::fflush(m_file);
}

std::wstring logger::levelText(int level)
{
    switch (level) {
    case 0:
        return L" none:";
    case 1:
        return L" error:";
    case 2:
        return L" warning:";
    case 3:
        return L" info:";
    case 4:
        return L" debug:";
    case 5:
        return L" exception:";
    default:
        return std::wstring();
    }
}

std::wstring logger::formatTime(int64_t t, const wchar_t* format)
{
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm local {};
    localtime_r(&value, &local);
    wchar_t buffer[kTimeBufferSize] = {};
    std::wcsftime(buffer, kTimeBufferSize, format, &local);
    return buffer;
}

std::wstring logger::acpToWide(const std::string& text)
{
    // The system code page here is the locale's (UTF-8).
    return QString::fromLocal8Bit(text.data(), int(text.size())).toStdWString();
}
} // namespace Zorvik
