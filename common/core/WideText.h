#pragma once

#include <QString>

#include <string>

// Strict conversion of wide text (UTF-32 code points in wchar_t here) to QString.
namespace WideText {
// Raises std::range_error("bad conversion") on a surrogate or a value beyond U+10FFFF.
QString toQString(const std::wstring& text);
} // namespace WideText
