#pragma once

#include "install/PackageUnpacker.h"
#include "tasks/QBaseTask.h"

#include <QFileInfoList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

// Unpacks a downloaded driver package (zip through the extractor, executable through the 7-Zip
// program) into a folder of its own under installRoot, prepares what it found and runs the
// package's driver installer silently, or else its setup program, or else the package itself.
// Runs on a ThreadPool worker and holds it for the whole installation.
class DriverInstallTask : public QBaseTask
{
    Q_OBJECT

public:
    static constexpr int InstallerStartTimeoutMs = 30000;
    // Generous bounds instead of the 30 s that cut large packages off mid-extraction and the
    // endless wait that held a worker for ever behind an installer that never ends.
    static constexpr int DefaultExtractTimeoutMs = PackageUnpacker::DefaultProgramTimeoutMs;
    static constexpr int DefaultInstallerTimeoutMs = 60 * 60 * 1000;
    static constexpr int DefaultConfirmTimeoutMs = 30 * 60 * 1000;

    DriverInstallTask(QString packagePath, QString installRoot, QObject* parent = nullptr);

    // Every wait (7-Zip, the user's answer, the installer) ends soon after requestStop(); a stopped
    // run reports the failure of the step it was in, and a running installer is ended.
    void run() override;

    void setExtractTimeout(int ms) { extractTimeoutMs = ms; }
    void setInstallerTimeout(int ms) { installerTimeoutMs = ms; }
    void setConfirmTimeout(int ms) { confirmTimeoutMs = ms; }
    // The 7-Zip program; by default the one beside this program.
    void setSevenZipProgram(const QString& path) { sevenZipProgram = path; }

public slots:
    // The user's answer to signalConfirmUnsigned; may be called from any thread.
    void onConfirmUnsigned(bool run);

signals:
    // An installer without a trusted signature is about to run elevated: the page asks the user
    // and answers through onConfirmUnsigned. Without a receiver the configured policy decides.
    void signalConfirmUnsigned(const QString& path);

protected:
    // The package road with the given zip unpacking step (false when it failed).
    void install(const std::function<bool()>& unpackZip);

    bool prepareExtractDir();
    bool extractZip(const QString& archive, const QString& folder);
    bool extractExe(const QString& package, const QString& folder);
    QString findInstaller();
    QString findDpinst(const QFileInfoList& entries);
    QString findSetup(const QFileInfoList& entries);
    void runInstaller(QString path);

    // Every unpacking goes through here; logs what went wrong and returns whether it worked. mayHoldLinks, when
    // given, tells whether what was unpacked may hold links.
    bool unpack(PackageUnpacker::Method method, const QString& package, const QString& folder,
        const QString& archiver = QString(), bool* mayHoldLinks = nullptr);

    QString packagePath;
    QString installRoot;
    QString extractDir;
    int installerKind = 0;

private:
    // Lifts a lone subfolder's entries up into the folder; false when a link then led out (removed) or could not
    // be judged. A tree without links is not walked again.
    bool flattenAndSweep(const QString& folder, bool mayHoldLinks);
    QString findByPatterns(const QFileInfoList& entries, const QStringList& patterns) const;
    bool mayRunElevated(const QString& path);
    bool askUnsigned(const QString& path);

    int extractTimeoutMs = DefaultExtractTimeoutMs;
    int installerTimeoutMs = DefaultInstallerTimeoutMs;
    int confirmTimeoutMs = DefaultConfirmTimeoutMs;
    QString sevenZipProgram;

    std::mutex confirmMutex;
    std::condition_variable confirmAnswered;
    bool confirmPending = false;
    bool confirmHasAnswer = false;
    bool confirmAnswer = false;
};
