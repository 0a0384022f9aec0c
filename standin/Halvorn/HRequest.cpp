/*
 * Plain storage for one request's description. These methods only keep values, and none of them
 * emits a signal.
 */
#include "HRequest.h"

HRequest::HRequest(QObject* parent)
    : QObject(parent)
{
}

HRequest::~HRequest() = default;

void HRequest::setUrl(const QString& url)
{
    m_url = url;
}

QString HRequest::url() const
{
    return m_url;
}

void HRequest::setHttpType(unsigned char type)
{
    // Stores any value as given, with no check against the enum.
    m_httpType = type;
}

unsigned char HRequest::httpType() const
{
    return m_httpType;
}

void HRequest::setResultType(unsigned char type)
{
    m_resultType = type;
}

unsigned char HRequest::resultType() const
{
    return m_resultType;
}

void HRequest::appendParam(const QString& key, const QString& value)
{
    // Duplicate keys are kept as separate pairs, in call order.
    m_params.append(qMakePair(key, value));
}

QList<QPair<QString, QString>> HRequest::params() const
{
    return m_params;
}
