/*
 * Fills QGlobal's static path fields once in init, creating most of the folders they name, and
 * hands them out through plain getters. Every getter returns an empty string until init has run.
 * The application object must exist before init, because its name and folder feed the paths.
 */
#include "Global/QGlobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString QGlobal::m_productKey;
QString QGlobal::m_appDataPath;
QString QGlobal::m_imgPath;
QString QGlobal::m_userDataPath;
QString QGlobal::m_downloadPath;
QString QGlobal::m_pelmarDynamicPath;
QString QGlobal::m_pelmarStaticPath;
QString QGlobal::m_qoravelDynamicPath;
QString QGlobal::m_qoravelStaticPath;
QString QGlobal::m_appDirPath;

namespace {
// mkdir makes only the last level, so the parent must already exist.
void makeWhenMissing(const QString& path)
{
    if (!QDir(path).exists())
        QDir().mkdir(path);
}
} // namespace

void QGlobal::init(const QString& productKey)
{
    m_productKey = productKey;

    m_appDataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Every case-sensitive occurrence of the application name in the path is replaced by the
    // product key; e.g. ".../Org/App" with key "Prod" becomes ".../Org/Prod".
    if (!productKey.isEmpty())
        m_appDataPath.replace(QCoreApplication::applicationName(), productKey, Qt::CaseSensitive);
    // The folder above is the user's application-data folder, which Windows always has; a fresh account here
    // may not have it yet.
    QDir().mkpath(QFileInfo(m_appDataPath).absolutePath());
    makeWhenMissing(m_appDataPath);

    m_imgPath = m_appDataPath + QStringLiteral("/img");
    makeWhenMissing(m_imgPath);
    m_userDataPath = m_appDataPath + QStringLiteral("/UserData");
    makeWhenMissing(m_userDataPath);
    m_downloadPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    makeWhenMissing(m_downloadPath);

    const QString pelmar = m_appDataPath + QStringLiteral("/Pelmar");
    const QString qoravel = m_appDataPath + QStringLiteral("/Qoravel");
    // Only the Pelmar folder is made here. Its dynamic and static subfolders and the whole Qoravel
    // tree are not created.
    QDir().mkdir(pelmar);
    m_pelmarDynamicPath = pelmar + QStringLiteral("/dynamic");
    m_pelmarStaticPath = pelmar + QStringLiteral("/static");
    m_qoravelDynamicPath = qoravel + QStringLiteral("/dynamic");
    m_qoravelStaticPath = qoravel + QStringLiteral("/static");

    // applicationDirPath needs a QCoreApplication instance to report the program's folder.
    m_appDirPath = QCoreApplication::applicationDirPath();
}

QString QGlobal::appDataPath()
{
    return m_appDataPath;
}
QString QGlobal::productKey()
{
    return m_productKey;
}
QString QGlobal::appDirPath()
{
    return m_appDirPath;
}
QString QGlobal::imgPath()
{
    return m_imgPath;
}
QString QGlobal::downloadPath()
{
    return m_downloadPath;
}
QString QGlobal::userDataPath()
{
    return m_userDataPath;
}
QString QGlobal::pelmarDynamicPath()
{
    return m_pelmarDynamicPath;
}
QString QGlobal::pelmarStaticPath()
{
    return m_pelmarStaticPath;
}
QString QGlobal::qoravelDynamicPath()
{
    return m_qoravelDynamicPath;
}
QString QGlobal::qoravelStaticPath()
{
    return m_qoravelStaticPath;
}
