#include "install/ArchiveAssociations.h"
#include "install/DriverInstallByParrockTask.h"
#include "Journal.h"
#include "Machine.h"
#include "PackageBuilder.h"
#include "RegistrySettings.h"
#include "settings/InitManager.h"
#include "TestSupport.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// What the main program offers the maker's archiver: the archive associations and the
// installation variant that unpacks with it.
class TestArchiver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FailFlags>("FailFlags");
        // The settings file and download folder of the program stay in this test's home.
        home.reset(new QTemporaryDir);
        qputenv("HOME", home->path().toUtf8());
        qputenv("XDG_DATA_HOME", home->filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home->filePath(QStringLiteral("config")).toUtf8());
    }

    void init()
    {
        dir.reset(new QTemporaryDir);
        qputenv("WINSIM_MACHINE", dir->filePath(QStringLiteral("machine.json")).toUtf8());
        QVERIFY(WinSim::Machine::write(QJsonObject()));
        WinSim::Journal::clear();
    }

    void registersThirteenArchiveTypes()
    {
        registerArchiveAssociations();

        QString archiver = InitManager::instance()->archiverExePath();
        archiver.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const WinSim::RegistrySettings progId(QStringLiteral("HKEY_CLASSES_ROOT\\File7z\\"));
        QCOMPARE(progId.value(QStringLiteral("shell/open/command/.")).toString(),
            QLatin1Char('"') + archiver + QStringLiteral("\" \"-e -o ;%1\""));
        QCOMPARE(progId.value(QStringLiteral("DefaultIcon/.")).toString(), archiver);
        const QStringList extensions {
            "zip", "rar", "7z", "bz2", "gz", "lzh", "iso", "deb", "rpm", "tar", "dmg", "wim", "001"};
        for (const QString& extension : extensions) {
            const WinSim::RegistrySettings key(QStringLiteral("HKEY_CLASSES_ROOT\\.%1\\").arg(extension));
            QCOMPARE(key.value(QStringLiteral(".")).toString(), QStringLiteral("File7z"));
        }
        QCOMPARE(WinSim::Journal::entries(QStringLiteral("shell.notify")).size(), extensions.size());
        QVERIFY(WinSim::Journal::entries(QStringLiteral("shell.execute")).isEmpty());
    }

    void archiverVariantSearchesTheExtractFolder()
    {
        // Without the archiver program nothing is unpacked, so no installer is found.
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(PackageBuilder::writeZip(package, {PackageBuilder::installer(QStringLiteral("a/Setup.exe"))}));
        DriverInstallByParrockTask task(package, downloads);
        QSignalSpy failed(&task, &QBaseTask::signalFailed);
        QSignalSpy progress(&task, &QBaseTask::signalProgress);
        task.run();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).value<FailFlags>(), UnpackFailed);
        QCOMPARE(progress.count(), 0);
        QVERIFY(QFileInfo::exists(package));
    }

private:
    QScopedPointer<QTemporaryDir> home;
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestArchiver)
#include "tst_archiver.moc"
