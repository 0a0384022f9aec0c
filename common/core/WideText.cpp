/*
 * Checks wide text before handing it to Qt, so a value that is not a Unicode scalar throws instead
 * of being converted.
 */
#include "core/WideText.h"

#include <stdexcept>

namespace {
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
} // namespace

namespace WideText {
QString toQString(const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide text holds UTF-32 code points here");
    for (const wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        // For example 0xD800 or 0x110000 throws, while 0xFFFF passes.
        if (cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast))
            throw std::range_error("bad conversion");
    }
    return QString::fromStdWString(text);
}
} // namespace WideText
