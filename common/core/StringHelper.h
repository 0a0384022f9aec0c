#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string>
#include <vector>

// Text, number, encoding and digest helpers in a narrow (std::string) and a wide (std::wstring) form.
// Stateless: safe from any thread. Case-insensitive operations follow the current C locale.
namespace StringHelper {
int compare(const std::string& a, const std::string& b, bool ignoreCase);
int compare(const std::wstring& a, const std::wstring& b, bool ignoreCase);
// -1 when either text is shorter than n; else the comparison of the first n characters.
int compareN(const std::string& a, const std::string& b, std::size_t n, bool ignoreCase);
int compareN(const std::wstring& a, const std::wstring& b, std::size_t n, bool ignoreCase);
bool endsWithNoCase(const std::string& s, const std::string& suffix);
bool endsWithNoCase(const std::wstring& s, const std::wstring& suffix);
// Position of sub in s, or npos.
std::size_t find(const std::string& s, const std::string& sub, bool ignoreCase);
std::size_t find(const std::wstring& s, const std::wstring& sub, bool ignoreCase);

// printf-style formatting; an invalid format or argument gives an empty text. The wide form takes
// the C library's conversions here: wide text arguments are "%ls"; a wide result of more than
// 1048576 characters gives an empty text too.
std::string format(const char* fmt, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
std::wstring format(const wchar_t* fmt, ...);

// Pieces between matches of the regular expression (ECMAScript); an empty text gives none.
// An invalid pattern raises std::regex_error.
std::vector<std::string> split(const std::string& s, const std::string& pattern);
std::vector<std::wstring> split(const std::wstring& s, const std::wstring& pattern);
// Pieces between delimiters; inner empty pieces stay, a trailing delimiter adds none.
std::vector<std::string> split(const std::string& s, char delimiter);
std::vector<std::wstring> split(const std::wstring& s, wchar_t delimiter);
std::string join(const std::vector<std::string>& pieces, const std::string& separator);

// Remove spaces (" " only) in place.
std::string& trimLeft(std::string& s);
std::wstring& trimLeft(std::wstring& s);
std::string& trimRight(std::string& s);
std::wstring& trimRight(std::wstring& s);
std::string& trim(std::string& s);
std::wstring& trim(std::wstring& s);

// Replaces in s itself and returns a copy of the result.
std::string replaceAll(std::string& s, const std::string& from, const std::string& to);
std::wstring replaceAll(std::wstring& s, const std::wstring& from, const std::wstring& to);

std::string toLower(const std::string& s);
std::wstring toLower(const std::wstring& s);
std::string toUpper(const std::string& s);
std::wstring toUpper(const std::wstring& s);

// Decimal conversion after leading blanks; 0 when no number starts there. Values beyond the
// type's range give its largest or smallest value.
int toInt(const std::string& s);
int toInt(const std::wstring& s);
long long toInt64(const std::string& s);
long long toInt64(const std::wstring& s);
float toFloat(const std::string& s);
float toFloat(const std::wstring& s);

std::string toString(int value);
std::string toString(long long value);
std::string toString(unsigned char value);
std::string toString(float value);
std::string toString(double value);
std::string toString(const char* value);
std::wstring toWString(int value);
std::wstring toWString(long long value);
std::wstring toWString(unsigned char value);
std::wstring toWString(float value);
// The value truncated toward zero, as a decimal integer.
std::wstring toWString(double value);
std::wstring toWString(const wchar_t* value);

std::string base64Encode(const std::string& bytes);
// Stops at the first "=" or non-base64 character.
std::string base64Decode(const std::string& text);
bool isBase64Char(char c);
bool isUtf8(const std::string& bytes);
// Two lower-case hex digits per byte.
std::string toHex(const std::string& bytes);
std::string md5Raw(const std::string& bytes);
std::string md5Hex(const std::string& bytes);
// The MD5 digest with each byte scrambled by a fixed function of the byte and its index.
std::string md5HexVariant(const std::string& bytes);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexValue(char c);

// Unreserved characters stay; an existing "%xx" escape is kept as it is.
std::string urlEncode(const std::string& text);
// "%xx" becomes its byte and "+" a space; a "%" without two hex digits after it stays as it is.
std::string urlDecode(const std::string& text);

// Encoding conversions; input that does not convert raises std::range_error("bad conversion").
std::wstring utf8ToWide(const std::string& utf8);
std::string wideToUtf8(const std::wstring& text);
std::wstring gbkToWide(const std::string& gbk);
std::string wideToGbk(const std::wstring& text);
std::string utf8ToGbk(const std::string& utf8);
std::string gbkToUtf8(const std::string& gbk);

// AES-256-ECB with PKCS#7 padding, base64 text; the key is cut or filled with "0" to 32 bytes.
std::string aesEncryptBase64(std::string text, const char* key);
// Empty for empty or undecodable input; a wrong key gives garbage, not an error.
std::string aesDecryptBase64(std::string text, const char* key);
} // namespace StringHelper
