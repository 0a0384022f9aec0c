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
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// What the main program offers the maker's archiver: the archive associations, the installation
// variant that unpacks with it, and how what the unpack programs leave is held to the unpack rules.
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
        // In the marker's place a folder holding a link to the package's folder: taken away, never followed.
        QTest::newRow("folder of the marker's name")
            << true
            << QByteArray("rm -f \"$out/.tevrano-unpack\" && mkdir -p \"$out/.tevrano-unpack/in\" && "
                          "ln -s ../../a \"$out/.tevrano-unpack/in/a\"\n")
            << QString();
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
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/a/driver.cab")));
        struct stat info;
        const QByteArray marker
            = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(PackageUnpacker::MarkerName));
        QVERIFY2(lstat(marker.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0,
            "the marker is an empty file of the program's own");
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
        // Nor is it marked as the program's own, for a later run to empty.
        QVERIFY(!QFileInfo::exists(elsewhere + QLatin1Char('/') + QLatin1String(PackageUnpacker::MarkerName)));
    }

    void linksPastThePathLimitAreJudged()
    {
        // A link whose way runs deeper than a path may be long, as the archiver can leave it: a leads through
        // 16 folders of long names to M, M one folder deeper to up, and up to the top of the disk.
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        const QString package = downloads + QStringLiteral("/pkg.zip");
        const QString folder = downloads + QStringLiteral("/pkg");
        const QString staging = dir->filePath(QStringLiteral("staging"));
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(QDir().mkpath(staging));
        QVERIFY(PackageBuilder::writeZip(package, {PackageBuilder::file(QStringLiteral("a/driver.cab"))}));
        const QByteArray name(250, 'n');
        {
            Fd top(::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY));
            Fd here(dup(top.fd));
            for (int depth = 1; depth <= 17; ++depth) {
                QCOMPARE(mkdirat(here.fd, name.constData(), 0755), 0);
                here = Fd(openat(here.fd, name.constData(), O_RDONLY | O_DIRECTORY));
                QVERIFY(here.fd >= 0);
                if (depth == 16)
                    QCOMPARE(symlinkat((name + "/up").constData(), here.fd, "M"), 0);
            }
            QCOMPARE(symlinkat("/", here.fd, "up"), 0);
            QCOMPARE(symlinkat((name + '/').repeated(16).append('M').constData(), top.fd, "a"), 0);
        }
        QVERIFY(sameFile(staging + QStringLiteral("/a"), QStringLiteral("/")));
        const QString archiver = script(QStringLiteral("archiver.sh"),
            "#!/bin/sh\npackage=\"${1#*;}\"\nout=\"${package%.*}\"\nmv '" + QFile::encodeName(staging)
                + "'/* \"$out/\"\n");

        PackageUnpacker unpacker;
        unpacker.setArchiverProgram(archiver);
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::ArchiverProgram, package, folder);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(QStringLiteral("entry leads outside the folder: ")), qPrintable(result.error));
        QVERIFY2(result.error.contains(folder + QStringLiteral("/a")), qPrintable(result.error));
        // Every link on the way is gone, however deep.
        QVERIFY(!QFileInfo(folder + QStringLiteral("/a")).isSymLink());
        Fd here(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
        for (int depth = 1; depth <= 17; ++depth) {
            here = Fd(openat(here.fd, name.constData(), O_RDONLY | O_DIRECTORY));
            QVERIFY(here.fd >= 0);
            const char* link = depth == 16 ? "M" : depth == 17 ? "up" : nullptr;
            struct stat info;
            if (link)
                QVERIFY2(fstatat(here.fd, link, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT, link);
        }
    }

    void sevenZipNamesAreReadableBeforeLinksAreJudged()
    {
        // 7-Zip leaves the folder 中 with its GBK name, and a link that passes it by its readable name: while
        // the name is GBK the link seems to go nowhere; once it is readable, a leads to /etc.
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        const QString package = downloads + QStringLiteral("/pkg.exe");
        const QString folder = downloads + QStringLiteral("/pkg");
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(TestSupport::writeFile(package, "MZ"));
        const QString sevenZip = script(QStringLiteral("7z.sh"),
            "#!/bin/sh\n[ \"$1\" = x ] || exit 0\nout=\"${3#-o}\"\n"
            "gbk=\"$out/$(printf '\\326\\320')\"\nmkdir -p \"$gbk\" && ln -s . \"$gbk/L\"\n"
            "ln -s '"
                + QStringLiteral("中").toUtf8() + QByteArray("/L").repeated(8) + QByteArray("/..").repeated(9)
                + "/etc' \"$out/a\"\n");

        PackageUnpacker unpacker;
        unpacker.setSevenZipProgram(sevenZip);
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::SevenZipProgram, package, folder);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("entry leads outside the folder: %1/a").arg(folder));
        QVERIFY(!QFileInfo(folder + QStringLiteral("/a")).isSymLink());
        QVERIFY(QFileInfo(folder + QStringLiteral("/中/L")).isSymLink());
        QCOMPARE(LinkCheck::leadingOut(folder), QStringList());
    }

    void sevenZipNameThatDoesNotReadIsNamed_data()
    {
        // What 7-Zip leaves, as lines of its stand-in's script (0262 is a lone GBK lead byte, which reads as
        // nothing; 0307 0375 0266 0257 is 驱动 in GBK), and the unpack's error: the name is shown with the byte
        // escaped, so that it names the real entry.
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QString>("error");
        QTest::newRow("name that reads as nothing") << QByteArray("echo x > \"$out/$(printf '\\262')\"\n")
                                                    << QStringLiteral("name reads as nothing: {folder}/\\xB2");
        // Renamed after what it holds: named by its readable name.
        QTest::newRow("in a folder with a GBK name")
            << QByteArray("g=\"$out/$(printf '\\307\\375\\266\\257')\"\n"
                          "mkdir \"$g\" && echo x > \"$g/$(printf '\\262')\"\n")
            << QStringLiteral("name reads as nothing: {folder}/驱动/\\xB2");
        QTest::newRow("link leading out in a folder of that name")
            << QByteArray("b=\"$out/$(printf '\\262')\"\nmkdir \"$b\" && ln -s / \"$b/up\"\n")
            << QStringLiteral("entry leads outside the folder: {folder}/\\xB2/up");
    }

    void sevenZipNameThatDoesNotReadIsNamed()
    {
        QFETCH(QByteArray, left);
        QFETCH(QString, error);
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        const QString package = downloads + QStringLiteral("/pkg.exe");
        const QString folder = downloads + QStringLiteral("/pkg");
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(TestSupport::writeFile(package, "MZ"));
        const QString sevenZip
            = script(QStringLiteral("7z.sh"), "#!/bin/sh\n[ \"$1\" = x ] || exit 0\nout=\"${3#-o}\"\n" + left);

        PackageUnpacker unpacker;
        unpacker.setSevenZipProgram(sevenZip);
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::SevenZipProgram, package, folder);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error.replace(QStringLiteral("{folder}"), folder));
        QCOMPARE(LinkCheck::leadingOut(folder), QStringList());
    }

    void stopIsHeardWhileLinksAreSwept_data()
    {
        // The asks the sweep makes before the stop (it asks before each folder it walks and each name in it, then
        // before each link it judges), and how the unpack's error begins.
        QTest::addColumn<int>("goAsks");
        QTest::addColumn<QString>("error");
        QTest::newRow("while links are judged")
            << WalkAsks << QStringLiteral("stopped before every link was judged: 41 links removed unjudged");
        // The links found at the top go; a folder on the way down is named, and what lies below it not looked for.
        QTest::newRow("while folders are walked")
            << WalkAsks / 2
            << QStringLiteral("stopped before every folder was looked through: 41 links removed unjudged, 1 folders "
                              "not looked through: {folder}/d/d/");
    }

    void stopIsHeardWhileLinksAreSwept()
    {
        // Links at the top that each take a long walk down and up before the next one, and a long way down for the
        // walk that finds them. The stop comes once the archiver has ended, at an ask of the sweep, and is heard
        // there.
        QFETCH(int, goAsks);
        QFETCH(QString, error);
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        const QString package = downloads + QStringLiteral("/pkg.zip");
        const QString folder = downloads + QStringLiteral("/pkg");
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(PackageBuilder::writeZip(package, {PackageBuilder::file(QStringLiteral("a/driver.cab"))}));
        const QString archiver = script(QStringLiteral("archiver.sh"),
            "#!/bin/sh\npackage=\"${1#*;}\"\nout=\"${package%.*}\"\necho $$ > \"$out.pid\"\n"
            "down=$(printf 'd/%.0s' $(seq 815))\nup=$(printf '../%.0s' $(seq 815))\n"
            "mkdir -p \"$out/$down\" && echo x > \"$out/${down}f\"\n"
            "j=0\nwhile [ $j -lt 41 ]; do ln -s \"$down${up}L$((j + 1))\" \"$out/L$j\"; j=$((j + 1)); done\n");
        // Its process is gone once its runner has taken its end: the asks after that are the sweep's.
        const auto archiverGone = [&] {
            const QByteArray pid = TestSupport::readFile(folder + QStringLiteral(".pid")).trimmed();
            return !pid.isEmpty() && !QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid));
        };
        int asked = 0;
        PackageUnpacker unpacker([&] { return archiverGone() && ++asked > goAsks; });
        unpacker.setArchiverProgram(archiver);
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::ArchiverProgram, package, folder);
        QVERIFY2(!result.ok && result.stopped, qPrintable(result.error));
        QVERIFY2(result.error.startsWith(error.replace(QStringLiteral("{folder}"), folder)), qPrintable(result.error));
        QCOMPARE(asked, goAsks + 1);
        // Not judged, so not kept.
        const QStringList left
            = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QCOMPARE(left, (QStringList {QLatin1String(PackageUnpacker::MarkerName), QStringLiteral("d")}));
    }

    void cleanup()
    {
        // Names left as raw GBK, and paths longer than a path may be, are beyond Qt's removal of the temporary
        // folder.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), dir->path()});
    }

private:
    // The asks of the walk over what the stop test's archiver leaves: before each of its folders (its own, and a
    // way 815 folders down) and each name in them (the marker, the way down and 41 links at the top, then one a
    // folder).
    static constexpr int WalkAsks = 816 + 43 + 815;

    struct Fd
    {
        explicit Fd(int fd)
            : fd(fd)
        {
        }
        Fd(const Fd&) = delete;
        Fd& operator=(Fd&& other) noexcept
        {
            std::swap(fd, other.fd);
            return *this;
        }
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
        int fd;
    };

    // True when both paths lead, as the kernel follows them, to one file.
    static bool sameFile(const QString& a, const QString& b)
    {
        struct stat first;
        struct stat second;
        return stat(QFile::encodeName(a).constData(), &first) == 0
            && stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
            && first.st_ino == second.st_ino;
    }

    // A program stand-in: the script, executable, in the test's folder.
    QString script(const QString& name, const QByteArray& text) const
    {
        const QString path = dir->filePath(name);
        if (!TestSupport::writeFile(path, text)
            || !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner))
            return {};
        return path;
    }

    QScopedPointer<QTemporaryDir> home;
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestArchiver)
#include "tst_archiver.moc"
