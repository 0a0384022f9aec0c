/*
 * Text helpers for narrow and wide strings: case-folded comparison and search, splitting,
 * trimming, replacement, number parsing and printing, base64, hex, MD5, URL escaping, and
 * conversion between UTF-8, GBK and wide text. Each narrow/wide overload pair forwards to one
 * template in the anonymous namespace, so both kinds of string follow the same rules. The AES pair
 * pads with PKCS#7 and runs a fresh CRijndael per call in 256-bit ECB with a zero chain. It wraps
 * the bytes with this file's base64Encode and base64Decode, so their text follows those rules.
 * Case folding follows the C library's current locale.
 */
#include "core/StringHelper.h"

#include "core/codecvt_gbk.h"
#include "core/CRijndael.h"
#include "core/WideText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <cwctype>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <QCryptographicHash>
#include <QTextCodec>

namespace {
// Standard base64 alphabet. A character's index is its six-bit value, which base64Decode recovers
// with find.
const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lower-case digits, so toHex and both MD5 hex functions give lower-case output.
const char kHexDigitsLower[] = "0123456789abcdef";
// An MD5 digest is 16 bytes, and md5HexVariant scrambles no more than these.
constexpr std::size_t kMd5Size = 16;
// Upper bound for one wide formatting result: vswprintf gives -1 both for a short buffer and for a bad
// argument, so a bad one would otherwise grow the buffer to hundreds of megabytes.
constexpr std::size_t kMaxWideFormat = std::size_t(1) << 20;
// First wide buffer size. It doubles on each try, so there are at most 13 tries from 256 up to
// kMaxWideFormat.
constexpr std::size_t kInitialWideFormat = 256;
// AES-256-ECB of the base64 text functions.
constexpr int kAes256KeyLength = 32;
// Block size for the padding and for the length check of decoded cipher text.
constexpr int kAesBlockSize = 16;

// The cast to unsigned char keeps bytes above 0x7F in the range toupper accepts, since a plain
// char may be negative.
char upper(char c)
{
    return char(std::toupper(static_cast<unsigned char>(c)));
}
wchar_t upper(wchar_t c)
{
    return wchar_t(std::towupper(wint_t(c)));
}
char lower(char c)
{
    return char(std::tolower(static_cast<unsigned char>(c)));
}
wchar_t lower(wchar_t c)
{
    return wchar_t(std::towlower(wint_t(c)));
}

// Maps one character to one character, so the copy keeps the original's length and every index
// still matches; findT relies on that.
template <typename S> S upperCopy(const S& s)
{
    S out(s);
    for (auto& c : out)
        c = upper(c);
    return out;
}

template <typename S> S lowerCopy(const S& s)
{
    S out(s);
    for (auto& c : out)
        c = lower(c);
    return out;
}

// With ignoreCase both sides are upper-cased first, so "abc" and "ABC" compare equal. The result
// is negative, zero or positive, as basic_string::compare gives it.
template <typename S> int compareT(const S& a, const S& b, bool ignoreCase)
{
    return ignoreCase ? upperCopy(a).compare(upperCopy(b)) : a.compare(b);
}

// Either string shorter than n gives -1, even when both are shorter and equal, so compareN("ab",
// "ab", 3) is -1. Otherwise only the first n characters are compared.
template <typename S> int compareNT(const S& a, const S& b, std::size_t n, bool ignoreCase)
{
    if (a.size() < n || b.size() < n)
        return -1;
    return compareT(a.substr(0, n), b.substr(0, n), ignoreCase);
}

// A suffix longer than s never matches; an empty suffix always does.
template <typename S> bool endsWithNoCaseT(const S& s, const S& suffix)
{
    if (s.size() < suffix.size())
        return false;
    return upperCopy(s.substr(s.size() - suffix.size())) == upperCopy(suffix);
}

// The index found in the upper-cased copy is valid in s itself, because case mapping keeps every
// position. The result is npos when sub is absent.
template <typename S> std::size_t findT(const S& s, const S& sub, bool ignoreCase)
{
    return ignoreCase ? upperCopy(s).find(upperCopy(sub)) : s.find(sub);
}

// Pieces are the text between matches of the ECMAScript pattern. A string with no match is one
// piece, and an empty string gives none. A match at the very start gives an empty first piece,
// while one at the very end adds no empty last piece.
template <typename S> std::vector<S> splitRegexT(const S& s, const S& pattern)
{
    using Regex = std::basic_regex<typename S::value_type>;
    using TokenIterator = std::regex_token_iterator<typename S::const_iterator>;
    std::vector<S> pieces;
    if (s.empty())
        return pieces;
    const Regex re(pattern, std::regex_constants::ECMAScript);
    for (TokenIterator it(s.begin(), s.end(), re, -1), end; it != end; ++it)
        pieces.push_back(it->str());
    return pieces;
}

// getline splits at each delimiter, so "a,,b" gives "a", "", "b". A trailing delimiter adds no
// empty last piece, and an empty string gives no pieces.
template <typename S> std::vector<S> splitCharT(const S& s, typename S::value_type delimiter)
{
    std::vector<S> pieces;
    std::basic_istringstream<typename S::value_type> stream(s);
    S piece;
    while (std::getline(stream, piece, delimiter))
        pieces.push_back(piece);
    return pieces;
}

template <typename S> S& trimLeftT(S& s)
{
    // Only space characters are trimmed, not tabs or line breaks. For an all-space string, npos is
    // clamped to the size and everything is erased.
    s.erase(0, std::min(s.find_first_not_of(typename S::value_type(' ')), s.size()));
    return s;
}

template <typename S> S& trimRightT(S& s)
{
    const std::size_t last = s.find_last_not_of(typename S::value_type(' '));
    // With no non-space character (npos) the string is emptied; otherwise everything after the
    // last non-space goes.
    s.erase(last == S::npos ? 0 : last + 1);
    return s;
}

// Edits s in place and also returns a copy of the result. An empty from would match everywhere, so
// it leaves s unchanged.
template <typename S> S replaceAllT(S& s, const S& from, const S& to)
{
    if (from.empty())
        return s;
    std::size_t pos = s.find(from, 0);
    while (pos != S::npos) {
        s.replace(pos, from.size(), to);
        // Resuming after the inserted text keeps a replacement that contains from from being
        // replaced again. Replacing "a" with "aa" in "aa" gives "aaaa" rather than looping.
        pos += to.size();
        if (pos >= s.size())
            break;
        pos = s.find(from, pos);
    }
    return s;
}

// Saturates at the int limits, so 5000000000 gives INT_MAX.
int clampedInt(long long value)
{
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

float narrowedFloat(double value)
{
    // Out of float's range the conversion itself would be undefined.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return float(value);
}

// Drops the fraction toward zero: 3.9 gives L"3" and -3.9 gives L"-3". Inside long long's range
// the integer is printed exactly; infinities, NaN and larger magnitudes go through %.0f.
std::wstring truncatedDouble(double value)
{
    const double whole = std::trunc(value);
    if (std::isfinite(whole) && whole >= double(LLONG_MIN) && whole < double(LLONG_MAX))
        return std::to_wstring(static_cast<long long>(whole));
    // 512 wide characters hold %.0f of any finite double, whose largest has 309 digits.
    wchar_t buffer[512];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%.0f", whole);
    return buffer;
}

// The RFC 3986 unreserved set, which urlEncode passes through unescaped.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.' || c == '~';
}

// Any fixed byte-wide mix of digest byte and position will do; it only has to stay the same.
unsigned char scrambleDigestByte(unsigned char byte, std::size_t index)
{
    // Rotates the byte left by index modulo 8, XORs it with 0x5A and adds index * 29 modulo 256.
    // For example, byte 0x81 at index 1 rotates to 0x03, the XOR gives 0x59, and adding 29 gives
    // 0x76.
    const auto rotated = static_cast<unsigned char>((byte << (index % 8)) | (byte >> ((8 - index % 8) % 8)));
    return static_cast<unsigned char>((rotated ^ 0x5A) + index * 29);
}
// The caller's key cut at 32 bytes, or filled up to 32 with "0".
std::string aes256Key(const char* key)
{
    // A null key gives 32 '0' characters, and "abc" gives "abc" followed by 29 '0'. Bytes past the
    // 32nd are ignored.
    std::string buffer(kAes256KeyLength, '0');
    if (key)
        std::memcpy(&buffer[0], key, strnlen(key, kAes256KeyLength));
    return buffer;
}
} // namespace

namespace StringHelper {
// Value of one hex digit in either case, or -1 for any other character. The URL functions use -1
// to tell an escape from a plain '%'.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int compare(const std::string& a, const std::string& b, bool ignoreCase)
{
    return compareT(a, b, ignoreCase);
}
int compare(const std::wstring& a, const std::wstring& b, bool ignoreCase)
{
    return compareT(a, b, ignoreCase);
}
int compareN(const std::string& a, const std::string& b, std::size_t n, bool ignoreCase)
{
    return compareNT(a, b, n, ignoreCase);
}
int compareN(const std::wstring& a, const std::wstring& b, std::size_t n, bool ignoreCase)
{
    return compareNT(a, b, n, ignoreCase);
}
bool endsWithNoCase(const std::string& s, const std::string& suffix)
{
    return endsWithNoCaseT(s, suffix);
}
bool endsWithNoCase(const std::wstring& s, const std::wstring& suffix)
{
    return endsWithNoCaseT(s, suffix);
}
std::size_t find(const std::string& s, const std::string& sub, bool ignoreCase)
{
    return findT(s, sub, ignoreCase);
}
std::size_t find(const std::wstring& s, const std::wstring& sub, bool ignoreCase)
{
    return findT(s, sub, ignoreCase);
}

// Formats in two passes. The first vsnprintf only measures, on a copy of the list, since one call
// uses a va_list up. A null fmt, an encoding error or an empty result gives an empty string.
std::string format(const char* fmt, ...)
{
    if (!fmt)
        return std::string();
    va_list args;
    va_start(args, fmt);
    va_list counting;
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, counting);
    va_end(counting);
    std::string out;
    if (length > 0) {
        std::vector<char> buffer(std::size_t(length) + 1, '\0');
        std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
        out.assign(buffer.data(), std::size_t(length));
    }
    va_end(args);
    return out;
}

// There is no measuring call here, so each try restarts the list with va_start and formats into a
// buffer twice the size of the last. Past kMaxWideFormat, or with a null fmt, the result is empty.
std::wstring format(const wchar_t* fmt, ...)
{
    if (!fmt)
        return std::wstring();
    // vswprintf reports -1 both for a short buffer and for bad input, so grow up to a bound.
    for (std::size_t size = kInitialWideFormat; size <= kMaxWideFormat; size *= 2) {
        std::vector<wchar_t> buffer(size, L'\0');
        va_list args;
        va_start(args, fmt);
        const int length = std::vswprintf(buffer.data(), buffer.size(), fmt, args);
        va_end(args);
        if (length >= 0)
            return std::wstring(buffer.data(), std::size_t(length));
    }
    return std::wstring();
}

std::vector<std::string> split(const std::string& s, const std::string& pattern)
{
    return splitRegexT(s, pattern);
}
std::vector<std::wstring> split(const std::wstring& s, const std::wstring& pattern)
{
    return splitRegexT(s, pattern);
}
std::vector<std::string> split(const std::string& s, char delimiter)
{
    return splitCharT(s, delimiter);
}
std::vector<std::wstring> split(const std::wstring& s, wchar_t delimiter)
{
    return splitCharT(s, delimiter);
}

// Separators go only between pieces: {"a","b"} with "," gives "a,b", and an empty vector gives an
// empty string.
std::string join(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

std::string& trimLeft(std::string& s)
{
    return trimLeftT(s);
}
std::wstring& trimLeft(std::wstring& s)
{
    return trimLeftT(s);
}
std::string& trimRight(std::string& s)
{
    return trimRightT(s);
}
std::wstring& trimRight(std::wstring& s)
{
    return trimRightT(s);
}
// Trims both ends in place and returns the same string by reference.
std::string& trim(std::string& s)
{
    return trimLeftT(trimRightT(s));
}
std::wstring& trim(std::wstring& s)
{
    return trimLeftT(trimRightT(s));
}

std::string replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    return replaceAllT(s, from, to);
}
std::wstring replaceAll(std::wstring& s, const std::wstring& from, const std::wstring& to)
{
    return replaceAllT(s, from, to);
}

std::string toLower(const std::string& s)
{
    return lowerCopy(s);
}
std::wstring toLower(const std::wstring& s)
{
    return lowerCopy(s);
}
std::string toUpper(const std::string& s)
{
    return upperCopy(s);
}
std::wstring toUpper(const std::wstring& s)
{
    return upperCopy(s);
}

// strtoll and wcstoll already saturate at the long long limits on overflow.
int toInt(const std::string& s)
{
    // After leading whitespace, parsing stops at the first character that cannot continue a
    // base-10 number. So "12abc" gives 12, and text with no digits gives 0. Values beyond long
    // long saturate first, then clampedInt narrows to the int limits.
    return clampedInt(std::strtoll(s.c_str(), nullptr, 10));
}
int toInt(const std::wstring& s)
{
    return clampedInt(std::wcstoll(s.c_str(), nullptr, 10));
}
long long toInt64(const std::string& s)
{
    return (std::strtoll(s.c_str(), nullptr, 10));
}
long long toInt64(const std::wstring& s)
{
    return (std::wcstoll(s.c_str(), nullptr, 10));
}
float toFloat(const std::string& s)
{
    // Parses as a double, then narrowedFloat maps values beyond float's range to an infinity of
    // the same sign.
    return narrowedFloat(std::strtod(s.c_str(), nullptr));
}
float toFloat(const std::wstring& s)
{
    return narrowedFloat(std::wcstod(s.c_str(), nullptr));
}

std::string toString(int value)
{
    return std::to_string(value);
}
std::string toString(long long value)
{
    return std::to_string(value);
}
std::string toString(unsigned char value)
{
    return std::to_string(unsigned(value));
}
std::string toString(float value)
{
    // "%f" always prints six decimals, so 1.5f gives "1.500000".
    return format("%f", double(value));
}
std::string toString(double value)
{
    return format("%f", value);
}
std::string toString(const char* value)
{
    return value ? std::string(value) : std::string();
}
std::wstring toWString(int value)
{
    return std::to_wstring(value);
}
std::wstring toWString(long long value)
{
    return std::to_wstring(value);
}
std::wstring toWString(unsigned char value)
{
    return std::to_wstring(unsigned(value));
}
std::wstring toWString(float value)
{
    return format(L"%f", double(value));
}
std::wstring toWString(double value)
{
    // Unlike toString(double), the wide form drops the fraction, so 2.75 gives L"2".
    return truncatedDouble(value);
}
std::wstring toWString(const wchar_t* value)
{
    return value ? std::wstring(value) : std::wstring();
}

// Every three bytes become four characters, and one or two leftover bytes are padded with "=".
// Example: "ab" is 0x616200, whose six-bit groups 24, 22 and 8 give "YWI=". The reserve equals the
// output length.
std::string base64Encode(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16)
            | (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += kBase64Alphabet[v & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

// Decoding stops at the first '=' or any character outside the alphabet, whitespace and line
// breaks included, and keeps what came before. A final group of two or three characters gives one
// or two bytes; a single leftover character is dropped.
std::string base64Decode(const std::string& text)
{
    std::string out;
    unsigned group[4];
    std::size_t filled = 0;
    for (const char c : text) {
        // isalnum follows the locale and may accept letters outside the alphabet, so the find
        // check below has the final say.
        if (c == '=' || !isBase64Char(c))
            break;
        const std::size_t value = kBase64Alphabet.find(c);
        if (value == std::string::npos)
            break;
        group[filled++] = unsigned(value);
        if (filled == 4) {
            out += char((group[0] << 2) | (group[1] >> 4));
            out += char(((group[1] & 0xF) << 4) | (group[2] >> 2));
            out += char(((group[2] & 0x3) << 6) | group[3]);
            filled = 0;
        }
    }
    if (filled >= 2)
        out += char((group[0] << 2) | (group[1] >> 4));
    if (filled == 3)
        out += char(((group[1] & 0xF) << 4) | (group[2] >> 2));
    return out;
}

bool isBase64Char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

// Checks only the shape of multi-byte sequences: each lead byte sets how many continuation bytes
// (10xxxxxx) must follow. A continuation byte without a lead, or a sequence cut off at the end,
// gives false; an empty string gives true. Leads are judged by count alone, so five- and six-byte
// lead forms are accepted.
bool isUtf8(const std::string& bytes)
{
    int due = 0;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (due > 0) {
            if ((c & 0xC0) != 0x80)
                return false;
            --due;
            continue;
        }
        if (c < 0x80)
            continue;
        if (c >= 0xFC && c <= 0xFD)
            due = 5;
        else if (c >= 0xF8)
            due = 4; // 0xF8 to 0xFB, and 0xFE, 0xFF
        else if (c >= 0xF0)
            due = 3;
        else if (c >= 0xE0)
            due = 2;
        else if (c >= 0xC0)
            due = 1;
        else
            return false;
    }
    return due == 0;
}

std::string toHex(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kHexDigitsLower[c >> 4];
        out += kHexDigitsLower[c & 0xF];
    }
    return out;
}

// Hashes the caller's bytes through fromRawData without copying them into the array and returns
// the 16 raw digest bytes.
std::string md5Raw(const std::string& bytes)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), int(bytes.size())), QCryptographicHash::Md5);
    return std::string(digest.constData(), std::size_t(digest.size()));
}

std::string md5Hex(const std::string& bytes)
{
    return toHex(md5Raw(bytes));
}

// Each digest byte is scrambled with its index before hex encoding. The result is still 32
// lower-case digits, but they differ from md5Hex's.
std::string md5HexVariant(const std::string& bytes)
{
    std::string digest = md5Raw(bytes);
    for (std::size_t i = 0; i < kMd5Size && i < digest.size(); ++i)
        digest[i] = char(scrambleDigestByte(static_cast<unsigned char>(digest[i]), i));
    return toHex(digest);
}

// Unreserved bytes pass as they are, and every other byte becomes an upper-case %XX. So "a b"
// gives "a%20b" and "+" gives "%2B", never the '+' form.
std::string urlEncode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isUnreserved(c)) {
            out += char(c);
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // An escape already made goes through as it is; any other "%" is a character like the rest.
            out.append(text, i, 3);
            i += 2;
        } else {
            out += format("%%%02X", unsigned(c));
        }
    }
    return out;
}

std::string urlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' needs two hex digits after it to decode; otherwise it is copied as it is. So "%41"
        // gives "A" and "%4" stays "%4".
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Throws std::range_error on any invalid byte sequence or on one cut off at the end, so utf8ToGbk
// throws on the same input.
std::wstring utf8ToWide(const std::string& utf8)
{
    // Keep a byte-order mark as U+FEFF, as the standard converter does.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(utf8.data(), int(utf8.size()), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw std::range_error("bad conversion");
    return text.toStdWString();
}

std::string wideToUtf8(const std::wstring& text)
{
    return WideText::toQString(text).toUtf8().toStdString();
}

std::wstring gbkToWide(const std::string& gbk)
{
    return codecvt_gbk::toWide(gbk);
}

std::string wideToGbk(const std::wstring& text)
{
    return codecvt_gbk::fromWide(text);
}

// Goes through wide text, so invalid UTF-8 throws from utf8ToWide before any GBK conversion.
std::string utf8ToGbk(const std::string& utf8)
{
    return wideToGbk(utf8ToWide(utf8));
}

std::string gbkToUtf8(const std::string& gbk)
{
    return wideToUtf8(gbkToWide(gbk));
}

std::string aesEncryptBase64(std::string text, const char* key)
{
    // PKCS#7 always adds 1 to 16 bytes. A 5-byte text gets 11 bytes of value 11, and a 16-byte
    // text gets a full block of value 16, for 32 bytes.
    const std::size_t padded = (text.size() / kAesBlockSize + 1) * kAesBlockSize;
    const std::size_t padding = padded - text.size();
    text.append(padding, char(padding));

    const std::string keyBuffer = aes256Key(key);
    const char zeroChain[kAesBlockSize] = {};
    CRijndael cipher;
    // The key buffer is always 32 non-null bytes and the block 16, sizes setKey accepts. The zero
    // chain plays no part in ECB.
    cipher.setKey(keyBuffer.data(), zeroChain, kAes256KeyLength, kAesBlockSize);
    std::string encrypted(padded, '\0');
    // ECB encrypts each 16-byte block on its own. padded is a whole number of blocks, so no bytes
    // are left unprocessed.
    cipher.encryptData(text.data(), &encrypted[0], padded, CRijndael::ECB);
    return base64Encode(encrypted);
}

std::string aesDecryptBase64(std::string text, const char* key)
{
    if (text.empty())
        return std::string();
    const std::string data = base64Decode(text);
    const std::size_t n = data.size();
    // Input that decodes to nothing, or not to whole blocks, gives an empty string before any key
    // is made.
    if (n == 0 || n % kAesBlockSize != 0)
        return std::string();

    const std::string keyBuffer = aes256Key(key);
    const char zeroChain[kAesBlockSize] = {};
    CRijndael cipher;
    cipher.setKey(keyBuffer.data(), zeroChain, kAes256KeyLength, kAesBlockSize);
    std::string plain(n, '\0');
    cipher.decryptData(data.data(), &plain[0], n, CRijndael::ECB);

    // The padding length is read from the last byte only; a value that cannot be one keeps all bytes.
    const int padding = static_cast<signed char>(plain[n - 1]);
    // The byte is read as signed, so values of 0x80 and above are negative and keep every byte; 0
    // keeps every byte too. Example: with n 32 and a last byte of 0x0B, 11 bytes go and 21 remain.
    if (padding >= 0 && std::size_t(padding) <= n)
        plain.resize(n - std::size_t(padding));
    return plain;
}
} // namespace StringHelper
