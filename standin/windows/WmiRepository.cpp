/*
 * Answers every repository call with failure or emptiness: instances and parseObjectPath report
 * false, relativePath gives an empty string and findPrinter gives -1.
 */
#include "WmiRepository.h"

namespace WinSim
{
bool WmiRepository::instances(const QJsonObject&, const QString&, QVector<QJsonObject>&, QString*)
{
    return false;
}

bool WmiRepository::parseObjectPath(const QString&, QString&, QString&, QString&)
{
    return false;
}

QString WmiRepository::relativePath(const QString&, const QString&, const QString&)
{
    return QString();
}

int WmiRepository::findPrinter(const QJsonObject&, const QString&)
{
    return -1;
}
} // namespace WinSim
