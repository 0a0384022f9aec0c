#include "install/ArchiveAssociations.h"
#include "install/DriverInstallByParrockTask.h"
#include "install/PackageUnpacker.h"
#include "Journal.h"
#include "LinkCheck.h"
#include "Machine.h"
#include "PackageBuilder.h"
#include "RegistrySettings.h"
#include "settings/InitManager.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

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

    void archiverOutputIsHeldToTheUnpackRules_data()
    {
        QTest::addColumn<bool>("fits"); // the free space of the download folder
        QTest::addColumn<QByteArray>("links"); // what else the archiver leaves, as lines of its script
        QTest::addColumn<QString>("error"); // empty: unpacked
        QTest::newRow("links inside only") << true << QByteArray() << QString();
        QTest::newRow("link leading out") << true << QByteArray("ln -s ../.. \"$out/a/up\"\n")
                                          << QStringLiteral("entry leads outside the folder: {folder}/a/up");
        // Names in GBK, as the maker's program leaves them from Chinese packages: 上 and 驱动.
        QTest::newRow("link with a GBK name leading out")
            << true << QByteArray("ln -s .. \"$out/a/$(printf '\\311\\317')\"\n")
            << QStringLiteral("entry leads outside the folder: {folder}/a/上");
        QTest::newRow("link leading out in a folder with a GBK name")
            << true
            << QByteArray("gbk=\"$out/$(printf '\\307\\375\\266\\257')\"\n"
                          "mkdir \"$gbk\" && ln -s / \"$gbk/up\" && ln -s ../a/driver.cab \"$gbk/cab\"\n")
            << QStringLiteral("entry leads outside the folder: {folder}/驱动/up");
        QTest::newRow("does not fit") << false << QByteArray() << QStringLiteral("not enough space");
    }

    void archiverOutputIsHeldToTheUnpackRules()
    {
        QFETCH(bool, fits);
        QFETCH(QByteArray, links);
        QFETCH(QString, error);
        // A folder name with a placeholder in it is named as it is.
        const QString downloads = dir->filePath(QStringLiteral("downloads %2"));
        const QString package = downloads + QStringLiteral("/pkg.zip");
        const QString folder = downloads + QStringLiteral("/pkg");
        error.replace(QStringLiteral("{folder}"), folder);
        QVERIFY(QDir().mkpath(downloads));
        const QByteArray cab(100000, 'c');
        QVERIFY(PackageBuilder::writeZip(package, {PackageBuilder::file(QStringLiteral("a/driver.cab"), cab)}));
        QVERIFY(WinSim::Machine::modify([&](QJsonObject& root) {
            root.insert(QStringLiteral("system"),
                QJsonObject {{QStringLiteral("freeSpace"),
                    QJsonArray {QJsonObject {{QStringLiteral("path"), downloads},
                        {QStringLiteral("bytes"), double(fits ? cab.size() * 10 : cab.size() - 1)}}}}});
            return true;
        }));
        // The archiver's stand-in: a script that unpacks beside the package, as the maker's program
        // does, and leaves links there.
        const QString archiver = dir->filePath(QStringLiteral("archiver.sh"));
        const QByteArray script = "#!/bin/sh\npackage=\"${1#*;}\"\nout=\"${package%.*}\"\n"
                                  "mkdir -p \"$out/a\" && echo cab > \"$out/a/driver.cab\"\n"
                                  "ln -s driver.cab \"$out/a/alias.cab\"\n"
            + links;
        QVERIFY(TestSupport::writeFile(archiver, script));
        QVERIFY(QFile::setPermissions(archiver, QFile::permissions(archiver) | QFile::ExeOwner));

        PackageUnpacker unpacker;
        unpacker.setArchiverProgram(archiver);
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::ArchiverProgram, package, folder);
        QCOMPARE(result.declaredSize, quint64(cab.size()));
        QCOMPARE(result.ok, error.isEmpty());
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        if (!fits) {
            QVERIFY2(result.error.startsWith(QStringLiteral("not enough space in %1: ").arg(downloads)),
                qPrintable(result.error));
            // Refused before the folder was made or the archiver started.
            QVERIFY(!QFileInfo::exists(folder));
            return;
        }
        QVERIFY(QFileInfo(folder + QStringLiteral("/a/alias.cab")).isSymLink());
        // Where what is left leads, as the kernel resolves it.
        QCOMPARE(LinkCheck::leadingOut(folder), QStringList());
        QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(PackageUnpacker::MarkerName)));
    }

    void archiverFolderReplacedByALinkIsNotWalked()
    {
        // An archiver that leaves a link in place of its folder: what the link leads to is not the package's,
        // and nothing there is judged or removed.
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        const QString elsewhere = dir->filePath(QStringLiteral("elsewhere"));
        const QString package = downloads + QStringLiteral("/pkg.zip");
        const QString folder = downloads + QStringLiteral("/pkg");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(QFile::link(QStringLiteral(".."), elsewhere + QStringLiteral("/up")));
        QVERIFY(PackageBuilder::writeZip(package, {PackageBuilder::file(QStringLiteral("a/driver.cab"))}));
        const QString archiver = dir->filePath(QStringLiteral("archiver.sh"));
        QVERIFY(TestSupport::writeFile(archiver,
            "#!/bin/sh\npackage=\"${1#*;}\"\nout=\"${package%.*}\"\nrm -rf \"$out\" && ln -s '"
                + QFile::encodeName(elsewhere) + "' \"$out\"\n"));
        QVERIFY(QFile::setPermissions(archiver, QFile::permissions(archiver) | QFile::ExeOwner));

        PackageUnpacker unpacker;
        unpacker.setArchiverProgram(archiver);
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::ArchiverProgram, package, folder);
        QVERIFY(!result.ok);
        QVERIFY2(
            result.error.startsWith(QStringLiteral("cannot read folder %1: ").arg(folder)), qPrintable(result.error));
        QVERIFY(QFileInfo(elsewhere + QStringLiteral("/up")).isSymLink());
    }

    void cleanup()
    {
        // Names left as raw GBK are beyond Qt's removal of the temporary folder.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(dir->path()).toStdString(), ignored);
    }

private:
    QScopedPointer<QTemporaryDir> home;
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestArchiver)
#include "tst_archiver.moc"
