#pragma once

#include <string>

// GBK (code page 936) bytes to and from wide text, through Qt's GBK codec.
// Input that does not convert raises std::range_error("bad conversion"), as the standard
// library's converters do.
class codecvt_gbk
{
public:
    static std::wstring toWide(const std::string& gbk);
    static std::string fromWide(const std::wstring& text);
};
