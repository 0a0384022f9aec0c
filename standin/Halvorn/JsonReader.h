#pragma once

#include "JsonValue.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace Json {

// Parses JSON text through Qt's JSON parser; any JSON value (not only an object or array) is accepted.
class Reader
{
public:
    // True for valid JSON; root then holds the value. On failure root is left null.
    // Comments are not JSON and are refused whatever collectComments says.
    bool parse(const std::string& text, Value& root, bool collectComments = true);
    bool parse(const QByteArray& text, Value& root, bool collectComments = true);
    bool parse(const QString& text, Value& root, bool collectComments = true);
    bool parse(const char* text, Value& root, bool collectComments = true);

    // Text of the last failure; empty after a success.
    QString getFormattedErrorMessages() const { return m_error; }

private:
    QString m_error;
};

} // namespace Json
