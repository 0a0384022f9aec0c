/*
 * Unpacks a downloaded driver package into a folder of its own inside the install root, finds the
 * installer it holds and runs it. Progress and results go out through signalProgress, signalFailed
 * and signalFinished. run() hands install() only the zip step, so a subclass can replace the
 * unpacking and keep the rest. The rest is the package check, preparing the folder, unpacking,
 * flattening with a fresh link check, the installer search and the run. The folder is emptied only
 * when a marker, or an emptying that was cut short, shows this program unpacked there; any other
 * existing folder is taken only while it is empty. Before an installer without a trusted signature
 * runs, the task asks through signalConfirmUnsigned and waits on a condition variable that
 * onConfirmUnsigned() signals. When nothing receives that signal, a configured policy decides
 * instead.
 */
#include "install/DriverInstallTask.h"

#include "core/AppConfig.h"
#include "core/FileSignature.h"
#include "FileInfoHelper.h"
#include "install/ProgramRunner.h"
#include "install/TreeRemoval.h"
#include "install/UnpackPathGuard.h"
#include "log/ZorvikLogger.h"
#include "platform/SystemHelper.h"
#include "system/Tool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMetaMethod>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
// Copied from the resources over every DPInst.xml in the package and beside the chosen installer.
const QString SettingsResource = QStringLiteral(":/DPInst.xml");
const QString SettingsFileName = QStringLiteral("DPInst.xml");
// Passed only to a DPInst installer, that is when installerKind is KindDpinst. A setup program
// gets no arguments.
const QString SilentSwitch = QStringLiteral("/SW");
// Read only when nothing is connected to signalConfirmUnsigned. The value "allow", in any letter
// case, lets an unsigned installer run; any other value refuses it.
const QString UnsignedPolicyKey = QStringLiteral("unsignedInstallerPolicy");
const QString UnsignedPolicyAllow = QStringLiteral("allow");
constexpr int KindDpinst = 1;
constexpr int KindSetup = 2;

// The logger formats %s from wide strings.
std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

QFileInfoList listEntries(const QString& folder)
{
    // Sorted by name: the search picks the first match, so its order must not depend on the file system.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

DriverInstallTask::DriverInstallTask(QString packagePath, QString installRoot, QObject* parent)
    : QBaseTask(parent)
    , packagePath(std::move(packagePath))
    , installRoot(std::move(installRoot))
{
}

void DriverInstallTask::run()
{
    install([this] {
        // installRoot is read when this lambda runs, which is after prepareExtractDir() has
        // replaced it with the package's own folder. The zip therefore lands in that folder.
        if (!extractZip(packagePath, installRoot)) {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"unzip fail");
            return false;
        }
        return true;
    });
}

void DriverInstallTask::install(const std::function<bool()>& unpackZip)
{
    // The checks come in this order so that nothing in the install root is touched for a missing
    // package or after a stop.
    if (!QFileInfo::exists(packagePath)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"download drvpath not exist");
        emit signalFailed(UnpackFailed);
        return;
    }
    if (isStopRequested() || !prepareExtractDir()) {
        emit signalFailed(UnpackFailed);
        return;
    }

    // The branch is chosen by the lower-cased suffix, so "Driver.ZIP" takes the zip branch. A
    // package with any other suffix fails without being unpacked.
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
        // An exe with no installer inside is taken to be the installer itself. It is run as it is,
        // after progress goes to 95.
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
    // Example: root "C:/drv/" is cleaned to "C:/drv". Package "hp.v2.zip" gives baseName "hp", the
    // part before the first dot, and so folder "C:/drv/hp". A package named ".zip" has an empty
    // baseName and is refused.
    const QString root = QDir::cleanPath(installRoot);
    const QString baseName = QFileInfo(packagePath).baseName();
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + baseName);
    // The folder is emptied below: it must be a folder of its own right inside the download folder.
    if (baseName.isEmpty() || QFileInfo(folder).path() != root || !UnpackPathGuard::isInside(root, folder)) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"invalid extract dest dir %s", wide(folder).c_str());
        return false;
    }
    // From here both name the package's folder. The unpack steps write into installRoot, and
    // findInstaller() walks extractDir.
    installRoot = folder;
    extractDir = folder;

    // What a run that ended while emptying the folder set aside goes first: it never piles up.
    TreeRemoval::removeLeftAside(root, baseName, PackageUnpacker::MarkerName);
    const QFileInfo info(folder);
    // A link or a file in the folder's place is refused, rather than removed or unpacked through.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"extract dest dir is no folder %s", wide(folder).c_str());
        return false;
    }
    if (info.exists()) {
        // Only a folder this program unpacked into earlier is emptied; anything else is the user's.
        // Looked at, not followed: a link a package left in its place (as earlier builds let one) still marks it.
        // A run that ended while emptying it left it marked as being emptied.
        const QFileInfo marker(folder + QLatin1Char('/') + QLatin1String(PackageUnpacker::MarkerName));
        if (!(marker.isSymLink() || (marker.exists() && !marker.isDir())) && !TreeRemoval::beingEmptied(folder)) {
            // Another's folder is taken only while it holds nothing, by its removal alone, which fails when a name
            // has come meanwhile: never by an emptying, which would take that name.
            const int error = TreeRemoval::removeEmpty(root, baseName);
            // ENOTEMPTY or EEXIST means the folder holds something, so it is left to its owner and
            // the install fails.
            if (error == ENOTEMPTY || error == EEXIST) {
                Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                    L"extract dest dir exists and is not ours %s", wide(folder).c_str());
                return false;
            }
            // ENOENT means the folder was already gone, which leaves the name as free as a removal
            // would.
            if (error != 0 && error != ENOENT) {
                Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                    L"extract dest dir cannot be emptied %s: %s", wide(folder).c_str(),
                    wide(QString::fromLocal8Bit(strerror(error))).c_str());
                return false;
            }
        } else {
            // Not QDir::removeRecursively: its retry on a read-only name makes writable what a link there leads to.
            // The marker goes last: a folder that cannot be emptied, or whose emptying is stopped, stays ours.
            const TreeRemoval::Removal removal = TreeRemoval::removeTree(
                root, baseName, PackageUnpacker::MarkerName, [this] { return isStopRequested(); });
            // A stop is logged apart from a failure so the log tells which one happened. In both
            // cases nothing is unpacked.
            if (removal.stopped) {
                Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                    L"stopped while emptying extract dest dir %s", wide(folder).c_str());
                return false;
            }
            if (!removal.gone()) {
                Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                    L"extract dest dir cannot be emptied %s: %s", wide(folder).c_str(),
                    wide(removal.errorString()).c_str());
                return false;
            }
        }
    }
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"extract dest dir %s", wide(installRoot).c_str());
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"check content dir %s", wide(extractDir).c_str());
    return true;
}

bool DriverInstallTask::unpack(PackageUnpacker::Method method, const QString& package, const QString& folder,
    const QString& archiver, bool* mayHoldLinks)
{
    // Each call makes a fresh unpacker and gives it the task's stop check, so a stop request ends
    // its work. sevenZipProgram is passed only when it is set, so an empty one leaves the
    // unpacker's own setting untouched.
    PackageUnpacker unpacker([this] { return isStopRequested(); });
    unpacker.setProgramTimeout(extractTimeoutMs);
    unpacker.setArchiverProgram(archiver);
    if (!sevenZipProgram.isEmpty())
        unpacker.setSevenZipProgram(sevenZipProgram);
    const PackageUnpacker::Result result = unpacker.unpack(method, package, folder);
    // This is written on failure too, but the callers read it only after a success.
    if (mayHoldLinks)
        *mayHoldLinks = result.mayHoldLinks;
    if (result.ok)
        return true;
    qDebug() << result.error;
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, result.error.toStdWString());
    return false;
}

bool DriverInstallTask::extractZip(const QString& archive, const QString& folder)
{
    bool mayHoldLinks = true;
    if (!unpack(PackageUnpacker::ZipLibrary, archive, folder, QString(), &mayHoldLinks))
        return false;
    // Progress goes to 90 only for a zip, once it is unpacked and before the flattening.
    emit signalProgress(90);
    return flattenAndSweep(folder, mayHoldLinks);
}

bool DriverInstallTask::extractExe(const QString& package, const QString& folder)
{
    bool mayHoldLinks = true;
    if (!unpack(PackageUnpacker::SevenZipProgram, package, folder, QString(), &mayHoldLinks))
        return false;
    return flattenAndSweep(folder, mayHoldLinks);
}

bool DriverInstallTask::flattenAndSweep(const QString& folder, bool mayHoldLinks)
{
    // Links judged where they were unpacked may lead out once lifted: a stop now keeps the tree as judged.
    if (isStopRequested()) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"stopped before the package was flattened");
        return false;
    }
    // Its own verdict is not looked at: the search that follows takes the tree as it is.
    bool changed = false;
    Tool::flattenSingleSubfolder(folder, &changed);
    // When nothing was lifted, the tree, its marker and its links are still as the unpacker judged
    // them, so no further check is needed.
    if (!changed)
        return true;
    // What was lifted may have taken the marker's place.
    QString markerError;
    // The marker is claimed again so that a later run still finds the folder marked as this
    // program's. If that fails, the install fails.
    if (!PackageUnpacker::claimMarker(folder, &markerError)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, markerError.toStdWString());
        return false;
    }
    // The unpacker reported that the tree cannot hold a link, so there is nothing to judge again.
    if (!mayHoldLinks)
        return true;
    // A link judged where it was made may lead out from one level higher up: the tree that stays is judged
    // again.
    const UnpackPathGuard::LinkSweep links
        = UnpackPathGuard::removeEscapingLinks(folder, [this] { return isStopRequested(); });
    if (links.clean())
        return true;
    const QString error = links.errorString(QStringLiteral("entry leads outside the folder: "));
    qDebug() << error;
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, error.toStdWString());
    return false;
}

QString DriverInstallTask::findInstaller()
{
    // The list grows while it is read: each folder's entries are appended behind it. The walk
    // therefore goes level by level, in name order within each folder, and it needs an index loop
    // because the list changes under it.
    QFileInfoList entries = listEntries(extractDir);
    for (int i = 0; i < entries.size(); ++i) {
        const QFileInfo entry = entries.at(i);
        if (entry.isDir()) {
            // A link is not followed: one pointing back up would make the walk endless.
            if (!entry.isSymLink())
                entries.append(listEntries(entry.absoluteFilePath()));
            continue;
        }
        // Names are looked at without copies: a package may hold tens of thousands of files.
        const QString name = entry.fileName();
        // Every DPInst.xml found is replaced with the resource copy. It is removed first because
        // QFile::copy does not overwrite an existing file.
        if (name == SettingsFileName) {
            const QString path = entry.absoluteFilePath();
            QFile::remove(path);
            QFile::copy(SettingsResource, path);
        }
        // The base name is the part before the first dot. For a name without a dot, indexOf gives
        // -1, and leftRef(-1) keeps the whole name.
        const QStringRef baseName = name.leftRef(name.indexOf(QLatin1Char('.')));
        // A file whose base name holds any of the three listed words, in any letter case, is
        // deleted.
        if (baseName.contains(QStringLiteral("打印机"), Qt::CaseInsensitive)
            || baseName.contains(QStringLiteral("驱动天空"), Qt::CaseInsensitive)
            || baseName.contains(QLatin1String("dyjqd"), Qt::CaseInsensitive))
            QFile::remove(entry.absoluteFilePath());
    }

    // installerKind is set before each search so that it names the kind that was looked for last.
    // When neither kind is found it stays KindSetup.
    installerKind = KindDpinst;
    QString installer = findDpinst(entries);
    if (installer.isEmpty()) {
        installerKind = KindSetup;
        installer = findSetup(entries);
    } else {
        // Once a DPInst is found, every setup.exe in the tree is deleted, at whatever level it
        // lies.
        for (const QFileInfo& entry : qAsConst(entries)) {
            if (entry.fileName().compare(QLatin1String("setup.exe"), Qt::CaseInsensitive) == 0) {
                Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"delete setup.exe");
                QFile::remove(entry.absoluteFilePath());
            }
        }
    }
    if (!installer.isEmpty()) {
        Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"copy to xml");
        // If the walk already replaced a DPInst.xml beside the installer, that copy stays, since
        // QFile::copy does not overwrite it.
        QFile::copy(SettingsResource, QFileInfo(installer).absolutePath() + QLatin1Char('/') + SettingsFileName);
    }
    return installer;
}

QString DriverInstallTask::findByPatterns(const QFileInfoList& entries, const QStringList& patterns) const
{
    // Only executables can match; their lower-case base names are made once for all patterns.
    QVector<QPair<int, QString>> executables;
    for (int i = 0; i < entries.size(); ++i) {
        const QString name = entries.at(i).fileName();
        if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            executables.append({i, name.left(name.indexOf(QLatin1Char('.'))).toLower()});
    }
    const bool is64Bit = SystemHelper::is64BitSystem();
    // Pattern order wins over file order. With "dpinst32.exe" listed before "dpinst64.exe", a
    // 64-bit system still picks dpinst64; within one pattern, the walk order decides. On a 32-bit
    // system every pattern holding "64" is skipped.
    for (const QString& pattern : patterns) {
        if (!is64Bit && pattern.contains(QStringLiteral("64")))
            continue;
        for (const auto& executable : qAsConst(executables)) {
            if (executable.second.contains(pattern))
                return entries.at(executable.first).absoluteFilePath();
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
    // A missing installer fails as InstallerNotFound. A stop, a refused unsigned installer or a
    // run that does not finish fails as InstallerStartFailed.
    if (!QFileInfo::exists(path)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"install exe not exist");
        emit signalFailed(InstallerNotFound);
        return;
    }
    if (isStopRequested() || !mayRunElevated(path)) {
        emit signalFailed(InstallerStartFailed);
        return;
    }

    // Absolute: a relative path would be looked up on PATH or from the installer's own folder.
    const QString program = QFileInfo(path).absoluteFilePath();
    ProgramRunner runner([this] { return isStopRequested(); });
    // The installer runs from its own folder, the same folder that receives the DPInst.xml copy.
    runner.setWorkingDirectory(FileInfoHelper::getFileDir(program));
    const QStringList arguments = installerKind == KindDpinst ? QStringList {SilentSwitch} : QStringList();
    const bool started = runner.start(program, arguments, InstallerStartTimeoutMs);
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"install driver process is start: %d", started);

    // When the start failed, outcome() gives the reason without waiting. Otherwise the wait lasts
    // up to installerTimeoutMs and can end early on a stop request.
    const ProgramRunner::Outcome outcome = started ? runner.waitForFinished(installerTimeoutMs) : runner.outcome();
    if (outcome == ProgramRunner::TimedOut) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
            L"install driver process did not end within %d ms, stopped", installerTimeoutMs);
    } else if (outcome == ProgramRunner::Stopped) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"install driver process stopped on request");
    }
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, L"install driver process is quit: %d", runner.exitCode());

    if (!started) {
        // A stop is no error of the program, so the runner's error text is logged only for other
        // start failures.
        if (outcome != ProgramRunner::Stopped)
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, runner.errorString().toStdWString());
        emit signalFailed(InstallerStartFailed);
        return;
    }
    // Output is read even after a timeout or a stop, so whatever the installer wrote before that
    // still reaches the log.
    const QString output = QString::fromUtf8(runner.readAllStandardOutput());
    const QString errors = QString::fromUtf8(runner.readAllStandardError());
    if (!output.isEmpty()) {
        Zorvik::logger::write(
            Zorvik::logger::Info, __FILE__, __LINE__, L"install driver process ouput info: %s", wide(output).c_str());
    }
    if (!errors.isEmpty()) {
        Zorvik::logger::write(
            Zorvik::logger::Error, __FILE__, __LINE__, L"install driver process error: %s", wide(errors).c_str());
    }
    if (outcome != ProgramRunner::Finished) {
        // Ended before it finished: not an installation that finished.
        emit signalFailed(InstallerStartFailed);
        return;
    }
    // The exit code is only logged: any installer run that reaches Finished counts as finished.
    emit signalFinished();
}

bool DriverInstallTask::mayRunElevated(const QString& path)
{
    // A status of 0 is taken as a trusted signature. Any other value is logged in hex, and a
    // negative one shows as its 32-bit pattern, so -1 appears as ffffffff; the user or the policy
    // then decides.
    const long trust = fileSignatureStatus(path);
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
    // With no receiver for the question there is nobody to ask, so the configured policy answers
    // at once.
    if (!isSignalConnected(QMetaMethod::fromSignal(&DriverInstallTask::signalConfirmUnsigned)))
        return AppConfig::getString(UnsignedPolicyKey).compare(UnsignedPolicyAllow, Qt::CaseInsensitive) == 0;

    // The state is reset under the lock, and the lock is released before the signal goes out. A
    // receiver connected directly calls onConfirmUnsigned() on this thread, and that call would
    // block on a held lock.
    std::unique_lock<std::mutex> lock(confirmMutex);
    confirmPending = true;
    confirmHasAnswer = false;
    lock.unlock();
    emit signalConfirmUnsigned(path);
    lock.lock();
    // In slices, so that a stop request ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(confirmTimeoutMs);
    // The wait ends on an answer, a stop or the deadline set by confirmTimeoutMs. Each slice lasts
    // at most WaitSliceMs, so a stop is noticed within one slice.
    while (!confirmHasAnswer && !isStopRequested() && std::chrono::steady_clock::now() < deadline) {
        const auto slice = std::min<std::chrono::steady_clock::time_point>(
            deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitSliceMs));
        confirmAnswered.wait_until(lock, slice, [this] { return confirmHasAnswer; });
    }
    const bool answered = confirmHasAnswer;
    // Cleared under the lock, so onConfirmUnsigned() ignores an answer that arrives after the wait
    // and it cannot carry over into the next question.
    confirmPending = false;
    if (!answered) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
            isStopRequested() ? L"stopped while asking about the unsigned installer"
                              : L"no answer on the unsigned installer");
    }
    // No answer counts as a refusal.
    return answered && confirmAnswer;
}

void DriverInstallTask::onConfirmUnsigned(bool run)
{
    {
        std::lock_guard<std::mutex> lock(confirmMutex);
        // An answer that comes when no question is pending is dropped.
        if (!confirmPending)
            return;
        confirmHasAnswer = true;
        confirmAnswer = run;
    }
    // The waiter is notified after the lock is released, so it can take the lock as soon as it
    // wakes.
    confirmAnswered.notify_all();
}
