/*
 * Bridges Qt strings and JsonCpp values. Text goes in as UTF-8 built by hand, so lone UTF-16
 * surrogate halves survive as three-byte sequences, and a matching decoder maps those bytes back
 * to the same halves. Each parse overload ends in one byte path: keepLoneSurrogateEscapes, then a
 * JsonCpp CharReader. Output goes through writeWith and is decoded the same way. asQString and
 * asInt convert each JSON type by explicit case.
 */
#include "Json/QValue.h"

#include <climits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/StringHelper.h"

namespace {
constexpr int kRealDigits = 6;
constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(uint unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(uint unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Encodes with no surrogate check, so 0xD800 becomes ED A0 80; the lone-half handling elsewhere in
// this code depends on that.
void appendUtf8(QByteArray& out, uint code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The code unit of a "\uXXXX" escape at at; -1 when there is none.
int escapedUnit(const QByteArray& text, int at)
{
    if (at + 6 > text.size() || text.at(at) != '\\' || text.at(at + 1) != 'u')
        return -1;
    int unit = 0;
    for (int i = at + 2; i < at + 6; ++i) {
        const int digit = StringHelper::hexValue(text.at(i));
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The JSON reader refuses a "\ud800" escape that no low half follows, and misreads one that another escape
// follows; inside strings such a lone half is put in as its three bytes, which the reader takes as they stand.
QByteArray keepLoneSurrogateEscapes(const QByteArray& text)
{
    if (!text.contains("\\u"))
        return text;
    QByteArray out;
    out.reserve(text.size());
    // String state flips on quotes; an escaped quote is consumed by the escape branch, so it never
    // flips the state.
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            inString = !inString;
        } else if (inString && c == '\\') {
            const int unit = escapedUnit(text, i);
            // A valid pair is copied through as its twelve characters for the reader to combine. A
            // missing escape is -1, which as uint lies outside both ranges.
            if (isHighSurrogate(uint(unit)) && isLowSurrogate(uint(escapedUnit(text, i + 6)))) {
                out += text.mid(i, 12);
                // Together with the loop's ++i this skips all twelve characters.
                i += 11;
                continue;
            }
            if (isHighSurrogate(uint(unit)) || isLowSurrogate(uint(unit))) {
                appendUtf8(out, uint(unit));
                // With the loop's ++i this moves past the six-character escape.
                i += 5;
                continue;
            }
            // Any other escape, the escaped backslash and quote included, goes on as it is.
            if (i + 1 < text.size()) {
                out += c;
                out += text.at(++i);
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string writeWith(const Json::Value& value, const char* indentation, const char* commentStyle)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["commentStyle"] = commentStyle;
    builder["emitUTF8"] = true;
    // Every output, compact or styled, ends in a newline.
    return Json::writeString(builder, value) + "\n";
}

// Compact text is what goes to the page: comments that parsed input carried never travel on in it.
std::string compactText(const Json::Value& value)
{
    return writeWith(value, "", "None");
}
std::string styledText(const Json::Value& value)
{
    return writeWith(value, "   ", "All");
}
} // namespace

namespace JsonQt {
QByteArray toValueBytes(const QString& text)
{
    QByteArray out;
    // Three bytes per UTF-16 unit is the most needed: a pair spends two units on four bytes.
    out.reserve(text.size() * 3);
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const uint unit = text.at(i).unicode();
        // A high half followed by a low half becomes one code point; e.g. D83D DE00 gives U+1F600,
        // written F0 9F 98 80.
        if (isHighSurrogate(unit) && i + 1 < size && isLowSurrogate(text.at(i + 1).unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(QChar(unit), text.at(i + 1)));
            ++i;
        } else {
            appendUtf8(out, unit); // a lone half too, in its three bytes
        }
    }
    return out;
}

QString fromValueBytes(const char* data, int size)
{
    QString out;
    out.reserve(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int i = 0;
    while (i < size) {
        const uint lead = bytes[i];
        if (lead < 0x80) {
            out += QChar(lead);
            ++i;
            continue;
        }
        int length = 0;
        uint code = 0;
        uint minimum = 0;
        // C0 and C1 could only start overlong two-byte forms, so they start nothing here. The
        // longer forms rely on the minimum check below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        // A sequence cut off by the end of the data is invalid, and so is a lead that is a
        // continuation byte (80-BF) or F5-FF.
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. The upper bound
        // rejects F4 90 80 80, which is 0x110000.
        if (!valid || code < minimum || code > 0x10FFFF) {
            // A byte that begins nothing readable stands for itself only.
            out += QChar(kReplacement);
            // Only the lead is consumed, so the following bytes are read afresh; e.g. C3 41 gives
            // U+FFFD, then 'A'.
            ++i;
            continue;
        }
        // Code points above the basic plane are split back into a pair, e.g. 0x1F600 into D83D
        // DE00.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(code); // a surrogate half comes back as the half it was
        }
        i += length;
    }
    return out;
}

QString fromValueBytes(const QByteArray& bytes)
{
    return fromValueBytes(bytes.constData(), bytes.size());
}

bool parse(const QString& text, Json::Value& root, bool collectComments)
{
    // QString input goes through toValueBytes, so any lone half reaches the reader as three raw
    // bytes.
    return parse(toValueBytes(text), root, collectComments);
}

bool parse(const QByteArray& text, Json::Value& root, bool collectComments)
{
    Json::CharReaderBuilder builder;
    // With collectComments the reader keeps comments on the values. Compact output drops them and
    // styled output writes them back.
    builder["collectComments"] = collectComments;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const QByteArray document = keepLoneSurrogateEscapes(text);
    // The reader throws where it gives up (nesting deeper than its stack limit): that is text it cannot parse.
    try {
        // The reader fills root; its error text stays in errors and is not passed back.
        return reader->parse(document.constData(), document.constData() + document.size(), &root, &errors);
    } catch (const std::exception&) {
        return false;
    }
}

bool parse(const std::string& text, Json::Value& root, bool collectComments)
{
    return parse(QByteArray::fromStdString(text), root, collectComments);
}

Json::Value fromQString(const QString& text)
{
    const QByteArray bytes = toValueBytes(text);
    // A begin/end pair is used so an embedded NUL character is kept rather than ending the string.
    return Json::Value(bytes.constData(), bytes.constData() + bytes.size());
}

QString asQString(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return QString();
    case Json::intValue:
        return QString::number(value.asLargestInt(), 10);
    case Json::uintValue:
        return QString::number(value.asLargestUInt(), 10);
    case Json::realValue:
        // Six significant digits: 3.14159265 gives "3.14159" and 1e20 gives "1e+20".
        return QString::number(value.asDouble(), 'g', kRealDigits);
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // Both a failed read and an empty string give a null QString.
        if (!value.getString(&begin, &end) || begin == end)
            return QString();
        return fromValueBytes(begin, int(end - begin));
    }
    case Json::booleanValue:
        return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // Arrays and objects end up here.
        throw std::runtime_error("Type is not convertible to string");
    }
}

int asInt(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::intValue:
        // Only the low 32 bits are kept: 4294967297 gives 1 and -1 stays -1.
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value.asLargestInt())));
    case Json::uintValue:
        // The same 32-bit truncation applies, so 4294967295 gives -1.
        return static_cast<int>(static_cast<uint32_t>(value.asLargestUInt()));
    case Json::realValue: {
        const double real = value.asDouble();
        // Values whose truncation fits an int are kept: -2147483648.9 gives INT_MIN and
        // 2147483647.9 gives INT_MAX. Anything beyond that, and NaN, which fails both comparisons,
        // gives INT_MIN.
        if (!(real > double(INT_MIN) - 1.0 && real < double(INT_MAX) + 1.0))
            return INT_MIN;
        return static_cast<int>(real);
    }
    case Json::stringValue:
        try {
            // stoi skips leading spaces, takes a sign and stops at the first non-digit, so " 42px"
            // gives 42. Its exceptions are thrown again with fixed messages.
            return std::stoi(value.asString(), nullptr, 10);
        } catch (const std::invalid_argument&) {
            throw std::invalid_argument("invalid stoi argument");
        } catch (const std::out_of_range&) {
            throw std::out_of_range("stoi argument out of range");
        }
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    default:
        throw std::runtime_error("Type is not convertible to int");
    }
}

bool contains(const Json::Value& value, const char* key)
{
    // Only objects are asked isMember, so arrays, strings and null give false.
    return value.isObject() && value.isMember(key);
}
bool contains(const Json::Value& value, const std::string& key)
{
    return value.isObject() && value.isMember(key);
}
bool contains(const Json::Value& value, const QString& key)
{
    // The key is encoded the same way member() encodes it, so lookups match the stored names.
    return contains(value, toValueBytes(key).toStdString());
}

Json::Value& member(Json::Value& value, const QString& key)
{
    const QByteArray bytes = toValueBytes(key);
    // The non-const operator[] adds a null member when the key is absent, and turns a null value
    // into an object. The explicit length keeps embedded NUL characters in the key.
    return value[std::string(bytes.constData(), size_t(bytes.size()))];
}
const Json::Value& member(const Json::Value& value, const QString& key)
{
    const QByteArray bytes = toValueBytes(key);
    // The const operator[] adds nothing; for a missing key JsonCpp returns a shared null value.
    return value[std::string(bytes.constData(), size_t(bytes.size()))];
}

Json::Value removeMember(Json::Value& value, const QString& key)
{
    // A null value gives an empty result without calling removeMember on it.
    if (value.isNull())
        return Json::Value();
    Json::Value removed;
    // removed stays null when the key is absent.
    value.removeMember(toValueBytes(key).toStdString(), &removed);
    return removed;
}

QStringList memberNameList(const Json::Value& value)
{
    QStringList names;
    if (value.isNull())
        return names;
    // Names are decoded with fromValueBytes, so a key holding a lone surrogate comes back as that
    // half.
    for (const std::string& name : value.getMemberNames())
        names << fromValueBytes(name.data(), int(name.size()));
    return names;
}

std::string toStdString(const Json::Value& value, bool styled)
{
    return styled ? styledText(value) : compactText(value);
}

QByteArray toByteArray(const Json::Value& value, bool styled)
{
    return QByteArray::fromStdString(toStdString(value, styled));
}

QString toQString(const Json::Value& value, bool styled)
{
    return fromValueBytes(toByteArray(value, styled));
}

// Out-of-line destructor of the writers' base.
Writer::~Writer() = default;

std::string FastWriter::write(const Json::Value& value)
{
    // The last output stays in m_document, which writeByteArray reads after calling write.
    m_document = compactText(value);
    return m_document;
}

QByteArray FastWriter::writeByteArray(const Json::Value& value)
{
    write(value);
    return QByteArray::fromStdString(m_document);
}

QString FastWriter::writeQString(const Json::Value& value)
{
    // Decoding with fromValueBytes rather than a plain UTF-8 conversion keeps lone surrogate
    // halves intact.
    return fromValueBytes(writeByteArray(value));
}

std::string StyledWriter::write(const Json::Value& value)
{
    // Same flow as FastWriter, with three-space indentation and every collected comment written.
    m_document = styledText(value);
    return m_document;
}

QByteArray StyledWriter::writeByteArray(const Json::Value& value)
{
    write(value);
    return QByteArray::fromStdString(m_document);
}

QString StyledWriter::writeQString(const Json::Value& value)
{
    return fromValueBytes(writeByteArray(value));
}
} // namespace JsonQt
