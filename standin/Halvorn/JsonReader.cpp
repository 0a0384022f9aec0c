/*
 * Turns text in any of four forms into UTF-8 bytes and parses it with QJsonDocument into a
 * Json::Value, retrying a lone scalar by wrapping it in an array.
 */
#include "JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Json {

bool Reader::parse(const std::string& text, Value& root, bool collectComments)
{
    return parse(QByteArray::fromStdString(text), root, collectComments);
}

bool Reader::parse(const QString& text, Value& root, bool collectComments)
{
    return parse(text.toUtf8(), root, collectComments);
}

bool Reader::parse(const char* text, Value& root, bool collectComments)
{
    // A null pointer parses as empty text and so fails.
    return parse(QByteArray(text ? text : ""), root, collectComments);
}

bool Reader::parse(const QByteArray& text, Value& root, bool collectComments)
{
    // Reset first, so a failure leaves root null and the error text covers only this call.
    Q_UNUSED(collectComments)
    root = Value();
    m_error.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        root = doc.isArray() ? Value::fromQJsonValue(doc.array()) : Value::fromQJsonValue(doc.object());
        return true;
    }
    // Qt parses only arrays and objects as documents; a lone scalar parses as the one element of an array.
    const QByteArray trimmed = text.trimmed();
    // "42" becomes "[42]" and reads back as the integer 42. The size check refuses "1,2", which
    // would parse as two elements.
    if (!trimmed.isEmpty() && !trimmed.startsWith('{') && !trimmed.startsWith('[')) {
        QJsonParseError wrappedError;
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + trimmed + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1) {
            root = Value::fromQJsonValue(wrapped.array().at(0));
            return true;
        }
    }
    // The reported error is the one from the unwrapped text.
    m_error = error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset);
    return false;
}

} // namespace Json
