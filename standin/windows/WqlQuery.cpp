/*
 * Parsing always reports failure, while matches accepts every object; wqlEscape returns its text
 * unchanged and wqlProperty yields an undefined value.
 */
#include "WqlQuery.h"

namespace WinSim
{
class WqlCondition
{
};

WqlQuery::WqlQuery() = default;
WqlQuery::~WqlQuery() = default;

bool WqlQuery::parse(const QString&, QString*)
{
    return false;
}

bool WqlQuery::matches(const QJsonObject&) const
{
    return true;
}

QString wqlEscape(const QString& text)
{
    return text;
}

QJsonValue wqlProperty(const QJsonObject&, const QString&)
{
    return QJsonValue(QJsonValue::Undefined);
}
} // namespace WinSim
