#pragma once

#include <QMetaType>
#include <QString>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

class QJsonValue;

namespace Json {

enum ValueType {
    nullValue = 0,
    intValue,
    uintValue,
    realValue,
    stringValue,
    booleanValue,
    arrayValue,
    objectValue
};

// A JSON value tree (null, bool, number, text, array, object) in the manner of JsonCpp.
// Reading never fails: a missing member or position reads as null, and null reads as 0, false or "".
// Writing goes through Qt's JSON, so objects come out with their members sorted by name.
class Value
{
public:
    Value(ValueType type = nullValue);
    Value(bool value);
    Value(int value);
    Value(unsigned int value);
    Value(long value);
    Value(unsigned long value);
    Value(qint64 value);
    Value(quint64 value);
    Value(double value);
    Value(const char* text);
    Value(const std::string& utf8);
    Value(const QString& text);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Member by name: the non-const form turns a non-object into an object and adds the member when missing;
    // the const form returns null when missing.
    Value& operator[](const char* key);
    Value& operator[](const std::string& key);
    Value& operator[](const QString& key);
    const Value& operator[](const char* key) const;
    const Value& operator[](const std::string& key) const;
    const Value& operator[](const QString& key) const;

    // Element by position: the non-const form turns a non-array into an array and grows it with nulls up to the
    // position; the const form returns null out of range.
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
    Value& operator[](T index)
    {
        return element(static_cast<long long>(index));
    }
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
    const Value& operator[](T index) const
    {
        return element(static_cast<long long>(index));
    }

    ValueType type() const { return m_type; }
    bool isNull() const { return m_type == nullValue; }
    bool isBool() const { return m_type == booleanValue; }
    bool isNumeric() const;
    bool isString() const { return m_type == stringValue; }
    bool isArray() const { return m_type == arrayValue; }
    bool isObject() const { return m_type == objectValue; }

    // True for null and for an empty array or object.
    bool empty() const;
    // Elements of an array or members of an object; 0 otherwise.
    unsigned int size() const;
    bool contains(const char* key) const;
    // Appends to an array (a null value becomes an array first); returns the new element.
    Value& append(const Value& value);
    void clear();

    int asInt() const;
    bool asBool() const;
    double asDouble() const;
    QString asQString() const;
    // JSON text: indented when styled, compact otherwise.
    QString toQString(bool styled) const;

    QJsonValue toQJsonValue() const;
    static Value fromQJsonValue(const QJsonValue& value);

private:
    Value& element(long long index);
    const Value& element(long long index) const;
    Value& member(const QString& key);
    const Value& member(const QString& key) const;

    ValueType m_type = nullValue;
    bool m_bool = false;
    qint64 m_int = 0;
    quint64 m_uint = 0;
    double m_real = 0.0;
    QString m_string;
    std::vector<Value> m_array;
    std::map<QString, Value> m_object;
};

} // namespace Json

// The name the program's signals use for a JSON value.
using QValue = Json::Value;

Q_DECLARE_METATYPE(Json::Value)
