#include "install/DriverInstallTask.h"

#include "core/AppConfig.h"
#include "FileInfoHelper.h"
#include "install/ArchiveException.h"
#include "install/UnpackPathGuard.h"
#include "install/ZipExtractor.h"
#include "log/ZorvikLogger.h"
#include "platform/SystemHelper.h"
#include "system/Tool.h"
#include "WinTrust.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QProcess>

#include <chrono>

namespace {
const QString SettingsResource = QStringLiteral(":/DPInst.xml");
const QString SettingsFileName = QStringLiteral("DPInst.xml");
const QString SilentSwitch = QStringLiteral("/SW");
const QString UnsignedPolicyKey = QStringLiteral("unsignedInstallerPolicy");
const QString UnsignedPolicyAllow = QStringLiteral("allow");
constexpr int KillWaitMs = 5000;
constexpr int KindDpinst = 1;
constexpr int KindSetup = 2;

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

QString slashesToBackslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The platform's signature check of one file: 0 when a trusted publisher signed it.
WinSim::LONG verifySignature(const QString& path)
{
    const std::wstring file = wide(path);
    WinSim::WINTRUST_FILE_INFO fileInfo;
    fileInfo.pcwszFilePath = file.c_str();
    WinSim::WINTRUST_DATA data;
    data.pFile = &fileInfo;
    data.dwStateAction = WinSim::WTD_STATEACTION_VERIFY;
    WinSim::GUID action = WinSim::WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const WinSim::LONG result = WinSim::WinVerifyTrust(nullptr, &action, &data);
    data.dwStateAction = WinSim::WTD_STATEACTION_CLOSE;
    WinSim::WinVerifyTrust(nullptr, &action, &data);
    return result;
}

QFileInfoList listEntries(const QString& folder)
{
    // Sorted by name: the search picks the first match, so its order must not depend on the file system.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

const char* const DriverInstallTask::ExtractMarkerName = ".tevrano-unpack";

DriverInstallTask::DriverInstallTask(QString packagePath, QString installRoot, QObject* parent)
    : QBaseTask(parent)
    , packagePath(std::move(packagePath))
    , installRoot(std::move(installRoot))
{
}

void DriverInstallTask::run()
{
    install([this] {
        if (!extractZip(packagePath, installRoot)) {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"unzip fail");
            return false;
        }
        return true;
    });
}

void DriverInstallTask::install(const std::function<bool()>& unpackZip)
{
    if (!QFileInfo::exists(packagePath)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"download drvpath not exist");
        emit signalFailed(UnpackFailed);
        return;
    }
    if (!prepareExtractDir()) {
        emit signalFailed(UnpackFailed);
        return;
    }

    const QString suffix = QFileInfo(packagePath).suffix().toLower();
    if (suffix == QLatin1String("zip")) {
        if (!unpackZip()) {
            emit signalFailed(UnpackFailed);
            return;
        }
        const QString installer = findInstaller();
        if (installer.isEmpty()) {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"check zip file fail");
            emit signalFailed(UnpackFailed);
            return;
        }
        runInstaller(installer);
    } else if (suffix == QLatin1String("exe")) {
        if (!extractExe(packagePath, installRoot)) {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"unpack exe fail");
            emit signalFailed(UnpackFailed);
            return;
        }
        const QString installer = findInstaller();
        if (installer.isEmpty()) {
            emit signalProgress(95);
            runInstaller(packagePath);
        } else {
            runInstaller(installer);
        }
    } else {
        emit signalFailed(UnpackFailed);
    }
}

bool DriverInstallTask::prepareExtractDir()
{
    const QString root = QDir::cleanPath(installRoot);
    const QString baseName = QFileInfo(packagePath).baseName();
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + baseName);
    // The folder is emptied below: it must be a folder of its own right inside the download folder.
    if (baseName.isEmpty() || QFileInfo(folder).path() != root || !UnpackPathGuard::isInside(root, folder)) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"invalid extract dest dir %s", wide(folder).c_str());
        return false;
    }
    installRoot = folder;
    extractDir = folder;

    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"extract dest dir is no folder %s", wide(folder).c_str());
        return false;
    }
    if (info.exists()) {
        // Only a folder this program unpacked into earlier is removed; anything else is the user's.
        if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(ExtractMarkerName))) {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                L"extract dest dir exists and is not ours %s", wide(folder).c_str());
            return false;
        }
        QDir(folder).removeRecursively();
    }
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"extract dest dir %s", wide(installRoot).c_str());
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"check content dir %s", wide(extractDir).c_str());
    return true;
}

bool DriverInstallTask::createExtractDir(const QString& folder)
{
    if (!FileInfoHelper::createDir(folder))
        return false;
    QFile marker(folder + QLatin1Char('/') + QLatin1String(ExtractMarkerName));
    return marker.open(QIODevice::WriteOnly);
}

bool DriverInstallTask::checkExtracted(const QString& folder)
{
    const QStringList removed = UnpackPathGuard::removeEscapingLinks(folder);
    for (const QString& path : removed) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"entry leads outside the folder %s", wide(path).c_str());
    }
    return removed.isEmpty();
}

bool DriverInstallTask::extractZip(const QString& archive, const QString& folder)
{
    if (!createExtractDir(folder)) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"cannot create folder %s", wide(folder).c_str());
        return false;
    }
    try {
        ZipExtractor extractor;
        extractor.extract(archive, slashesToBackslashes(folder));
    } catch (const ArchiveException& error) {
        const QString message = QString::fromLocal8Bit(error.what());
        qDebug() << message;
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, message.toStdWString());
        return false;
    }
    emit signalProgress(90);
    Tool::flattenSingleSubfolder(folder);
    return true;
}

bool DriverInstallTask::extractExe(const QString& package, const QString& folder)
{
    if (!createExtractDir(folder)) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"cannot create folder %s", wide(folder).c_str());
        return false;
    }
    const QString sevenZip = QCoreApplication::applicationDirPath() + QStringLiteral("/7z.exe");
    QProcess process;
    process.start(sevenZip, {QStringLiteral("x"), package, QStringLiteral("-o") + folder}, QIODevice::ReadWrite);
    process.closeWriteChannel(); // a question from 7-Zip ends instead of waiting for an answer
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, L"7z started, waiting up to %d ms", extractTimeoutMs);
    if (!process.waitForFinished(extractTimeoutMs)) {
        if (process.state() != QProcess::NotRunning) {
            Zorvik::logger::write(
                Zorvik::logger::Error, __FILE__, __LINE__, L"7z did not finish within %d ms", extractTimeoutMs);
            process.kill();
            process.waitForFinished(KillWaitMs);
        } else {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, process.errorString().toStdWString());
        }
    }
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"7z exit code: %d", process.exitCode());
    if (!checkExtracted(folder))
        return false;
    Tool::flattenSingleSubfolder(folder);
    return true;
}

QString DriverInstallTask::findInstaller()
{
    QFileInfoList entries = listEntries(extractDir);
    for (int i = 0; i < entries.size(); ++i) {
        const QFileInfo entry = entries.at(i);
        if (entry.isDir()) {
            // A link is not followed: one pointing back up would make the walk endless.
            if (!entry.isSymLink())
                entries.append(listEntries(entry.absoluteFilePath()));
            continue;
        }
        const QString path = entry.absoluteFilePath();
        if (entry.fileName() == SettingsFileName) {
            QFile::remove(path);
            QFile::copy(SettingsResource, path);
        }
        const QString baseName = entry.baseName().toLower();
        if (baseName.contains(QStringLiteral("打印机")) || baseName.contains(QStringLiteral("驱动天空"))
            || baseName.contains(QStringLiteral("dyjqd")))
            QFile::remove(path);
    }

    installerKind = KindDpinst;
    QString installer = findDpinst(entries);
    if (installer.isEmpty()) {
        installerKind = KindSetup;
        installer = findSetup(entries);
    } else {
        for (const QFileInfo& entry : qAsConst(entries)) {
            if (entry.fileName().toLower() == QLatin1String("setup.exe")) {
                Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"delete setup.exe");
                QFile::remove(entry.absoluteFilePath());
            }
        }
    }
    if (!installer.isEmpty()) {
        Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"copy to xml");
        QFile::copy(SettingsResource, QFileInfo(installer).absolutePath() + QLatin1Char('/') + SettingsFileName);
    }
    return installer;
}

QString DriverInstallTask::findByPatterns(const QFileInfoList& entries, const QStringList& patterns) const
{
    const bool is64Bit = SystemHelper::is64BitSystem();
    for (const QString& pattern : patterns) {
        if (!is64Bit && pattern.contains(QStringLiteral("64")))
            continue;
        for (const QFileInfo& entry : entries) {
            if (entry.baseName().toLower().contains(pattern) && entry.suffix().toLower() == QLatin1String("exe"))
                return entry.absoluteFilePath();
        }
    }
    return {};
}

QString DriverInstallTask::findDpinst(const QFileInfoList& entries)
{
    return findByPatterns(entries, {QStringLiteral("dpinst64"), QStringLiteral("dpinst32"), QStringLiteral("dpinst")});
}

QString DriverInstallTask::findSetup(const QFileInfoList& entries)
{
    return findByPatterns(entries, {QStringLiteral("setup64"), QStringLiteral("setup32"), QStringLiteral("setup")});
}

void DriverInstallTask::runInstaller(QString path)
{
    if (!QFileInfo::exists(path)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"install exe not exist");
        emit signalFailed(InstallerNotFound);
        return;
    }
    if (!mayRunElevated(path)) {
        emit signalFailed(InstallerStartFailed);
        return;
    }

    // Absolute: a relative path would be looked up on PATH or from the installer's own folder.
    const QString program = QFileInfo(path).absoluteFilePath();
    QProcess process;
    process.setWorkingDirectory(FileInfoHelper::getFileDir(program));
    const QStringList arguments = installerKind == KindDpinst ? QStringList {SilentSwitch} : QStringList();
    process.start(program, arguments, QIODevice::ReadWrite);
    const bool started = process.waitForStarted(InstallerStartTimeoutMs);
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"install driver process is start: %d", started);

    bool ended = true;
    if (started && !process.waitForFinished(installerTimeoutMs)) {
        ended = false;
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
            L"install driver process did not end within %d ms, stopped", installerTimeoutMs);
        process.kill();
        process.waitForFinished(KillWaitMs);
    }
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, L"install driver process is quit: %d", process.exitCode());

    if (!started) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, process.errorString().toStdWString());
        emit signalFailed(InstallerStartFailed);
        return;
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    if (!output.isEmpty()) {
        Zorvik::logger::write(
            Zorvik::logger::Info, __FILE__, __LINE__, L"install driver process ouput info: %s", wide(output).c_str());
    }
    if (!errors.isEmpty()) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"install driver process error: %s", wide(errors).c_str());
    }
    if (!ended) {
        // Stopped before it ended: not an installation that finished.
        emit signalFailed(InstallerStartFailed);
        return;
    }
    emit signalFinished();
}

bool DriverInstallTask::mayRunElevated(const QString& path)
{
    const WinSim::LONG trust = verifySignature(path);
    if (trust == 0) {
        Zorvik::logger::write(
            Zorvik::logger::Info, __FILE__, __LINE__, L"installer signature trusted: %s", wide(path).c_str());
        return true;
    }
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"installer not signed (%s): %s",
        wide(QString::number(quint32(trust), 16)).c_str(), wide(path).c_str());
    const bool run = askUnsigned(path);
    Zorvik::logger::write(run ? Zorvik::logger::Info : Zorvik::logger::Error, __FILE__, __LINE__,
        run ? L"unsigned installer allowed: %s" : L"unsigned installer refused: %s", wide(path).c_str());
    return run;
}

bool DriverInstallTask::askUnsigned(const QString& path)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&DriverInstallTask::signalConfirmUnsigned)))
        return AppConfig::getString(UnsignedPolicyKey).compare(UnsignedPolicyAllow, Qt::CaseInsensitive) == 0;

    std::unique_lock<std::mutex> lock(confirmMutex);
    confirmPending = true;
    confirmHasAnswer = false;
    lock.unlock();
    emit signalConfirmUnsigned(path);
    lock.lock();
    const bool answered = confirmAnswered.wait_for(
        lock, std::chrono::milliseconds(confirmTimeoutMs), [this] { return confirmHasAnswer; });
    confirmPending = false;
    if (!answered)
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"no answer on the unsigned installer");
    return answered && confirmAnswer;
}

void DriverInstallTask::onConfirmUnsigned(bool run)
{
    {
        std::lock_guard<std::mutex> lock(confirmMutex);
        if (!confirmPending)
            return;
        confirmHasAnswer = true;
        confirmAnswer = run;
    }
    confirmAnswered.notify_all();
}
