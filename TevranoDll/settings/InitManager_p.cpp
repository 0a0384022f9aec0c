/*
 * Keeps the two stored settings, the download folder and the archiver first-open flag, in a JSON
 * file at PathSettings' settings path. The file is read once when InitManager is built, with
 * defaults on any failure, and written back from the destructor at exit.
 */
#include "settings/InitManager_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "FileInfoHelper.h"
#include "JsonReader.h"
#include "JsonValue.h"
#include "settings/PathSettings.h"

namespace
{
const char* const kDownloadDirKey = "DownloadDir";
const char* const kFirstOpenKey = "FirstOpenParrock";
} // namespace

InitManager_p::InitManager_p() : QObject(nullptr) {}

InitManager_p::~InitManager_p()
{
    // PathSettings is first reached inside InitManager's constructor, so its static is complete
    // before InitManager's and is destroyed after it; the settings path and the download folder
    // are therefore still there at this point.
    writeSettings();
}

void InitManager_p::readSettings()
{
    QFile file(PathSettings::instance()->settingsFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        applyDefaults();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    Json::Value value;
    if (!Json::Reader().parse(bytes, value, true)) {
        applyDefaults();
        return;
    }
    const Json::Value& root = value;
    const QString dir = root[kDownloadDirKey].asQString();
    firstOpenArchiver = root.contains(kFirstOpenKey) ? root[kFirstOpenKey].asBool() : false;
    // A missing or empty folder name falls to the defaults, which also reset the flag just read to
    // false.
    if (dir.isEmpty())
        applyDefaults();
    else
        PathSettings::instance()->setDownloadDir(dir);
}

void InitManager_p::applyDefaults()
{
    const QStringList downloads = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    // For a download location of C:/Users/u/Downloads this is C:/Users/u/Downloads/驱动文件夹, created
    // if it is absent.
    const QString dir = (downloads.isEmpty() ? QString() : downloads.first()) + tr("/驱动文件夹");
    FileInfoHelper::createDir(dir);
    PathSettings::instance()->setDownloadDir(dir);
    firstOpenArchiver = false;
}

void InitManager_p::writeSettings() const
{
    Json::Value root;
    root[kDownloadDirKey] = PathSettings::instance()->downloadDir();
    root[kFirstOpenKey] = firstOpenArchiver;
    const QByteArray text = root.toQString(true).toUtf8();

    // The settings folder may not exist yet on a first run; a crash while writing keeps the old file.
    const QString path = PathSettings::instance()->settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() replaces the target with it; when it
    // cannot open, the old file stays and nothing is reported.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text);
    file.commit();
}
