#pragma once

#include "TestMachine.h"
#include "TestServices.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <memory>

class InstallFinshDialog;
class QWidget;

// The post-install check rows (1 to 6) still waiting for their check. The checks run side by side, so the last
// row is not always the last decided: a test reads the rows once none waits.
QList<int> undecidedChecks(const InstallFinshDialog& checks);

// What the download dialog tests share: a simulated machine (the sample machine, renewed for every test),
// optionally the stand-in services with the test CA, the task pool, the stand-in programs found from the test's
// folder, and a download folder whose volume has room. The post-install checks step on quickly; the download
// dialog's stall watchdog looks only after the wait bound, so that a loaded machine never trips it: a test of the
// watchdog shortens its period (DownloadPacing) for the dialogs it opens.
class DownloadTestEnv
{
public:
    static constexpr int CheckStepMs = 60;

    // Once per test program.
    bool start(bool withServices);
    void stop();
    // Before every test: a fresh sample machine (changed by change, when given), an empty journal, a new download
    // folder set as the program's download folder, and no service faults.
    bool reset(const std::function<void(QJsonObject&)>& change = nullptr);

    TestMachine& machine() { return *m_machine; }
    TestServices& services() { return m_services; }
    QString downloadDir() const { return m_downloadDir; }
    // A further new folder (for a second download in one test).
    QString newFolder(const QString& name);

    // The stand-in services' state folder (their packages and site files).
    QString servicesStateDir() const;
    QByteArray servedPackage(const QString& relativePath) const;

    // Journal entries of one kind whose fields include all of fields.
    QVector<QJsonObject> journal(const QString& kind, const QJsonObject& fields = QJsonObject()) const;

    // Saves a picture of the widget as "<name>.png" in the test's output folder (TEVRANO_SHOT_DIR, else
    // tests/artifacts/<test program> in the build tree); returns the path, empty when it failed.
    static QString saveShot(QWidget* widget, const QString& name);

private:
    std::unique_ptr<TestMachine> m_machine;
    TestServices m_services;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_downloadDir;
    int m_folders = 0;
};
