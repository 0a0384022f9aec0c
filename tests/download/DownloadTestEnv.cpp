#include "DownloadTestEnv.h"

#include "TestSupport.h"

#include "download/DownloadPacing.h"
#include "download/InstallFinshDialog.h"
#include "net/DownloadInfo.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "tasks/FailFlags.h"
#include "tasks/ThreadPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QWidget>

namespace {
// The pool that stop() stops again is the same singleton.
constexpr int kPoolThreads = 3;
// Room enough for the download folder's free-space checks (more than 500 MiB).
constexpr double kFreeBytes = 10.0 * 1024 * 1024 * 1024;
} // namespace

bool DownloadTestEnv::start(bool withServices)
{
    // Registered by name so that queued signal connections can carry values of these types.
    qRegisterMetaType<FailFlags>("FailFlags");
    qRegisterMetaType<DownloadInfo>("DownloadInfo");
    // A new machine replaces any earlier one; an invalid one fails start() before anything else is
    // set up.
    m_machine = std::make_unique<TestMachine>();
    if (!m_machine->isValid())
        return false;
    // The settings file is read on first use and sets the program's download folder then: read it now, so that
    // it cannot replace the folder a test sets.
    InitManager::instance();
    // The installers inside packages find the stand-in installer program there.
    qputenv("WINSIM_PROGRAMS", QFile::encodeName(TestSupport::binDir()));
    if (withServices) {
        // A failed service start ends start() with false before the pool is started.
        if (!m_services.start())
            return false;
        m_services.setConfigValue(QStringLiteral("drvskySite"), m_services.url(QStringLiteral("drvsky")) + "/");
        m_services.setConfigValue(QStringLiteral("dyjqdSite"), m_services.url(QStringLiteral("dyjqd")) + "/");
        m_services.setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000);
    }
    ThreadPool::instance()->start(kPoolThreads);
    // The watchdog looks only after the full wait bound, while the post-install rows step every
    // CheckStepMs (60 ms).
    DownloadPacing::setStallCheckMs(TestSupport::waitMs());
    DownloadPacing::setCheckStepMs(CheckStepMs);
    return true;
}

void DownloadTestEnv::stop()
{
    ThreadPool::instance()->stop();
    m_services.stop();
}

bool DownloadTestEnv::reset(const std::function<void(QJsonObject&)>& change)
{
    // Replacing the QTemporaryDir destroys the previous one, which removes the previous test's
    // folders with it.
    m_root = std::make_unique<QTemporaryDir>();
    if (!m_root->isValid())
        return false;
    QJsonObject machine = TestMachine::sample();
    QJsonObject system = machine.value(QStringLiteral("system")).toObject();
    // The free-space entry names the root's path, and the download folders are made beneath it.
    system.insert(QStringLiteral("freeSpace"),
        QJsonArray {QJsonObject {{QStringLiteral("path"), m_root->path()}, {QStringLiteral("bytes"), kFreeBytes}}});
    machine.insert(QStringLiteral("system"), system);
    // change runs last, so it can override the free-space entry set above.
    if (change)
        change(machine);
    // The journal is cleared only once the machine has been written.
    if (!m_machine->write(machine) || !m_machine->clearJournal())
        return false;
    m_downloadDir = newFolder(QStringLiteral("downloads"));
    PathSettings::instance()->setDownloadDir(m_downloadDir);
    // An empty filehost address means the services were not started, so there are no faults to
    // clear and the reset succeeds.
    return !m_services.url(QStringLiteral("filehost")).isEmpty() ? m_services.clearFaults() : true;
}

QString DownloadTestEnv::newFolder(const QString& name)
{
    // The counter never resets during the test program, so names never repeat: e.g. downloads-1,
    // again-2, then downloads-3 after the next reset.
    const QString folder = m_root->filePath(QStringLiteral("%1-%2").arg(name).arg(++m_folders));
    QDir().mkpath(folder);
    return folder;
}

// absolutePath() of the CA file gives <state>/tls; the appended .. climbs to <state>, which
// cleanPath resolves.
QString DownloadTestEnv::servicesStateDir() const
{
    // The CA lies in <state>/tls.
    return QDir::cleanPath(QFileInfo(m_services.caFile()).absolutePath() + QStringLiteral("/.."));
}

QByteArray DownloadTestEnv::servedPackage(const QString& relativePath) const
{
    return TestSupport::readFile(servicesStateDir() + QLatin1Char('/') + relativePath);
}

QVector<QJsonObject> DownloadTestEnv::journal(const QString& kind, const QJsonObject& fields) const
{
    QVector<QJsonObject> found;
    for (const QJsonObject& entry : m_machine->journal(kind)) {
        bool matches = true;
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            // Every key of fields must equal the entry's value; a key the entry lacks reads as
            // undefined and fails. An empty fields matches every entry of the kind.
            if (entry.value(it.key()) != it.value())
                matches = false;
        }
        if (matches)
            found.append(entry);
    }
    return found;
}

QString DownloadTestEnv::saveShot(QWidget* widget, const QString& name)
{
    // The environment variable wins; otherwise shots go to ../artifacts/<program file name> beside
    // the binary's folder.
    QString folder = qEnvironmentVariable("TEVRANO_SHOT_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts/")
            + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }
    // A null widget or a folder that cannot be made gives an empty path, as does a failed save
    // below.
    if (!widget || !QDir().mkpath(folder))
        return QString();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? QDir::cleanPath(path) : QString();
}

QList<int> undecidedChecks(const InstallFinshDialog& checks)
{
    QList<int> rows;
    // Only the state text wait counts as undecided; an empty result means every row has its
    // verdict.
    for (int row = 1; row <= 6; ++row) {
        if (checks.rowState(row) == QLatin1String("wait"))
            rows << row;
    }
    return rows;
}
