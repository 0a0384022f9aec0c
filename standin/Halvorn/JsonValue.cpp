/*
 * Implements Json::Value as a tagged value: m_type says which field holds the content. Const
 * accessors fall back to one shared null for anything missing, while non-const accessors reshape
 * the value in place. The as* methods convert between kinds by clamping and defaulting instead of
 * failing. fromQJsonValue and toQJsonValue bridge to Qt's JSON, which the reader and toQString use
 * for all parsing and writing.
 */
#include "JsonValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <limits>

namespace Json {

namespace {
const Value& nullRef()
{
    // One shared null for every missing member or element. Callers get it by const reference, so
    // it is never changed.
    static const Value null;
    return null;
}

// Largest integer a double holds exactly; Qt's JSON keeps numbers as doubles.
const double kExactIntegerLimit = 9007199254740992.0;
} // namespace

Value::Value(ValueType type)
    : m_type(type)
{
}

Value::Value(bool value)
    : m_type(booleanValue)
    , m_bool(value)
{
}

Value::Value(int value)
    : m_type(intValue)
    , m_int(value)
{
}

// Every unsigned int fits in qint64, so it is stored as intValue.
Value::Value(unsigned int value)
    : m_type(intValue)
    , m_int(value)
{
}

Value::Value(long value)
    : Value(qint64(value))
{
}

Value::Value(unsigned long value)
    : Value(quint64(value))
{
}

Value::Value(qint64 value)
    : m_type(intValue)
    , m_int(value)
{
}

Value::Value(quint64 value)
{
    // Values up to qint64's maximum stay intValue, so they compare and convert like signed ones; a
    // larger one, such as 2^63, becomes uintValue.
    if (value <= quint64(std::numeric_limits<qint64>::max())) {
        m_type = intValue;
        m_int = qint64(value);
    } else {
        m_type = uintValue;
        m_uint = value;
    }
}

Value::Value(double value)
    : m_type(realValue)
    , m_real(value)
{
}

Value::Value(const char* text)
    : m_type(stringValue)
    , m_string(QString::fromUtf8(text ? text : ""))
{
}

Value::Value(const std::string& utf8)
    : m_type(stringValue)
    , m_string(QString::fromStdString(utf8))
{
}

Value::Value(const QString& text)
    : m_type(stringValue)
    , m_string(text)
{
}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value::~Value() = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;

bool Value::isNumeric() const
{
    return m_type == intValue || m_type == uintValue || m_type == realValue;
}

bool Value::operator==(const Value& other) const
{
    // Numbers compare by value across kinds. When the kinds differ the comparison goes through
    // double, so Value(1) == Value(1.0) is true.
    if (isNumeric() && other.isNumeric()) {
        if (m_type == intValue && other.m_type == intValue)
            return m_int == other.m_int;
        if (m_type == uintValue && other.m_type == uintValue)
            return m_uint == other.m_uint;
        return asDouble() == other.asDouble();
    }
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case nullValue:
        return true;
    case booleanValue:
        return m_bool == other.m_bool;
    case stringValue:
        return m_string == other.m_string;
    case arrayValue:
        return m_array == other.m_array;
    case objectValue:
        return m_object == other.m_object;
    default:
        return false;
    }
}

Value& Value::operator[](const char* key)
{
    return member(QString::fromUtf8(key ? key : ""));
}

Value& Value::operator[](const std::string& key)
{
    return member(QString::fromStdString(key));
}

Value& Value::operator[](const QString& key)
{
    return member(key);
}

const Value& Value::operator[](const char* key) const
{
    return member(QString::fromUtf8(key ? key : ""));
}

const Value& Value::operator[](const std::string& key) const
{
    return member(QString::fromStdString(key));
}

const Value& Value::operator[](const QString& key) const
{
    return member(key);
}

Value& Value::member(const QString& key)
{
    // Any non-object, a string or array included, is replaced by an empty object and its content
    // is dropped: Value(5)["a"] leaves {"a": null}.
    if (m_type != objectValue)
        *this = Value(objectValue);
    return m_object[key];
}

const Value& Value::member(const QString& key) const
{
    if (m_type != objectValue)
        return nullRef();
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullRef() : it->second;
}

Value& Value::element(long long index)
{
    if (m_type != arrayValue)
        *this = Value(arrayValue);
    // Negative positions are clamped to 0. Writing v[3] into an empty array grows it to four
    // elements, the first three null.
    if (index < 0)
        index = 0;
    if (size_t(index) >= m_array.size())
        m_array.resize(size_t(index) + 1);
    return m_array[size_t(index)];
}

const Value& Value::element(long long index) const
{
    if (m_type != arrayValue || index < 0 || size_t(index) >= m_array.size())
        return nullRef();
    return m_array[size_t(index)];
}

bool Value::empty() const
{
    // Scalars are never empty, not even 0 or an empty string.
    switch (m_type) {
    case nullValue:
        return true;
    case arrayValue:
        return m_array.empty();
    case objectValue:
        return m_object.empty();
    default:
        return false;
    }
}

unsigned int Value::size() const
{
    if (m_type == arrayValue)
        return static_cast<unsigned int>(m_array.size());
    if (m_type == objectValue)
        return static_cast<unsigned int>(m_object.size());
    return 0;
}

bool Value::contains(const char* key) const
{
    return m_type == objectValue && m_object.count(QString::fromUtf8(key ? key : "")) > 0;
}

Value& Value::append(const Value& value)
{
    // Any non-array, not only null, is replaced by an empty array before the push.
    if (m_type != arrayValue)
        *this = Value(arrayValue);
    m_array.push_back(value);
    return m_array.back();
}

void Value::clear()
{
    // Arrays and objects keep their type and lose their contents; scalars become null.
    m_array.clear();
    m_object.clear();
    if (m_type != arrayValue && m_type != objectValue)
        *this = Value();
}

int Value::asInt() const
{
    switch (m_type) {
    case booleanValue:
        return m_bool ? 1 : 0;
    case intValue:
        // Clamped to int's range, so 5000000000 reads as 2147483647.
        return int(qBound<qint64>(std::numeric_limits<int>::min(), m_int, std::numeric_limits<int>::max()));
    case uintValue:
        // A uintValue reads as int's maximum whatever it holds.
        return std::numeric_limits<int>::max();
    case realValue:
        if (std::isnan(m_real))
            return 0;
        // Truncated toward zero, then clamped: -2.7 gives -2, and 3e10 gives int's maximum.
        return int(qBound<double>(std::numeric_limits<int>::min(), std::trunc(m_real), std::numeric_limits<int>::max()));
    case stringValue:
        // The text must be a whole number after trimming: " 12 " gives 12, while "1.5" and "abc"
        // give 0.
        return m_string.trimmed().toInt();
    default:
        return 0;
    }
}

bool Value::asBool() const
{
    switch (m_type) {
    case booleanValue:
        return m_bool;
    case intValue:
        return m_int != 0;
    case uintValue:
        return m_uint != 0;
    case realValue:
        return m_real != 0.0;
    case stringValue:
        // Text is true when it is exactly "true" or parses as a nonzero number; "false", "yes" and
        // "0" give false.
        return m_string == QLatin1String("true") || m_string.toDouble() != 0.0;
    default:
        return false;
    }
}

double Value::asDouble() const
{
    switch (m_type) {
    case booleanValue:
        return m_bool ? 1.0 : 0.0;
    case intValue:
        return double(m_int);
    case uintValue:
        return double(m_uint);
    case realValue:
        return m_real;
    case stringValue:
        return m_string.trimmed().toDouble();
    default:
        return 0.0;
    }
}

QString Value::asQString() const
{
    switch (m_type) {
    case stringValue:
        return m_string;
    case booleanValue:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case intValue:
        return QString::number(m_int);
    case uintValue:
        return QString::number(m_uint);
    case realValue:
        // Shortest text that reads back as the same double, so 0.1 gives "0.1".
        return QString::number(m_real, 'g', QLocale::FloatingPointShortest);
    default:
        // Null, arrays and objects give an empty string; toQString gives their JSON.
        return QString();
    }
}

QJsonValue Value::toQJsonValue() const
{
    switch (m_type) {
    case booleanValue:
        return QJsonValue(m_bool);
    case intValue:
        return QJsonValue(m_int);
    case uintValue:
        // QJsonValue has no unsigned 64-bit integer form, so the value goes out as a double.
        return QJsonValue(double(m_uint));
    case realValue:
        return QJsonValue(m_real);
    case stringValue:
        return QJsonValue(m_string);
    case arrayValue: {
        QJsonArray array;
        for (const Value& v : m_array)
            array.append(v.toQJsonValue());
        return array;
    }
    case objectValue: {
        QJsonObject object;
        for (const auto& member : m_object)
            object.insert(member.first, member.second.toQJsonValue());
        return object;
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

Value Value::fromQJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return Value(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers within the exact range come back as intValue, so 3 and 3.0 both read as
        // the integer 3; 2.5 and 1e300 stay realValue.
        if (std::trunc(d) == d && std::fabs(d) <= kExactIntegerLimit)
            return Value(qint64(d));
        return Value(d);
    }
    case QJsonValue::String:
        return Value(value.toString());
    case QJsonValue::Array: {
        Value out(arrayValue);
        const QJsonArray array = value.toArray();
        out.m_array.reserve(size_t(array.size()));
        for (const QJsonValue& v : array)
            out.m_array.push_back(fromQJsonValue(v));
        return out;
    }
    case QJsonValue::Object: {
        Value out(objectValue);
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.m_object.emplace(it.key(), fromQJsonValue(it.value()));
        return out;
    }
    default:
        return Value();
    }
}

QString Value::toQString(bool styled) const
{
    const QJsonDocument::JsonFormat format = styled ? QJsonDocument::Indented : QJsonDocument::Compact;
    if (m_type == arrayValue || m_type == objectValue) {
        const QJsonValue json = toQJsonValue();
        const QJsonDocument doc = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
        return QString::fromUtf8(doc.toJson(format));
    }
    // Qt writes only arrays and objects as documents: write the scalar as the one element of an array.
    const QByteArray wrapped = QJsonDocument(QJsonArray { toQJsonValue() }).toJson(QJsonDocument::Compact);
    // Strips the brackets of the one-element array: [5] gives 5, and null gives null.
    QString text = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    // Matches the trailing newline that an indented document ends with.
    if (styled)
        text += QLatin1Char('\n');
    return text;
}

} // namespace Json
