#pragma once

#include <string>

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <json/json.h>

// The JSON value that travels through signals.
using QValue = Json::Value;
Q_DECLARE_METATYPE(QValue)

// Qt-text additions to JsonCpp's values. Texts enter and leave the values as UTF-8.
namespace JsonQt {
// The bytes a text is kept in: UTF-8, with a lone surrogate half (which UTF-8 cannot hold) in its three-byte
// form, as the reader itself keeps a "\udc00" escape; and back. Text leaves a value as exactly as it came in.
QByteArray toValueBytes(const QString& text);
QString fromValueBytes(const char* data, int size);
QString fromValueBytes(const QByteArray& bytes);

// Parse helpers; false for text that is not JSON.
bool parse(const QString& text, Json::Value& root, bool collectComments = true);
bool parse(const QByteArray& text, Json::Value& root, bool collectComments = true);
bool parse(const std::string& text, Json::Value& root, bool collectComments = true);

// A string value holding the UTF-8 bytes of text.
Json::Value fromQString(const QString& text);

// Reads a scalar as text; arrays and objects throw std::runtime_error.
QString asQString(const Json::Value& value);
// The program's integer read: strings are read as base-10 numbers, numbers get no range test.
int asInt(const Json::Value& value);

// False for every non-object, without an error.
bool contains(const Json::Value& value, const char* key);
bool contains(const Json::Value& value, const std::string& key);
bool contains(const Json::Value& value, const QString& key);

Json::Value& member(Json::Value& value, const QString& key);
const Json::Value& member(const Json::Value& value, const QString& key);
Json::Value removeMember(Json::Value& value, const QString& key);
QStringList memberNameList(const Json::Value& value);

// Indented or compact text, both ending with a line break.
std::string toStdString(const Json::Value& value, bool styled);
QByteArray toByteArray(const Json::Value& value, bool styled);
QString toQString(const Json::Value& value, bool styled);

// Writers that keep UTF-8 text unescaped and also return Qt types.
class Writer
{
public:
    virtual ~Writer();
    virtual std::string write(const Json::Value& value) = 0;
    virtual QString writeQString(const Json::Value& value) = 0;
    virtual QByteArray writeByteArray(const Json::Value& value) = 0;
};

class FastWriter : public Writer
{
public:
    std::string write(const Json::Value& value) override;
    QString writeQString(const Json::Value& value) override;
    QByteArray writeByteArray(const Json::Value& value) override;

private:
    std::string m_document;
};

class StyledWriter : public Writer
{
public:
    std::string write(const Json::Value& value) override;
    QString writeQString(const Json::Value& value) override;
    QByteArray writeByteArray(const Json::Value& value) override;

private:
    std::string m_document;
};
} // namespace JsonQt
