#include "ZorvikLoggerCore.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace Zorvik {
namespace logger {

bool m_bDebug = false;
Callback m_callback;

namespace {

const size_t kFirstBufferSize = 256;
const size_t kMaxBufferSize = 1 << 20;

bool isFlag(wchar_t c)
{
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'\'';
}

bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Windows wide printf reads %s and %c as wide text, %S and %C as narrow; glibc reads them the other way round.
std::wstring toGlibcFormat(const wchar_t* fmt)
{
    std::wstring out;
    const wchar_t* p = fmt;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        while (isFlag(*p))
            out += *p++;
        while (isDigit(*p) || *p == L'*')
            out += *p++;
        if (*p == L'.') {
            out += *p++;
            while (isDigit(*p) || *p == L'*')
                out += *p++;
        }
        bool hasLength = false;
        while (*p == L'h' || *p == L'l' || *p == L'L' || *p == L'q' || *p == L'j' || *p == L'z' || *p == L't') {
            hasLength = true;
            out += *p++;
        }
        if (!*p)
            break;
        if (!hasLength && (*p == L's' || *p == L'c')) {
            out += L'l';
            out += *p++;
        } else if (!hasLength && (*p == L'S' || *p == L'C')) {
            out += wchar_t(*p++ - L'A' + L'a');
        } else {
            out += *p++;
        }
    }
    return out;
}

} // namespace

std::wstring _format(const wchar_t* fmt, ...)
{
    if (!fmt)
        return std::wstring();
    const std::wstring format = toGlibcFormat(fmt);
    std::vector<wchar_t> buffer(kFirstBufferSize);
    for (;;) {
        va_list args;
        va_start(args, fmt);
        const int written = std::vswprintf(buffer.data(), buffer.size(), format.c_str(), args);
        va_end(args);
        if (written >= 0)
            return std::wstring(buffer.data(), size_t(written));
        // glibc gives -1 both for a short buffer and for a conversion it cannot make; stop growing at a bound.
        if (buffer.size() >= kMaxBufferSize)
            return std::wstring(fmt);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace logger
} // namespace Zorvik
