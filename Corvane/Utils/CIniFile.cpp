/*
 * Reads and writes typed values in one INI file by turning each value into text and passing it
 * through PrivateProfile's string calls with the stored path. Numbers are written with
 * swprintf-style formats and read back with std::stol, stof and stoll. The default is formatted
 * the same way, so a missing key is parsed like a stored value. Booleans are stored as true or
 * false.
 */
#include "Utils/CIniFile.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <vector>

#include <QString>

#include "Utils/PrivateProfile.h"

namespace {
constexpr unsigned long kTypedBufferSize = 256;
constexpr unsigned long kStringBufferSize = 5120;
constexpr size_t kNumberTextSize = 64;

std::wstring formatNumber(const wchar_t* format, ...)
{
    // The zeroed buffer holds the text; %f prints six decimals, so 1.5f is written as "1.500000".
    wchar_t buffer[kNumberTextSize] = {};
    va_list args;
    va_start(args, format);
    vswprintf(buffer, kNumberTextSize, format, args);
    va_end(args);
    return buffer;
}
} // namespace

CIniFile::CIniFile(const char* utf8Path)
    : m_path(QString::fromUtf8(utf8Path).toStdWString())
{
}

CIniFile::CIniFile(const std::wstring& path)
    : m_path(path)
{
}

CIniFile::~CIniFile() = default;

void CIniFile::writeInt(const std::wstring& section, const std::wstring& key, int value)
{
    PrivateProfile::writeString(section, key, formatNumber(L"%d", value), m_path);
}

void CIniFile::writeBool(const std::wstring& section, const std::wstring& key, bool value)
{
    PrivateProfile::writeString(section, key, value ? L"true" : L"false", m_path);
}

void CIniFile::writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    PrivateProfile::writeString(section, key, value, m_path);
}

void CIniFile::writeFloat(const std::wstring& section, const std::wstring& key, float value)
{
    PrivateProfile::writeString(section, key, formatNumber(L"%f", static_cast<double>(value)), m_path);
}

void CIniFile::writeInt64(const std::wstring& section, const std::wstring& key, int64_t value)
{
    PrivateProfile::writeString(section, key, formatNumber(L"%lld", static_cast<long long>(value)), m_path);
}

int CIniFile::readInt(const std::wstring& section, const std::wstring& key, int defaultValue)
{
    const std::wstring text = readText(section, key, formatNumber(L"%d", defaultValue), kTypedBufferSize);
    // std::stol throws std::invalid_argument when the text has no leading number, for example
    // "abc", while "12px" reads as 12.
    return static_cast<int>(std::stol(text, nullptr, 10));
}

bool CIniFile::readBool(const std::wstring& section, const std::wstring& key, bool defaultValue)
{
    const std::wstring text = readText(section, key, defaultValue ? L"true" : L"false", kTypedBufferSize);
    // Only "true" in any letter case reads as true; "1" or "yes" read as false.
    return QString::fromStdWString(text).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

float CIniFile::readFloat(const std::wstring& section, const std::wstring& key, float defaultValue)
{
    const std::wstring text
        = readText(section, key, formatNumber(L"%f", static_cast<double>(defaultValue)), kTypedBufferSize);
    // std::stof takes the leading number and throws std::invalid_argument when there is none.
    return std::stof(text);
}

int64_t CIniFile::readInt64(const std::wstring& section, const std::wstring& key, int64_t defaultValue)
{
    const std::wstring text
        = readText(section, key, formatNumber(L"%lld", static_cast<long long>(defaultValue)), kTypedBufferSize);
    return std::stoll(text, nullptr, 10);
}

std::wstring CIniFile::readString(
    const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue)
{
    return readText(section, key, defaultValue, kStringBufferSize);
}

std::wstring CIniFile::readText(
    const std::wstring& section, const std::wstring& key, const std::wstring& defaultText, unsigned long bufferSize)
{
    // Typed reads use a 256-character buffer and strings a 5120-character one, which bounds how
    // much text one read can bring back.
    std::vector<wchar_t> buffer(bufferSize, L'\0');
    const unsigned long count = PrivateProfile::getString(section, key, defaultText, buffer.data(), bufferSize, m_path);
    // The string takes exactly the count the profile call returns, so the unused zeros in the
    // buffer are left out.
    return std::wstring(buffer.data(), count);
}
