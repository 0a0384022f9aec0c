#include "Json/QValue.h"

#include <climits>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {
constexpr int kRealDigits = 6;

std::string writeWith(const Json::Value& value, const char* indentation, const char* commentStyle)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["commentStyle"] = commentStyle;
    builder["emitUTF8"] = true;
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
bool parse(const QString& text, Json::Value& root, bool collectComments)
{
    return parse(text.toUtf8(), root, collectComments);
}

bool parse(const QByteArray& text, Json::Value& root, bool collectComments)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = collectComments;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The reader throws where it gives up (nesting deeper than its stack limit): that is text it cannot parse.
    try {
        return reader->parse(text.constData(), text.constData() + text.size(), &root, &errors);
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
    const QByteArray bytes = text.toUtf8();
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
        return QString::number(value.asDouble(), 'g', kRealDigits);
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!value.getString(&begin, &end) || begin == end)
            return QString();
        return QString::fromUtf8(begin, int(end - begin));
    }
    case Json::booleanValue:
        return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        throw std::runtime_error("Type is not convertible to string");
    }
}

int asInt(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::intValue:
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value.asLargestInt())));
    case Json::uintValue:
        return static_cast<int>(static_cast<uint32_t>(value.asLargestUInt()));
    case Json::realValue: {
        const double real = value.asDouble();
        if (!(real > double(INT_MIN) - 1.0 && real < double(INT_MAX) + 1.0))
            return INT_MIN;
        return static_cast<int>(real);
    }
    case Json::stringValue:
        try {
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
    return value.isObject() && value.isMember(key);
}
bool contains(const Json::Value& value, const std::string& key)
{
    return value.isObject() && value.isMember(key);
}
bool contains(const Json::Value& value, const QString& key)
{
    return contains(value, key.toUtf8().toStdString());
}

Json::Value& member(Json::Value& value, const QString& key)
{
    return value[key.toUtf8().constData()];
}
const Json::Value& member(const Json::Value& value, const QString& key)
{
    return value[key.toUtf8().constData()];
}

Json::Value removeMember(Json::Value& value, const QString& key)
{
    if (value.isNull())
        return Json::Value();
    Json::Value removed;
    value.removeMember(key.toUtf8().toStdString(), &removed);
    return removed;
}

QStringList memberNameList(const Json::Value& value)
{
    QStringList names;
    if (value.isNull())
        return names;
    for (const std::string& name : value.getMemberNames())
        names << QString::fromStdString(name);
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
    return QString::fromUtf8(toByteArray(value, styled));
}

Writer::~Writer() = default;

std::string FastWriter::write(const Json::Value& value)
{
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
    return QString::fromUtf8(writeByteArray(value));
}

std::string StyledWriter::write(const Json::Value& value)
{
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
    return QString::fromUtf8(writeByteArray(value));
}
} // namespace JsonQt
