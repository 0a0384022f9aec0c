#pragma once

#include "InternalOnly.h"

#include "WinTypes.h"

#include <memory>

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace WinSim {
class WqlCondition;

// The WQL subset the program sends:
//   SELECT * | name[, name...] FROM class [WHERE condition]
// condition: comparisons (=, <>, !=, <, >, <=, >=) of a property with a literal, LIKE with
// % and _, IS [NOT] NULL, AND, OR, NOT, parentheses. Literals: 'text' or "text" with the escapes
// \\ \' \" (any other backslash makes the query invalid, as WMI rejects it), numbers, TRUE,
// FALSE, NULL. Keywords, class and property names are case-insensitive, and so are = and LIKE
// on texts. Parentheses and NOTs may nest 64 deep; a deeper condition is refused (with a reason),
// and no query, however many % its patterns hold, costs more than pattern x text steps a match.
class WqlQuery
{
public:
    WqlQuery();
    ~WqlQuery();
    WqlQuery(const WqlQuery&) = delete;
    WqlQuery& operator=(const WqlQuery&) = delete;

    // False (and an error text) when the text is not a query of the subset.
    bool parse(const QString& text, QString* error = nullptr);

    QString className() const { return m_className; }
    // Empty for SELECT *.
    QStringList selectedProperties() const { return m_selected; }
    // Every property the query names (selected or in the condition).
    QStringList referencedProperties() const { return m_referenced; }
    // Whether an instance (WMI property name -> value in the machine file's value form,
    // see Variant.h) satisfies the WHERE condition; true without one.
    bool matches(const QJsonObject& instance) const;

private:
    QString m_className;
    QStringList m_selected;
    QStringList m_referenced;
    std::unique_ptr<WqlCondition> m_where;
};

// Writes text as a WQL string literal body: backslashes doubled, single quotes escaped.
QString wqlEscape(const QString& text);
// Case-insensitive property lookup in an instance; null QJsonValue::Undefined when absent.
QJsonValue wqlProperty(const QJsonObject& instance, const QString& name);
} // namespace WinSim
