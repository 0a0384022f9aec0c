#include "install/DriverInstallByParrockTask.h"
#include "install/DriverInstallTask.h"
#include "install/PackageUnpacker.h"
#include "install/TreeRemoval.h"
#include "CallHooks.h"
#include "Journal.h"
#include "LinkCheck.h"
#include "Machine.h"
#include "PackageBuilder.h"
#include "ReturnsWithin.h"
#include "tasks/ThreadPool.h"
#include "TestSupport.h"
#include "TreeOwner.h"
#include "Trust.h"
#include "ZorvikLoggerCore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

using PackageBuilder::Entry;
using PackageBuilder::file;
using PackageBuilder::installer;

Q_DECLARE_METATYPE(QList<PackageBuilder::Entry>)
Q_DECLARE_METATYPE(QList<PackageBuilder::RawEntry>)

namespace {
const QByteArray ExpectedSettings = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n  <dpinst>\r\n    <search>\r\n"
                                    "      <subDirectory>*</subDirectory>\r\n    </search>\r\n"
                                    "     <forceIfDriverIsNotBetter/>\r\n</dpinst>";
// Nobody answers within it; short, as only its running out matters.
constexpr int NoAnswerTimeoutMs = 200;
// A stopped task lets its worker go within this; the waits it ends last far longer by themselves (their defaults).
const int StopBoundMs = TestSupport::waitMs();

struct Outcome
{
    int finished = 0;
    QList<int> failures;
    QList<int> progress;
};

// The user the leftover tests act as when the suite runs as root, who may change any folder.
constexpr uid_t UnprivilegedId = 65534;

// While it lives, this thread acts as the unprivileged user when the suite runs as root, so that a read-only folder
// keeps what is in it as for a normal user. The kernel keeps a thread's ids apart from the others': the raw calls
// change this thread's only (the C library's would change them all), and the saved id stays root's to come back.
// What the thread starts meanwhile runs as that user too. The folders above reach, which the user is to reach, are
// made passable to others (not listable) meanwhile, as the folders above a user's own are.
class ActingAsUser
{
public:
    explicit ActingAsUser(const QString& reach)
        : acting(geteuid() == 0)
    {
        if (!acting)
            return;
        for (QString above = QFileInfo(reach).absolutePath();; above = QFileInfo(above).path()) {
            struct stat info;
            const QByteArray path = QFile::encodeName(above);
            if (stat(path.constData(), &info) == 0 && !(info.st_mode & S_IXOTH)
                && chmod(path.constData(), (info.st_mode & 07777) | S_IXOTH) == 0)
                opened.append({path, info.st_mode & 07777});
            if (QFileInfo(above).isRoot())
                break;
        }
        syscall(SYS_setresgid, UnprivilegedId, UnprivilegedId, 0);
        syscall(SYS_setresuid, UnprivilegedId, UnprivilegedId, 0);
    }
    ~ActingAsUser()
    {
        if (!acting)
            return;
        syscall(SYS_setresuid, 0, 0, 0);
        syscall(SYS_setresgid, 0, 0, 0);
        for (const auto& folder : qAsConst(opened))
            chmod(folder.first.constData(), folder.second);
    }
    ActingAsUser(const ActingAsUser&) = delete;
    ActingAsUser& operator=(const ActingAsUser&) = delete;

    bool active() const { return acting && getuid() == UnprivilegedId && geteuid() == UnprivilegedId; }

private:
    const bool acting;
    QList<QPair<QByteArray, mode_t>> opened;
};

mode_t modeOf(const QString& path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_ino : 0;
}

// The names beside the unpack folders that the marker's set-aside names take.
QStringList setAside(const QString& downloads)
{
    return QDir(downloads).entryList({QStringLiteral(".tevrano-unpack.*")},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What makes this test program empty a folder in a process of its own and end it there (see emptyAndEnd).
const char EmptyAndEndArgument[] = "--empty-and-end";
// The kind that counts calls of every kind from the first one after the folder's marker has left it.
constexpr int AfterMarkerLeft = -1;

// Empties downloads/drv as the install task does, and kills this process (SIGKILL, as a crash or a power cut would
// end it) just before the n-th call of the kind named (or of any kind once the marker has left: AfterMarkerLeft),
// saying "killed" first; one that gets to the end says "done". Before the folder's own removal (with
// AfterMarkerLeft, as soon as the marker has left), meanwhile "late" makes a name in it, "folder" a folder at its
// marker's name; "no mark" has the file system keep no mark on the folder, "no mark, no links" no second name for a
// file either.
int emptyAndEnd(const QString& downloads, int kind, int n, const QString& meanwhile)
{
    int seen = 0;
    bool made = false;
    bool markerLeft = false;
    const QByteArray marker = QFile::encodeName(downloads + QStringLiteral("/drv/.tevrano-unpack"));
    if (meanwhile.startsWith(QLatin1String("no mark")))
        CallHooks::setXattrFailure(ENOTSUP);
    if (meanwhile == QLatin1String("no mark, no links"))
        CallHooks::setLinkFailure(EPERM);
    CallHooks::setBeforeCall([&](CallHooks::Call call, int, const char* name) {
        struct stat info;
        markerLeft = markerLeft || lstat(marker.constData(), &info) != 0 || S_ISDIR(info.st_mode);
        if (kind == AfterMarkerLeft && markerLeft && !made && meanwhile == QLatin1String("folder"))
            made = TestSupport::writeFile(downloads + QStringLiteral("/drv/.tevrano-unpack/theirs.txt"), "theirs");
        if ((kind == AfterMarkerLeft ? markerLeft : int(call) == kind) && ++seen == n) {
            const char said[] = "killed\n";
            if (write(STDOUT_FILENO, said, sizeof(said) - 1) == ssize_t(sizeof(said) - 1))
                kill(getpid(), SIGKILL);
            _exit(2);
        }
        if (!made && call == CallHooks::Call::Unlink && qstrcmp(name, "drv") == 0) {
            made = true;
            if (meanwhile == QLatin1String("late"))
                TestSupport::writeFile(downloads + QStringLiteral("/drv/late.txt"), "late");
            else if (meanwhile == QLatin1String("folder"))
                TestSupport::writeFile(downloads + QStringLiteral("/drv/.tevrano-unpack/theirs.txt"), "theirs");
        }
        return 0;
    });
    TreeRemoval::removeTree(downloads, QStringLiteral("drv"), PackageUnpacker::MarkerName);
    const char said[] = "done\n";
    // Straight out: what is left to the end of a process is not this test's.
    _exit(write(STDOUT_FILENO, said, sizeof(said) - 1) == ssize_t(sizeof(said) - 1) ? 0 : 2);
}

// The install task's preparing of its unpack folder, alone.
class PreparingTask : public DriverInstallTask
{
public:
    using DriverInstallTask::DriverInstallTask;
    bool prepare() { return prepareExtractDir(); }
};

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}
} // namespace

// Unpacking a downloaded driver package and running what it holds.
class TestDriverInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FailFlags>("FailFlags");
        Zorvik::logger::m_callback = [this](const std::shared_ptr<Zorvik::LogInfo>& record) {
            std::lock_guard<std::mutex> lock(logMutex);
            logs << QString::fromStdWString(record->message);
        };
        // The packages' installer script finds the stand-in installer there.
        qputenv("WINSIM_PROGRAMS", TestSupport::binDir().toUtf8());
        QVERIFY(!PackageBuilder::installerScript().isEmpty());
        QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/7z.exe")),
            "7z.exe beside the test");
    }

    void cleanupTestCase()
    {
        if (poolStarted)
            ThreadPool::instance()->stop();
        Zorvik::logger::m_callback = nullptr;
    }

    void init()
    {
        dir.reset(new QTemporaryDir);
        qputenv("WINSIM_MACHINE", dir->filePath(QStringLiteral("machine.json")).toUtf8());
        setMachine(true);
        WinSim::Journal::clear();
        downloads = dir->filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(downloads));
        setPolicy(QStringLiteral("refuse"));
        // The stand-in installers carry a trusted publisher's signature.
        const QString signedCopy = dir->filePath(QStringLiteral("signed-installer"));
        QVERIFY(TestSupport::writeFile(signedCopy, PackageBuilder::installerScript()));
        QVERIFY(WinSim::Trust::trustFile(signedCopy));
        std::lock_guard<std::mutex> lock(logMutex);
        logs.clear();
    }

    void runsThePreferredInstaller_data()
    {
        QTest::addColumn<bool>("is64Bit");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("arguments");

        const QList<Entry> both {installer(QStringLiteral("DPInst32.exe")), installer(QStringLiteral("Setup.exe")),
            installer(QStringLiteral("x64/DPInst64.exe")), installer(QStringLiteral("x64/setup.exe")),
            file(QStringLiteral("x64/hpprinter.inf"), "[Version]\nDriverName = HP Test PCL6\n"),
            file(QStringLiteral("docs/readme.txt"))};
        QTest::newRow("64-bit prefers dpinst64")
            << true << both << QStringLiteral("x64/DPInst64.exe") << QStringList {QStringLiteral("/SW")};
        QTest::newRow("32-bit skips dpinst64")
            << false << both << QStringLiteral("DPInst32.exe") << QStringList {QStringLiteral("/SW")};
        QTest::newRow("setup program only")
            << true
            << QList<Entry> {installer(QStringLiteral("Setup.exe")),
                   file(QStringLiteral("drv/hpprinter.inf"), "DriverName = HP Test PCL6\n"),
                   file(QStringLiteral("doc/a.txt"))}
            << QStringLiteral("Setup.exe") << QStringList();
    }

    void runsThePreferredInstaller()
    {
        QFETCH(bool, is64Bit);
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, expected);
        QFETCH(QStringList, arguments);
        setMachine(is64Bit);
        const QString package = downloads + QStringLiteral("/hp.driver.zip");
        QVERIFY(PackageBuilder::writeZip(package, entries));

        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.progress, QList<int> {90});

        const QString extractDir = downloads + QStringLiteral("/hp");
        const auto starts = WinSim::Journal::entries(QStringLiteral("program.start"));
        QCOMPARE(starts.size(), 1);
        const QString installerPath = extractDir + QLatin1Char('/') + expected;
        QCOMPARE(starts.first().value(QStringLiteral("program")).toString(), QFileInfo(installerPath).fileName());
        QCOMPARE(starts.first().value(QStringLiteral("arguments")).toVariant().toStringList(), arguments);
        QCOMPARE(starts.first().value(QStringLiteral("folder")).toString(), QFileInfo(installerPath).absolutePath());
        QCOMPARE(TestSupport::readFile(QFileInfo(installerPath).absolutePath() + QStringLiteral("/DPInst.xml")),
            ExpectedSettings);
        if (!arguments.isEmpty()) {
            for (const QString& path : filesBelow(extractDir))
                QVERIFY2(QFileInfo(path).fileName().toLower() != QLatin1String("setup.exe"), qPrintable(path));
        }
        QVERIFY(machineDrivers().contains(QStringLiteral("HP Test PCL6")));
        QVERIFY(logged(QStringLiteral("install driver process is start: 1")));
        QVERIFY(logged(QStringLiteral("install driver process is quit: 0")));
    }

    void settingsResourceIsByteExact()
    {
        QFile resource(QStringLiteral(":/DPInst.xml"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(resource.readAll(), ExpectedSettings);
        QCOMPARE(ExpectedSettings.size(), 148);
    }

    void flattensSingleTopFolderAndReplacesSettings()
    {
        const QString package = downloads + QStringLiteral("/canon.zip");
        QVERIFY(PackageBuilder::writeZip(package,
            {file(QStringLiteral("Canon_LBP/DPInst.xml"), "<dpinst><quietInstall/></dpinst>"),
                installer(QStringLiteral("Canon_LBP/Driver/DPInst.exe")),
                file(QStringLiteral("Canon_LBP/Driver/cnlb0m.inf"))}));
        DriverInstallTask task(package, downloads);
        QCOMPARE(run(task).finished, 1);

        const QString extractDir = downloads + QStringLiteral("/canon");
        QCOMPARE(filesBelow(extractDir),
            (QStringList {QStringLiteral(".tevrano-unpack"), QStringLiteral("DPInst.xml"),
                QStringLiteral("Driver/DPInst.exe"), QStringLiteral("Driver/DPInst.xml"),
                QStringLiteral("Driver/cnlb0m.inf")}));
        // The package's own settings file is replaced by ours.
        QCOMPARE(TestSupport::readFile(extractDir + QStringLiteral("/DPInst.xml")), ExpectedSettings);
    }

    void deletesFilesNamedAfterOtherSites()
    {
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(PackageBuilder::writeZip(package,
            {installer(QStringLiteral("a/Setup.exe")), file(QStringLiteral("a/打印机驱动说明.txt")),
                file(QStringLiteral("b/Dyjqd.url")), file(QStringLiteral("b/驱动天空下载.html")),
                file(QStringLiteral("b/keep.txt"))}));
        DriverInstallTask task(package, downloads);
        QCOMPARE(run(task).finished, 1);
        QCOMPARE(filesBelow(downloads + QStringLiteral("/pkg")),
            (QStringList {QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                QStringLiteral("a/Setup.exe"), QStringLiteral("b/keep.txt")}));
    }

    void deletedInstallerFailsAsMissing()
    {
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(PackageBuilder::writeZip(
            package, {installer(QStringLiteral("x/dyjqd_setup.exe")), file(QStringLiteral("y/readme.txt"))}));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int> {InstallerNotFound});
        QVERIFY(logged(QStringLiteral("install exe not exist")));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
    }

    void removesItsOwnEarlierFolder_data()
    {
        QTest::addColumn<bool>("markerLink");
        QTest::newRow("marker as made") << false;
        // As a package could leave it with earlier builds.
        QTest::newRow("marker a dangling link") << true;
    }

    void removesItsOwnEarlierFolder()
    {
        QFETCH(bool, markerLink);
        const QString package = downloads + QStringLiteral("/drv.full.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        DriverInstallTask first(package, downloads);
        QCOMPARE(run(first).finished, 1);
        QVERIFY(TestSupport::writeFile(downloads + QStringLiteral("/drv/stale.txt"), "old"));
        if (markerLink) {
            const QString marker = downloads + QStringLiteral("/drv/.tevrano-unpack");
            QVERIFY(QFile::remove(marker));
            QVERIFY(QFile::link(QStringLiteral("nowhere"), marker));
        }

        DriverInstallTask second(package, downloads);
        QCOMPARE(run(second).finished, 1);
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/drv/stale.txt")));
        QVERIFY(QFileInfo::exists(downloads + QStringLiteral("/drv/a/Setup.exe")));
    }

    void refusesUnsafeUnpackFolder_data()
    {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QString>("existing");
        QTest::newRow("empty base name") << QStringLiteral(".zip") << QString();
        QTest::newRow("dots only") << QStringLiteral("...zip") << QString();
        QTest::newRow("user's folder of that name") << QStringLiteral("drv.zip") << QStringLiteral("folder");
        // Only a file (or a link, as earlier builds let a package leave it) of the marker's name marks a folder.
        QTest::newRow("user's folder holding a folder of the marker's name")
            << QStringLiteral("drv.zip") << QStringLiteral("folder marker");
        QTest::newRow("file of that name") << QStringLiteral("drv.zip") << QStringLiteral("file");
        QTest::newRow("link of that name") << QStringLiteral("drv.zip") << QStringLiteral("link");
    }

    void refusesUnsafeUnpackFolder()
    {
        QFETCH(QString, packageName);
        QFETCH(QString, existing);
        const QString package = downloads + QLatin1Char('/') + packageName;
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        QVERIFY(TestSupport::writeFile(downloads + QStringLiteral("/other.txt"), "user data"));
        const QString outside = dir->filePath(QStringLiteral("outside"));
        QVERIFY(TestSupport::writeFile(outside + QStringLiteral("/precious.txt"), "keep"));
        const QString target = downloads + QStringLiteral("/drv");
        if (existing.startsWith(QLatin1String("folder")))
            QVERIFY(TestSupport::writeFile(target + QStringLiteral("/mine.txt"), "user data"));
        if (existing == QLatin1String("folder marker"))
            QVERIFY(TestSupport::writeFile(target + QStringLiteral("/.tevrano-unpack/mine.txt"), "user data"));
        else if (existing == QLatin1String("file"))
            QVERIFY(TestSupport::writeFile(target, "user data"));
        else if (existing == QLatin1String("link"))
            QVERIFY(QFile::link(outside, target));
        const QStringList before = filesBelow(downloads);

        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        QCOMPARE(filesBelow(downloads), before);
        QCOMPARE(filesBelow(outside), QStringList {QStringLiteral("precious.txt")});
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
    }

    void emptiesAnEarlierFolderWithoutFollowingItsLinks()
    {
        // What a failed unpack may leave: links leading to a read-only file beside the download, one of them in a
        // read-only folder, whose removal the user's own rights refuse until that folder is opened up.
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString precious = downloads + QStringLiteral("/precious.txt");
        QVERIFY(TestSupport::writeFile(precious, "keep"));
        const QString earlier = downloads + QStringLiteral("/drv");
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/.tevrano-unpack"), QByteArray()));
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/ro/old.txt"), "old"));
        QVERIFY(QFile::link(QStringLiteral("../precious.txt"), earlier + QStringLiteral("/out")));
        QVERIFY(QFile::link(QStringLiteral("../../precious.txt"), earlier + QStringLiteral("/ro/up")));
        QVERIFY(TreeOwner::giveTree(QFile::encodeName(dir->path()), geteuid() == 0 ? UnprivilegedId : geteuid()));
        for (const QString& path : {precious, earlier + QStringLiteral("/ro"), earlier})
            QCOMPARE(chmod(QFile::encodeName(path).constData(), path == precious ? 0444 : 0555), 0);

        Outcome outcome;
        {
            const ActingAsUser user(dir->path());
            QVERIFY(user.active() || geteuid() != 0);
            DriverInstallTask task(package, downloads);
            outcome = run(task);
        }
        QCOMPARE(QString::number(modeOf(precious), 8), QStringLiteral("444"));
        QCOMPARE(TestSupport::readFile(precious), QByteArray("keep"));
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(filesBelow(earlier),
            QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                QStringLiteral("a/Setup.exe"), QStringLiteral("b/x.txt")}));
        QCOMPARE(LinkCheck::leadingOut(earlier), QStringList());
    }

    void earlierFolderThatCannotBeEmptiedFails_data()
    {
        QTest::addColumn<int>("locked");
        QTest::newRow("one folder") << 1;
        // The message names the first ten and counts the rest.
        QTest::newRow("twelve folders") << 12;
    }

    void earlierFolderThatCannotBeEmptiedFails()
    {
        QFETCH(int, locked);
        if (geteuid() != 0)
            QSKIP("Only root may leave a folder its user cannot empty");
        // Folders of another user's that this one may not change: what they hold stays, so nothing is unpacked
        // beside it.
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/.tevrano-unpack"), QByteArray()));
        QStringList kept;
        for (int i = 0; i < locked; ++i)
            kept << QStringLiteral("locked%1/kept.txt").arg(i, 2, 10, QLatin1Char('0'));
        for (const QString& name : qAsConst(kept))
            QVERIFY(TestSupport::writeFile(earlier + QLatin1Char('/') + name, "kept"));
        QVERIFY(TreeOwner::giveTree(QFile::encodeName(dir->path()), UnprivilegedId));
        for (const QString& name : qAsConst(kept)) {
            const QByteArray folder = QFile::encodeName(earlier + QLatin1Char('/') + QFileInfo(name).path());
            QVERIFY(TreeOwner::giveTree(folder, 0));
            QCOMPARE(chmod(folder.constData(), 0555), 0);
        }

        Outcome outcome = runAsUser(package);
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        QStringList named;
        for (const QString& name : kept.mid(0, 10))
            named << QStringLiteral("%1/%2 (%3)").arg(earlier, name, QString::fromLocal8Bit(strerror(EACCES)));
        const QString message = QStringLiteral("extract dest dir cannot be emptied %1: %2%3")
                                    .arg(earlier, named.join(QStringLiteral("; ")),
                                        locked > 10 ? QStringLiteral(" and %1 more").arg(locked - 10) : QString());
        QVERIFY2(logged(message), qPrintable(logs.join(QLatin1Char('\n'))));
        QVERIFY(!logged(QStringLiteral("extract dest dir ") + earlier));
        // What stays is still the program's own: once what blocked is gone, the next run empties it and installs.
        QCOMPARE(filesBelow(earlier), QStringList {QStringLiteral(".tevrano-unpack")} + kept);
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        for (const QString& name : qAsConst(kept))
            QVERIFY(QDir(earlier + QLatin1Char('/') + QFileInfo(name).path()).removeRecursively());
        outcome = runAsUser(package);
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        QVERIFY(QFileInfo::exists(earlier + QStringLiteral("/a/Setup.exe")));
    }

    void folderGainingANameAsItIsEmptiedStaysMarked_data()
    {
        QTest::addColumn<QByteArray>("before"); // the name whose removal the new one comes just before
        QTest::addColumn<bool>("installs"); // the run still empties the folder
        // Taken in another pass over the folder.
        QTest::newRow("while it is emptied") << QByteArray("old.txt") << true;
        QTest::newRow("as the marker goes") << QByteArray(".tevrano-unpack") << false;
        // The marker has gone already: it comes back.
        QTest::newRow("as the folder goes") << QByteArray("drv") << false;
    }

    void folderGainingANameAsItIsEmptiedStaysMarked()
    {
        // A program still writing in the earlier folder (an installer of the run before) makes a name there.
        QFETCH(QByteArray, before);
        QFETCH(bool, installs);
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/.tevrano-unpack"), QByteArray()));
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/old.txt"), "old"));
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/sub/old.txt"), "old"));
        const QString late = earlier + QStringLiteral("/late.txt");
        bool made = false;
        CallHooks::setBeforeCall([&](CallHooks::Call call, int, const char* name) {
            if (!made && (call == CallHooks::Call::Unlink || call == CallHooks::Call::Rename) && before == name)
                made = TestSupport::writeFile(late, "late");
            return 0;
        });
        Outcome outcome;
        {
            DriverInstallTask task(package, downloads);
            outcome = run(task);
        }
        CallHooks::setBeforeCall({});
        QVERIFY(made);
        if (!installs) {
            QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
            QCOMPARE(outcome.finished, 0);
            const QString message
                = QStringLiteral("extract dest dir cannot be emptied %1: %2 (made during the removal)")
                      .arg(earlier, late);
            QVERIFY2(logged(message), qPrintable(logs.join(QLatin1Char('\n'))));
            QCOMPARE(filesBelow(earlier), QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("late.txt")}));
            QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
            // Still the program's own: once the name is gone, the next run empties it.
            QVERIFY(QFile::remove(late));
            DriverInstallTask task(package, downloads);
            outcome = run(task);
        }
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(filesBelow(earlier),
            QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                QStringLiteral("a/Setup.exe"), QStringLiteral("b/x.txt")}));
    }

    void writerThatKeepsOnEndsWithinItsBound_data()
    {
        QTest::addColumn<QString>("writes"); // when the writer makes names in the folder
        QTest::addColumn<bool>("stop"); // the task is stopped while it empties the folder
        // One name each time the folder is read: every pass finds one.
        QTest::newRow("a new name every pass") << QStringLiteral("pass") << false;
        // Faster than the emptying: each pass would find twice what the one before took.
        QTest::newRow("two new names every removal") << QStringLiteral("removal") << false;
        QTest::newRow("two new names every removal, stopped") << QStringLiteral("removal") << true;
    }

    void writerThatKeepsOnEndsWithinItsBound()
    {
        // A program still writing in the earlier folder (an installer of the run before) and never stopping.
        QFETCH(QString, writes);
        QFETCH(bool, stop);
        constexpr int Earlier = 200; // names the folder held when its emptying began
        constexpr int StopAfter = 50; // removals before the stop
        constexpr int WriterLimit = 20000; // a removal that never ends still lets the test end
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        const QString marker = earlier + QStringLiteral("/.tevrano-unpack");
        QVERIFY(TestSupport::writeFile(marker, QByteArray()));
        for (int i = 0; i < Earlier; ++i)
            QVERIFY(
                TestSupport::writeFile(earlier + QStringLiteral("/old%1.txt").arg(i, 3, 10, QLatin1Char('0')), "old"));
        struct stat folderInfo;
        QCOMPARE(stat(QFile::encodeName(earlier).constData(), &folderInfo), 0);
        const ino_t markerInode = inodeOf(marker);
        const auto inFolder = [&](int fd) {
            struct stat info;
            return fstat(fd, &info) == 0 && info.st_ino == folderInfo.st_ino && info.st_dev == folderInfo.st_dev;
        };

        DriverInstallTask task(package, downloads);
        int made = 0;
        int removals = 0;
        int removalsAtStop = -1;
        const auto write = [&] {
            if (made < WriterLimit)
                TestSupport::writeFile(
                    earlier + QStringLiteral("/late%1.txt").arg(made++, 5, 10, QLatin1Char('0')), "");
        };
        CallHooks::setBeforeCall([&](CallHooks::Call call, int fd, const char* name) {
            if (writes == QLatin1String("pass") && call == CallHooks::Call::Open && qstrcmp(name, ".") == 0
                && inFolder(fd))
                write();
            if (writes == QLatin1String("removal") && call == CallHooks::Call::Unlink && inFolder(fd)) {
                ++removals;
                write();
                write();
                if (stop && removals == StopAfter) {
                    removalsAtStop = removals;
                    task.requestStop();
                }
            }
            return 0;
        });
        const Outcome outcome = run(task);
        CallHooks::setBeforeCall({});
        if (stop) {
            QVERIFY2(removals - removalsAtStop <= 1,
                qPrintable(QStringLiteral("%1 removals after the stop").arg(removals - removalsAtStop)));
        } else if (writes == QLatin1String("pass")) {
            // Within a small multiple of a clean emptying, for all the writer made.
            QVERIFY2(made <= 10, qPrintable(QStringLiteral("%1 passes").arg(made)));
        } else {
            QVERIFY2(removals <= 3 * Earlier, qPrintable(QStringLiteral("%1 removals").arg(removals)));
        }
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        // Still marked by the very file the earlier run made.
        QCOMPARE(inodeOf(marker), markerInode);
        QStringList staying = QDir(earlier).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QVERIFY(staying.removeOne(QStringLiteral(".tevrano-unpack")));
        if (stop) {
            QVERIFY2(logged(QStringLiteral("stopped while emptying extract dest dir ") + earlier),
                qPrintable(logs.join(QLatin1Char('\n'))));
        } else {
            // The first few of what stays are named, the rest counted.
            QVERIFY(!staying.isEmpty());
            QStringList named;
            for (const QString& name : staying.mid(0, 10))
                named << QStringLiteral("%1/%2 (made during the removal)").arg(earlier, name);
            const QString message
                = QStringLiteral("extract dest dir cannot be emptied %1: %2%3")
                      .arg(earlier, named.join(QStringLiteral("; ")),
                          staying.size() > 10 ? QStringLiteral(" and %1 more").arg(staying.size() - 10) : QString());
            QVERIFY2(logged(message), qPrintable(logs.join(QLatin1Char('\n'))));
        }
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({QStringLiteral("drv"), QStringLiteral("drv.zip")}));

        // Once the writer has gone, the next run empties it and installs.
        DriverInstallTask next(package, downloads);
        const Outcome after = run(next);
        QCOMPARE(after.failures, QList<int>());
        QCOMPARE(after.finished, 1);
        QVERIFY(QFileInfo::exists(earlier + QStringLiteral("/a/Setup.exe")));
    }

    void markerStaysWhateverTakesItsName_data()
    {
        QTest::addColumn<QString>("meanwhile"); // what happens as the marker is away
        QTest::addColumn<QString>("named"); // what the failure names; empty: the run installs
        // Between the marker's move and the folder's removal: the folder stays, and gets its own marker back.
        QTest::newRow("a folder takes its name") << QStringLiteral("folder") << QStringLiteral(".tevrano-unpack");
        QTest::newRow("a file takes its name") << QStringLiteral("file") << QStringLiteral(".tevrano-unpack");
        QTest::newRow("the file system is full") << QStringLiteral("full") << QStringLiteral("late.txt");
        // Another program takes the marker away just before the emptying moves it: the folder goes all the same.
        QTest::newRow("the marker goes first") << QStringLiteral("gone") << QString();
        // A folder in its place is part of the tree, whenever it comes: it goes, and the folder with it.
        QTest::newRow("a folder takes its name first") << QStringLiteral("folder first") << QString();
        QTest::newRow("a folder takes its name as it leaves") << QStringLiteral("folder as it leaves") << QString();
        // Taken away as the folder is emptied, then a name made there keeps the folder: it gets a fresh marker.
        QTest::newRow("the marker goes, then a name comes")
            << QStringLiteral("gone, late") << QStringLiteral("late.txt");
        // Where the file system makes no second name for a file, the marker cannot stay beside the folder: a fresh
        // one comes back.
        QTest::newRow("no second names, a name comes")
            << QStringLiteral("no links, late") << QStringLiteral("late.txt");
    }

    void markerStaysWhateverTakesItsName()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, named);
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        const QString marker = earlier + QStringLiteral("/.tevrano-unpack");
        QVERIFY(TestSupport::writeFile(marker, QByteArray()));
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/sub/old.txt"), "old"));
        const ino_t markerInode = inodeOf(marker);
        bool done = false;
        bool full = false;
        const bool noLinks = meanwhile == QLatin1String("no links, late");
        const bool goneFirst = meanwhile == QLatin1String("gone, late");
        const bool freshMarker = goneFirst || noLinks;
        bool gone = false;
        CallHooks::setBeforeCall([&](CallHooks::Call call, int, const char* name) {
            if (full && call == CallHooks::Call::Create)
                return ENOSPC;
            if (goneFirst && !gone && call == CallHooks::Call::Unlink && qstrcmp(name, "old.txt") == 0)
                gone = QFile::remove(marker);
            if ((gone || noLinks) && !done && call == CallHooks::Call::Unlink && qstrcmp(name, "drv") == 0)
                done = TestSupport::writeFile(earlier + QStringLiteral("/late.txt"), "late");
            if (done || freshMarker)
                return 0;
            // The first call that names the marker is the one that takes it out: the walk passes it by.
            if (meanwhile == QLatin1String("gone") && qstrcmp(name, ".tevrano-unpack") == 0) {
                done = QFile::remove(marker);
            } else if (meanwhile.startsWith(QLatin1String("folder ")) && qstrcmp(name, ".tevrano-unpack") == 0
                && (meanwhile == QLatin1String("folder first") || call == CallHooks::Call::Unlink)) {
                done
                    = QFile::remove(marker) && TestSupport::writeFile(marker + QStringLiteral("/theirs.txt"), "theirs");
            } else if ((meanwhile == QLatin1String("folder") || meanwhile == QLatin1String("file")
                           || meanwhile == QLatin1String("full"))
                && call == CallHooks::Call::Unlink && qstrcmp(name, "drv") == 0) {
                if (meanwhile == QLatin1String("folder"))
                    done = TestSupport::writeFile(marker + QStringLiteral("/theirs.txt"), "theirs");
                else if (meanwhile == QLatin1String("file"))
                    done = TestSupport::writeFile(marker, "theirs");
                else
                    done = full = TestSupport::writeFile(earlier + QStringLiteral("/late.txt"), "late");
            }
            return 0;
        });
        if (noLinks)
            CallHooks::setLinkFailure(EPERM);
        Outcome outcome;
        {
            DriverInstallTask task(package, downloads);
            outcome = run(task);
        }
        CallHooks::setBeforeCall({});
        CallHooks::setLinkFailure(0);
        QVERIFY(done);
        if (!named.isEmpty()) {
            QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
            QCOMPARE(outcome.finished, 0);
            const QString message
                = QStringLiteral("extract dest dir cannot be emptied %1: %1/%2 (made during the removal)")
                      .arg(earlier, named);
            QVERIFY2(logged(message), qPrintable(logs.join(QLatin1Char('\n'))));
            // The earlier run's own marker, or a fresh one where it had gone; nothing set aside left beside the
            // folder.
            if (freshMarker)
                QVERIFY2(inodeOf(marker) != 0, "a plain file marks the folder");
            else
                QCOMPARE(inodeOf(marker), markerInode);
            QCOMPARE(TestSupport::readFile(marker), QByteArray());
            QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                QStringList({QStringLiteral("drv"), QStringLiteral("drv.zip")}));
            QFile::remove(earlier + QStringLiteral("/late.txt"));
            DriverInstallTask next(package, downloads);
            outcome = run(next);
        }
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(filesBelow(earlier),
            QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                QStringLiteral("a/Setup.exe"), QStringLiteral("b/x.txt")}));
        QCOMPARE(setAside(downloads), QStringList());
    }

    void runEndedWhileEmptyingLeavesAFolderTheNextRunTakes_data()
    {
        QTest::addColumn<QString>("meanwhile"); // what happens just before the folder's own removal
        QTest::addColumn<int>("kind"); // of the call the removal ends before
        const QList<QPair<QString, QList<CallHooks::Call>>> cases {
            {QString(), {CallHooks::Call::Open, CallHooks::Call::Unlink, CallHooks::Call::Create}},
            {QStringLiteral("late"),
                {CallHooks::Call::Open, CallHooks::Call::Unlink, CallHooks::Call::Rename, CallHooks::Call::Create}},
            {QStringLiteral("folder"),
                {CallHooks::Call::Open, CallHooks::Call::Unlink, CallHooks::Call::Rename, CallHooks::Call::Create}},
            // Where the file system keeps no mark on the folder, the empty one left is still taken.
            {QStringLiteral("no mark"), {CallHooks::Call::Open, CallHooks::Call::Unlink, CallHooks::Call::Create}},
            {QStringLiteral("no mark, no links"), {CallHooks::Call::Open, CallHooks::Call::Unlink}}};
        const QStringList kinds {
            QStringLiteral("unlink"), QStringLiteral("rename"), QStringLiteral("create"), QStringLiteral("open")};
        for (const auto& shape : cases) {
            for (const CallHooks::Call kind : shape.second)
                QTest::newRow(qPrintable(
                    QStringLiteral("%1, before each %2")
                        .arg(shape.first.isEmpty() ? QStringLiteral("alone") : shape.first, kinds.at(int(kind)))))
                    << shape.first << int(kind);
        }
    }

    void runEndedWhileEmptyingLeavesAFolderTheNextRunTakes()
    {
        // The run that empties the earlier folder ends (a crash, a power cut, the user) just before the n-th call
        // of a kind, for every n the emptying makes; the next run installs all the same, and what the ended one set
        // aside does not stay.
        QFETCH(QString, meanwhile);
        QFETCH(int, kind);
        // Only the folder's mark keeps a folder that got a late name ours; a file system without one is the
        // "no mark" rows.
        if (!meanwhile.startsWith(QLatin1String("no mark"))
            && setxattr(QFile::encodeName(downloads).constData(), "user.tevrano-probe", "", 0, 0) != 0)
            QSKIP(qPrintable(QStringLiteral("the file system at %1 keeps no extended attributes: %2")
                                 .arg(downloads, QString::fromLocal8Bit(strerror(errno)))));
        removexattr(QFile::encodeName(downloads).constData(), "user.tevrano-probe");
        constexpr int CallsBound = 200; // far more than the small tree takes
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        int ended = 0;
        for (int n = 1;; ++n) {
            QVERIFY2(n <= CallsBound, "the emptying never got to its end");
            QVERIFY(QDir(earlier).removeRecursively());
            for (const QString& name : setAside(downloads))
                QVERIFY(QFile::remove(downloads + QLatin1Char('/') + name)
                    || QDir(downloads + QLatin1Char('/') + name).removeRecursively());
            QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/.tevrano-unpack"), QByteArray()));
            QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/old.txt"), "old"));
            QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/sub/old.txt"), "old"));

            QProcess emptying;
            emptying.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(EmptyAndEndArgument), downloads, QString::number(kind), QString::number(n), meanwhile});
            QVERIFY2(emptying.waitForFinished(TestSupport::waitMs()), "the emptying process did not end");
            const QByteArray said = emptying.readAllStandardOutput();
            const bool killed = said == "killed\n";
            QVERIFY2(killed
                    ? emptying.exitStatus() == QProcess::CrashExit
                    : emptying.exitStatus() == QProcess::NormalExit && emptying.exitCode() == 0 && said == "done\n",
                qPrintable(QStringLiteral("call %1: said \"%2\", %3")
                               .arg(n)
                               .arg(QString::fromUtf8(said), QString::fromUtf8(emptying.readAllStandardError()))));
            ended += killed ? 1 : 0;

            const QString at = QStringLiteral("ended before call %1: ").arg(n);
            {
                std::lock_guard<std::mutex> lock(logMutex);
                logs.clear();
            }
            DriverInstallTask task(package, downloads);
            const Outcome outcome = run(task);
            QVERIFY2(
                outcome.failures.isEmpty() && outcome.finished == 1, qPrintable(at + logs.join(QLatin1Char('\n'))));
            QCOMPARE(filesBelow(earlier),
                QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                    QStringLiteral("a/Setup.exe"), QStringLiteral("b/x.txt")}));
            // Nothing set aside stays: a folder that took the marker's name was part of the folder, and went with it.
            const QStringList left = setAside(downloads);
            QVERIFY2(left.isEmpty(), qPrintable(at + left.join(QStringLiteral(", "))));
            if (!killed)
                break;
        }
        QVERIFY2(ended > 0, "no call of that kind to end before");
    }

    void putBackTakesOnlyTheMarkerSetAside_data()
    {
        QTest::addColumn<QString>("meanwhile"); // what becomes of the set-aside name as the folder gets a late name
        QTest::addColumn<bool>("outlivesNextRun"); // not taken for a marker an ended run left there
        QTest::newRow("the set-aside name removed") << QStringLiteral("removed") << true;
        QTest::newRow("the set-aside name a folder") << QStringLiteral("folder") << true;
        QTest::newRow("the set-aside name a link") << QStringLiteral("link") << true;
        QTest::newRow("the set-aside name a hard link to a file outside") << QStringLiteral("hard link") << true;
        // Like the marker in all but the file it is: only that tells them apart.
        QTest::newRow("the set-aside name an empty file") << QStringLiteral("empty file") << false;
    }

    void putBackTakesOnlyTheMarkerSetAside()
    {
        // A program writing both in the folder and beside it, just as the marker has been set aside: the folder
        // stays, marked by a plain file of its own, and what took the set-aside name stays as it is.
        QFETCH(QString, meanwhile);
        QFETCH(bool, outlivesNextRun);
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        const QString marker = earlier + QStringLiteral("/.tevrano-unpack");
        QVERIFY(TestSupport::writeFile(marker, QByteArray()));
        QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/sub/old.txt"), "old"));
        const QString precious = dir->filePath(QStringLiteral("precious.txt"));
        QVERIFY(TestSupport::writeFile(precious, "keep"));
        QString aside;
        ino_t planted = 0;
        // At the first call once the set-aside name is there.
        CallHooks::setBeforeCall([&](CallHooks::Call, int, const char*) {
            const QStringList names = setAside(downloads);
            if (!aside.isEmpty() || names.size() != 1
                || !TestSupport::writeFile(earlier + QStringLiteral("/late.txt"), "late"))
                return 0;
            const QString path = downloads + QLatin1Char('/') + names.first();
            if (!QFile::remove(path))
                return 0;
            if ((meanwhile == QLatin1String("folder")
                    && !TestSupport::writeFile(path + QStringLiteral("/theirs.txt"), "theirs"))
                || (meanwhile == QLatin1String("link") && !QFile::link(precious, path))
                || (meanwhile == QLatin1String("hard link")
                    && link(QFile::encodeName(precious).constData(), QFile::encodeName(path).constData()) != 0)
                || (meanwhile == QLatin1String("empty file") && !TestSupport::writeFile(path, QByteArray())))
                return 0;
            planted = inodeOf(path);
            aside = path;
            return 0;
        });
        Outcome outcome;
        {
            DriverInstallTask task(package, downloads);
            outcome = run(task);
        }
        CallHooks::setBeforeCall({});
        QVERIFY(!aside.isEmpty());
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        const QString message
            = QStringLiteral("extract dest dir cannot be emptied %1: %1/late.txt (made during the removal)")
                  .arg(earlier);
        QVERIFY2(logged(message), qPrintable(logs.join(QLatin1Char('\n'))));
        QVERIFY2(inodeOf(marker) != 0, "a plain file marks the folder");
        QVERIFY2(planted == 0 || inodeOf(marker) != planted, "what took the set-aside name marks the folder");
        QCOMPARE(TestSupport::readFile(marker), QByteArray());
        QVERIFY(!TreeRemoval::beingEmptied(earlier));
        struct stat preciousInfo;
        QCOMPARE(lstat(QFile::encodeName(precious).constData(), &preciousInfo), 0);
        QCOMPARE(preciousInfo.st_nlink, nlink_t(meanwhile == QLatin1String("hard link") ? 2 : 1));
        QCOMPARE(TestSupport::readFile(precious), QByteArray("keep"));
        const auto asideStaysAsItWas = [&] {
            if (meanwhile == QLatin1String("removed"))
                return setAside(downloads).isEmpty();
            const QFileInfo info(aside);
            if (meanwhile == QLatin1String("link"))
                return info.isSymLink() && info.symLinkTarget() == precious;
            if (meanwhile == QLatin1String("hard link") || meanwhile == QLatin1String("empty file"))
                return inodeOf(aside) == planted;
            return info.isDir() && filesBelow(aside) == QStringList {QStringLiteral("theirs.txt")};
        };
        QVERIFY(asideStaysAsItWas());
        QCOMPARE(setAside(downloads).size(), meanwhile == QLatin1String("removed") ? 0 : 1);

        // Still the program's own: the next run empties it, and leaves the other's name alone.
        DriverInstallTask next(package, downloads);
        outcome = run(next);
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        if (outlivesNextRun)
            QVERIFY(asideStaysAsItWas());
        QCOMPARE(TestSupport::readFile(precious), QByteArray("keep"));
    }

    void setAsideMarkersOfEndedRunsGo_data()
    {
        QTest::addColumn<QString>("shape"); // of what holds a set-aside name
        QTest::addColumn<bool>("goes");
        QTest::newRow("an empty file") << QStringLiteral("empty") << true;
        QTest::newRow("a file with something in it") << QStringLiteral("text") << false;
        QTest::newRow("a link to an empty file") << QStringLiteral("link") << false;
        QTest::newRow("a folder") << QStringLiteral("folder") << false;
        QTest::newRow("an empty FIFO") << QStringLiteral("fifo") << false;
        QTest::newRow("another user's empty file") << QStringLiteral("other's") << false;
    }

    void setAsideMarkersOfEndedRunsGo()
    {
        // What runs that ended while emptying the folder left beside it, under every name its marker takes there.
        QFETCH(QString, shape);
        QFETCH(bool, goes);
        if (shape == QLatin1String("other's") && geteuid() != 0)
            QSKIP("Only root may leave a file of another user's");
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString empty = dir->filePath(QStringLiteral("empty.txt"));
        QVERIFY(TestSupport::writeFile(empty, QByteArray()));
        const QStringList names = TreeRemoval::asideNames(QStringLiteral("drv"), PackageUnpacker::MarkerName);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            const QString path = downloads + QLatin1Char('/') + name;
            if (shape == QLatin1String("link"))
                QVERIFY(QFile::link(empty, path));
            else if (shape == QLatin1String("folder"))
                QVERIFY(QDir().mkpath(path));
            else if (shape == QLatin1String("fifo"))
                QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
            else
                QVERIFY(TestSupport::writeFile(path, shape == QLatin1String("text") ? "theirs" : ""));
            if (shape == QLatin1String("other's"))
                QCOMPARE(lchown(QFile::encodeName(path).constData(), UnprivilegedId, UnprivilegedId), 0);
        }

        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        QStringList staying = goes ? QStringList() : names;
        staying.sort();
        QCOMPARE(setAside(downloads), staying);
        QCOMPARE(TestSupport::readFile(empty), QByteArray());
        QVERIFY(QFileInfo::exists(empty));
        QCOMPARE(filesBelow(downloads + QStringLiteral("/drv")),
            QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                QStringLiteral("a/Setup.exe"), QStringLiteral("b/x.txt")}));
    }

    void setAsideNamesNeverPileUp_data()
    {
        QTest::addColumn<QString>("meanwhile"); // what the emptying meets once the marker has left the folder
        QTest::addColumn<bool>("namesHeld"); // every name beside the folder that its marker takes first is held
        // Held by what the program keeps: folders of another's.
        QTest::newRow("the eight names held") << QString() << true;
        // A folder at the marker's name belongs to the folder; runs end at each call after it came.
        QTest::newRow("a folder at the marker's name") << QStringLiteral("folder") << false;
    }

    void setAsideNamesNeverPileUp()
    {
        // Ten runs end (a crash, a power cut) once the marker has left the folder; the next install takes the
        // folder, and of what the ended runs set aside beside it nothing stays.
        QFETCH(QString, meanwhile);
        QFETCH(bool, namesHeld);
        if (setxattr(QFile::encodeName(downloads).constData(), "user.tevrano-probe", "", 0, 0) != 0)
            QSKIP(qPrintable(QStringLiteral("the file system at %1 keeps no extended attributes: %2")
                                 .arg(downloads, QString::fromLocal8Bit(strerror(errno)))));
        removexattr(QFile::encodeName(downloads).constData(), "user.tevrano-probe");
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        QStringList held;
        if (namesHeld) {
            held = TreeRemoval::asideNames(QStringLiteral("drv"), PackageUnpacker::MarkerName);
            for (const QString& name : qAsConst(held))
                QVERIFY(TestSupport::writeFile(
                    downloads + QLatin1Char('/') + name + QStringLiteral("/theirs.txt"), "theirs"));
            held.sort();
        }
        const QString earlier = downloads + QStringLiteral("/drv");
        constexpr int Runs = 10;
        int ended = 0;
        for (int n = 1; n <= Runs; ++n) {
            QVERIFY(QDir(earlier).removeRecursively());
            QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/.tevrano-unpack"), QByteArray()));
            QVERIFY(TestSupport::writeFile(earlier + QStringLiteral("/old.txt"), "old"));
            QProcess emptying;
            emptying.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(EmptyAndEndArgument), downloads, QString::number(AfterMarkerLeft),
                    QString::number(namesHeld ? 1 : n), meanwhile});
            QVERIFY2(emptying.waitForFinished(TestSupport::waitMs()), "the emptying process did not end");
            const QByteArray said = emptying.readAllStandardOutput();
            QVERIFY2(said == "killed\n" || said == "done\n",
                qPrintable(QStringLiteral("run %1: said \"%2\", %3")
                               .arg(n)
                               .arg(QString::fromUtf8(said), QString::fromUtf8(emptying.readAllStandardError()))));
            ended += said == "killed\n" ? 1 : 0;
        }
        QVERIFY2(ended >= (namesHeld ? Runs : 3), qPrintable(QString::number(ended)));

        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QVERIFY2(outcome.failures.isEmpty() && outcome.finished == 1, qPrintable(logs.join(QLatin1Char('\n'))));
        QCOMPARE(filesBelow(earlier),
            QStringList({QStringLiteral(".tevrano-unpack"), QStringLiteral("a/DPInst.xml"),
                QStringLiteral("a/Setup.exe"), QStringLiteral("b/x.txt")}));
        QCOMPARE(setAside(downloads), held);
        for (const QString& name : qAsConst(held))
            QCOMPARE(filesBelow(downloads + QLatin1Char('/') + name), QStringList {QStringLiteral("theirs.txt")});
    }

    void unmarkedFolderIsTakenOnlyWhileEmpty()
    {
        // An empty folder at the package's name that the program never marked: another program makes a name in it
        // just before each call the preparing makes. Nothing in it is removed; once it holds a name it is refused.
        constexpr int CallsBound = 200; // far more than the preparing takes
        const QString package = downloads + QStringLiteral("/drv.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("a/Setup.exe")), file("b/x.txt")}));
        const QString earlier = downloads + QStringLiteral("/drv");
        const QString theirs = earlier + QStringLiteral("/theirs.txt");
        for (int n = 1;; ++n) {
            QVERIFY2(n <= CallsBound, "the preparing never got to its end");
            QVERIFY(QDir().mkpath(earlier));
            int seen = 0;
            bool made = false;
            CallHooks::setBeforeCall([&](CallHooks::Call, int, const char*) {
                if (!made && ++seen == n)
                    made = TestSupport::writeFile(theirs, "theirs");
                return 0;
            });
            bool prepared = false;
            {
                std::lock_guard<std::mutex> lock(logMutex);
                logs.clear();
            }
            {
                PreparingTask task(package, downloads);
                prepared = task.prepare();
            }
            CallHooks::setBeforeCall({});
            const QString at = QStringLiteral("made before call %1: ").arg(n);
            if (!made) {
                QVERIFY2(prepared, qPrintable(at + logs.join(QLatin1Char('\n'))));
                QVERIFY(!QFileInfo::exists(earlier));
                break;
            }
            QVERIFY2(TestSupport::readFile(theirs) == "theirs", qPrintable(at + QStringLiteral("the name is gone")));
            QVERIFY2(!prepared, qPrintable(at + QStringLiteral("the folder was taken")));
            QVERIFY2(logged(QStringLiteral("extract dest dir exists and is not ours ") + earlier),
                qPrintable(at + logs.join(QLatin1Char('\n'))));
            QVERIFY(QDir(earlier).removeRecursively());
        }
    }

    void refusesHostilePackages_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("escape");
        const QString escape = QStringLiteral("escaped.txt");
        QTest::newRow("dot-dot") << QList<Entry> {installer("Setup.exe"), file("../../escaped.txt")} << escape;
        QTest::newRow("dot-dot with backslashes")
            << QList<Entry> {installer("Setup.exe"), file("..\\..\\escaped.txt")} << escape;
        QTest::newRow("absolute") << QList<Entry> {installer("Setup.exe"), file(QStringLiteral("%1/escaped.txt"))}
                                  << escape;
        QTest::newRow("drive letter") << QList<Entry> {installer("Setup.exe"), file("C:/escaped.txt")} << escape;
        // The longest name a zip holds, of short parts: a folder chain no path could name.
        QTest::newRow("name no path can hold")
            << QList<Entry> {installer("Setup.exe"), file(QStringLiteral("d/").repeated(32767) + QLatin1Char('f'))}
            << QString();
        QTest::newRow("link out") << QList<Entry> {installer("Setup.exe"), PackageBuilder::link("out", "%1")}
                                  << QString();
        QTest::newRow("write through link")
            << QList<Entry> {PackageBuilder::link("out", "../.."), file("out/escaped.txt"), installer("Setup.exe")}
            << escape;
    }

    void refusesHostilePackages()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, escape);
        for (Entry& entry : entries) {
            entry.name.replace(QStringLiteral("%1"), dir->path());
            entry.linkTarget.replace(QStringLiteral("%1"), dir->path());
        }
        const QString package = downloads + QStringLiteral("/evil.zip");
        QVERIFY(PackageBuilder::writeZip(package, entries));

        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QVERIFY(logged(QStringLiteral("unzip fail")));
        QVERIFY(QFileInfo::exists(package));
        if (!escape.isEmpty()) {
            QVERIFY(!QFileInfo::exists(dir->filePath(escape)));
            QVERIFY(!QFileInfo::exists(downloads + QLatin1Char('/') + escape));
            QVERIFY(!QFileInfo::exists(QStringLiteral("/") + escape));
        }
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
    }

    void failsWithUnpackFailure_data()
    {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("folderMade");
        QTest::newRow("missing package") << QStringLiteral("none.zip") << QByteArray() << "download drvpath not exist"
                                         << false;
        // A package that cannot be read fails before anything is made.
        QTest::newRow("corrupt zip") << QStringLiteral("bad.zip") << QByteArray("PK\x03\x04 not really a zip")
                                     << "unzip fail" << false;
        QTest::newRow("other suffix") << QStringLiteral("drv.rar") << QByteArray("Rar!") << QString() << false;
    }

    void failsWithUnpackFailure()
    {
        QFETCH(QString, packageName);
        QFETCH(QByteArray, content);
        QFETCH(QString, log);
        QFETCH(bool, folderMade);
        const QString package = downloads + QLatin1Char('/') + packageName;
        if (!content.isEmpty())
            QVERIFY(TestSupport::writeFile(package, content));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        if (!log.isEmpty())
            QVERIFY(logged(log));
        QCOMPARE(QFileInfo::exists(package), !content.isEmpty());
        // An unknown type is not unpacked at all.
        QCOMPARE(QFileInfo::exists(downloads + QLatin1Char('/') + QFileInfo(packageName).baseName()), folderMade);
    }

    void zipWithoutInstallerFails()
    {
        const QString package = downloads + QStringLiteral("/docs.zip");
        QVERIFY(PackageBuilder::writeZip(package, {file("a/readme.txt"), file("b/driver.inf")}));
        DriverInstallTask task(package, downloads);
        QCOMPARE(run(task).failures, QList<int> {UnpackFailed});
        QVERIFY(logged(QStringLiteral("check zip file fail")));
    }

    void sevenZipCutOffByItsTimeFails()
    {
        // What 7-Zip left when it was ended is no package to search. Its stand-in lists the package as 7-Zip does,
        // then holds its unpacking until it is ended, so that only the time limit ends it here.
        const QString package = downloads + QStringLiteral("/brother.exe");
        QVERIFY(PackageBuilder::writeSelfExtracting(package, {installer(QStringLiteral("Setup.exe")), file("a.inf")}));
        const QString sevenZip = dir->filePath(QStringLiteral("holding-7z"));
        QVERIFY(TestSupport::writeFile(sevenZip,
            "#!/bin/bash\nif [ \"$1\" != x ]; then\n  echo \"$1\" >\"$0.asked\"\n  exec '"
                + QFile::encodeName(QCoreApplication::applicationDirPath())
                + "/7z.exe' \"$@\"\nfi\nexec -a \"$0\" sleep infinity\n"));
        QVERIFY(QFile::setPermissions(sevenZip, QFile::permissions(sevenZip) | QFile::ExeOwner));
        // The stand-in's processes, whichever state they are in: the shell running it, then the hold under its name.
        const auto running = [&] {
            QList<qint64> pids;
            for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QList<QByteArray> arguments
                    = TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
                if (arguments.contains(QFile::encodeName(sevenZip)))
                    pids << pid.toLongLong();
            }
            return pids;
        };
        DriverInstallTask task(package, downloads);
        task.setSevenZipProgram(sevenZip);
        task.setExtractTimeout(1);
        Outcome outcome;
        // Should the limit not end the hold, the test ends it, so that the task returns.
        QVERIFY2(TestSupport::returnsWithin([&] { outcome = run(task); }, StopBoundMs,
                     [&] {
                         for (const qint64 pid : running())
                             ::kill(pid_t(pid), SIGKILL);
                     }),
            "7-Zip was held beyond its time limit");
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        QVERIFY(logged(QStringLiteral("7z did not finish within 1 ms")));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        // The stand-in was the 7-Zip asked (to list the package first), and was ended, not left behind.
        QCOMPARE(TestSupport::readFile(sevenZip + QStringLiteral(".asked")), QByteArray("l\n"));
        QCOMPARE(running(), QList<qint64>());
    }

    void selfExtractingPackage7ZipCannotUnpackFails_data()
    {
        QTest::addColumn<QList<PackageBuilder::RawEntry>>("entries");
        QTest::addColumn<QString>("log");
        PackageBuilder::RawEntry setup = PackageBuilder::rawFile("a/Setup.exe", PackageBuilder::installerScript());
        setup.unixMode = S_IFREG | 0755;
        PackageBuilder::RawEntry damaged = PackageBuilder::rawFile("a/driver.cab", "cab");
        damaged.wrongCrc = true;
        // 7-Zip would ask whether to replace the first; nobody can answer, so the second is not
        // dropped silently.
        QTest::newRow("two entries of one name")
            << QList<PackageBuilder::RawEntry> {setup, PackageBuilder::rawFile("a/x.inf", "1"),
                   PackageBuilder::rawFile("a/x.inf", "2")}
            << QStringLiteral("entry already exists: 7z could not unpack every entry of {package}");
        QTest::newRow("damaged data") << QList<PackageBuilder::RawEntry> {setup, damaged}
                                      << QStringLiteral("7z failed on {package} with exit code 2");
        // 7-Zip leaves a name without the UTF-8 flag as raw GBK; its readable form is taken already.
        PackageBuilder::RawEntry flagged = PackageBuilder::rawFile(QStringLiteral("a/说明.txt").toUtf8(), "1");
        flagged.utf8 = true;
        QTextCodec* const gbk = QTextCodec::codecForName("GBK");
        QTest::newRow("GBK name read as one already there")
            << QList<PackageBuilder::RawEntry> {setup, flagged,
                   PackageBuilder::rawFile(gbk->fromUnicode(QStringLiteral("a/说明.txt")), "2")}
            << QStringLiteral("entry already exists: {folder}/a/说明.txt");
        // Every name that keeps its raw form is named, in whatever order the folder lists them.
        PackageBuilder::RawEntry manual = PackageBuilder::rawFile(QStringLiteral("a/手册.txt").toUtf8(), "1");
        manual.utf8 = true;
        QTest::newRow("two GBK names read as ones already there")
            << QList<PackageBuilder::RawEntry> {setup, flagged,
                   PackageBuilder::rawFile(gbk->fromUnicode(QStringLiteral("a/说明.txt")), "2"), manual,
                   PackageBuilder::rawFile(gbk->fromUnicode(QStringLiteral("a/手册.txt")), "2")}
            << QStringLiteral("entry already exists: {folder}/a/说明.txt; entry already exists: {folder}/a/手册.txt");
    }

    void selfExtractingPackage7ZipCannotUnpackFails()
    {
        QFETCH(QList<PackageBuilder::RawEntry>, entries);
        QFETCH(QString, log);
        const QString package = downloads + QStringLiteral("/brother.exe");
        QVERIFY(PackageBuilder::writeSelfExtracting(package, entries));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        log.replace(QStringLiteral("{package}"), package)
            .replace(QStringLiteral("{folder}"), downloads + QStringLiteral("/brother"));
        QVERIFY2(loggedInAnyOrder(log), qPrintable(log));
        QVERIFY(logged(QStringLiteral("unpack exe fail")));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        QCOMPARE(LinkCheck::leadingOut(downloads + QStringLiteral("/brother")), QStringList());
        // A name left as raw GBK is beyond Qt's removal of the temporary folder.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(downloads).toStdString(), ignored);
    }

    void unpacksSelfExtractingPackage()
    {
        const QString package = downloads + QStringLiteral("/brother.exe");
        QVERIFY(PackageBuilder::writeSelfExtracting(package,
            {installer(QStringLiteral("Brother/gdi/Setup.exe")), file("Brother/gdi/brprinter.inf"),
                file("Brother/readme.txt")}));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        const auto starts = WinSim::Journal::entries(QStringLiteral("program.start"));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().value(QStringLiteral("folder")).toString(), downloads + QStringLiteral("/brother/gdi"));
        QVERIFY(starts.first().value(QStringLiteral("arguments")).toArray().isEmpty());
        QVERIFY(logged(QStringLiteral("7z exit code: 0")));
    }

    void selfExtractingPackageStaysInItsFolder()
    {
        // 7-Zip's own output is held to the same rule: nothing lands or points outside the folder.
        const QString outside = dir->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        const QString package = downloads + QStringLiteral("/evil.exe");
        QVERIFY(PackageBuilder::writeSelfExtracting(package,
            {installer(QStringLiteral("Setup.exe")), file(QStringLiteral("../../escaped.txt")),
                file(dir->filePath(QStringLiteral("escaped-absolute.txt"))), PackageBuilder::link("out", outside),
                PackageBuilder::link("up", "../.."), file(QStringLiteral("up/escaped.txt"))}));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.finished + outcome.failures.size(), 1);
        if (!outcome.failures.isEmpty())
            QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("escaped.txt"))));
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("escaped-absolute.txt"))));
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/escaped.txt")));
        QVERIFY(QDir(outside).isEmpty());
        QCOMPARE(LinkCheck::leadingOut(downloads + QStringLiteral("/evil")), QStringList());
        QVERIFY(QFileInfo::exists(package));
    }

    void markerStaysTheProgramsOwn_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<bool>("selfExtracting");
        QTest::addColumn<QString>("log"); // empty: installs
        // What a 7-Zip stand-in does after the real one, in the folder $out; empty: the real one alone.
        QTest::addColumn<QByteArray>("sevenZipAfter");
        // What the flatten lifts lands on the marker.
        const QList<Entry> linkOut {installer(QStringLiteral("pkg/Setup.exe")),
            PackageBuilder::link(QStringLiteral("pkg/.tevrano-unpack"), QStringLiteral("../x"))};
        const QList<Entry> dangling {installer(QStringLiteral("pkg/Setup.exe")),
            PackageBuilder::link(QStringLiteral("pkg/.tevrano-unpack"), QStringLiteral("nowhere"))};
        const QList<Entry> plainFile {installer(QStringLiteral("pkg/Setup.exe")), file(QStringLiteral("pkg/.tevrano-unpack"))};
        const QString taken = QStringLiteral("entry takes the name of the unpack marker: pkg/.tevrano-unpack");
        QTest::newRow("link leading out, zip") << linkOut << false << taken << QByteArray();
        QTest::newRow("dangling link, zip") << dangling << false << taken << QByteArray();
        QTest::newRow("file, zip") << plainFile << false << taken << QByteArray();
        QTest::newRow("dangling link, self-extracting") << dangling << true << QString() << QByteArray();
        QTest::newRow("file, self-extracting") << plainFile << true << QString() << QByteArray();
        // A folder in its place, holding a link to the package's folder: taken away by handles, never followed.
        QTest::newRow("folder left by 7-Zip")
            << QList<Entry> {installer(QStringLiteral("pkg/Setup.exe"))} << true << QString()
            << QByteArray("rm -f \"$out/.tevrano-unpack\" && mkdir -p \"$out/.tevrano-unpack/in\" && "
                          "echo x >\"$out/.tevrano-unpack/in/x\" && ln -s ../../pkg \"$out/.tevrano-unpack/in/pkg\"\n");
    }

    void markerStaysTheProgramsOwn()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(bool, selfExtracting);
        QFETCH(QString, log);
        QFETCH(QByteArray, sevenZipAfter);
        const QString package = downloads + (selfExtracting ? QStringLiteral("/pkg.exe") : QStringLiteral("/pkg.zip"));
        QVERIFY(selfExtracting ? PackageBuilder::writeSelfExtracting(package, entries)
                               : PackageBuilder::writeZip(package, entries));
        const QString sevenZip = sevenZipAfter.isEmpty() ? QString() : sevenZipStandIn(sevenZipAfter, QString());
        const QString marker = downloads + QStringLiteral("/pkg/.tevrano-unpack");
        // Every later run of the package may remove what the one before left, and runs as far as the first did.
        for (int attempt = 0; attempt < 2; ++attempt) {
            DriverInstallTask task(package, downloads);
            if (!sevenZip.isEmpty())
                task.setSevenZipProgram(sevenZip);
            const Outcome outcome = run(task);
            QCOMPARE(outcome.finished, log.isEmpty() ? 1 : 0);
            QCOMPARE(outcome.failures, log.isEmpty() ? QList<int>() : QList<int> {UnpackFailed});
            if (!log.isEmpty()) {
                // Refused before anything is made.
                QVERIFY2(logged(log), qPrintable(log));
                QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/pkg")));
                continue;
            }
            struct stat info;
            QVERIFY2(lstat(QFile::encodeName(marker).constData(), &info) == 0 && S_ISREG(info.st_mode),
                "the marker is a file of the program's own");
            QCOMPARE(info.st_size, off_t(0));
            QCOMPARE(LinkCheck::leadingOut(downloads + QStringLiteral("/pkg")), QStringList());
        }
        QVERIFY(!logged(QStringLiteral("extract dest dir exists and is not ours")));
    }

    void markerThatCannotBeClaimedFailsTheUnpack()
    {
        if (geteuid() != 0)
            QSKIP("Only root may leave a folder its user cannot empty");
        // 7-Zip leaves in the marker's place a folder holding what its user may not remove (moved there whole from
        // beside the download): the folder cannot be marked as the program's own, so it is no package to install.
        const QString package = downloads + QStringLiteral("/pkg.exe");
        QVERIFY(PackageBuilder::writeSelfExtracting(package, {installer(QStringLiteral("Setup.exe"))}));
        QVERIFY(TreeOwner::giveTree(QFile::encodeName(dir->path()), UnprivilegedId));
        const QString blocker = dir->filePath(QStringLiteral("blocker"));
        QVERIFY(TestSupport::writeFile(blocker + QStringLiteral("/sub/f"), "root's"));
        QCOMPARE(chmod(QFile::encodeName(blocker).constData(), 0777), 0);
        const QString sevenZip
            = sevenZipStandIn("rm -f \"$out/.tevrano-unpack\" && mv \"$precious\" \"$out/.tevrano-unpack\"\n", blocker);
        Outcome outcome;
        {
            const ActingAsUser user(dir->path());
            QVERIFY(user.active());
            DriverInstallTask task(package, downloads);
            task.setSevenZipProgram(sevenZip);
            outcome = run(task);
        }
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QCOMPARE(outcome.finished, 0);
        const QString folder = downloads + QStringLiteral("/pkg");
        const QString message = QStringLiteral("cannot mark folder %1: %1/.tevrano-unpack/sub/f (%2)")
                                    .arg(folder, QString::fromLocal8Bit(strerror(EACCES)));
        QVERIFY2(logged(message), qPrintable(logs.join(QLatin1Char('\n'))));
        QVERIFY(logged(QStringLiteral("unpack exe fail")));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/.tevrano-unpack/sub/f")), QByteArray("root's"));
    }

    void stopBeforeTheFlattenKeepsTheTreeAsJudged()
    {
        // Judged inside pkg/, the link stays in the folder; lifted to the top it would lead beside it.
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(PackageBuilder::writeZip(package, {installer(QStringLiteral("pkg/Setup.exe")), file(QStringLiteral("x")),
            PackageBuilder::link(QStringLiteral("pkg/l"), QStringLiteral("../x"))}));
        DriverInstallTask task(package, downloads);
        // The unpack has ended when it reports 90; the stop comes before the flatten.
        connect(&task, &QBaseTask::signalProgress, this, [&](int value) {
            if (value == 90)
                task.requestStop();
        }, Qt::DirectConnection);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.progress, QList<int> {90});
        QCOMPARE(outcome.failures, QList<int> {UnpackFailed});
        QVERIFY(logged(QStringLiteral("stopped before the package was flattened")));
        QCOMPARE(LinkCheck::leadingOut(downloads + QStringLiteral("/pkg")), QStringList());
        QVERIFY(QFileInfo::exists(downloads + QStringLiteral("/pkg/pkg/Setup.exe")));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
    }

    void noLinkLeadsOutOnceFlattened_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("road"); // zip, self-extracting, archiver, lifting archiver
        QTest::addColumn<int>("failure"); // -1: finished
        QTest::addColumn<QString>("log");
        // a is judged from pkg/, where it stays inside; lifted to the top it leads beside the folder, and moving
        // pkg/b onto the link b would write through b and a.
        const QList<Entry> planted {PackageBuilder::link(QStringLiteral("pkg/a"), QStringLiteral("../planted.dll")),
            file(QStringLiteral("pkg/b"), "EVIL"), PackageBuilder::link(QStringLiteral("b"), QStringLiteral("a"))};
        // A plain package: a link to a file beside its lone folder.
        const QList<Entry> beside {file(QStringLiteral("real.txt")), installer(QStringLiteral("d/Setup.exe")),
            PackageBuilder::link(QStringLiteral("d/lnk"), QStringLiteral("../real.txt"))};
        const QString removedA = QStringLiteral("entry leads outside the folder: {folder}/a");
        const QString removedLnk = QStringLiteral("entry leads outside the folder: {folder}/lnk");
        // 7-Zip itself refuses a link that climbs, and says so.
        const QString sevenZipRefuses = QStringLiteral("7z failed on {package} with exit code 2");
        QTest::newRow("planted, zip") << planted << "zip" << int(UnpackFailed) << removedA;
        QTest::newRow("planted, self-extracting")
            << planted << "self-extracting" << int(UnpackFailed) << sevenZipRefuses;
        // The archiver road lifts nothing: every link stays where it was judged.
        QTest::newRow("planted, archiver")
            << planted << "archiver" << int(UnpackFailed) << QStringLiteral("check zip file fail");
        QTest::newRow("planted, lifting archiver") << planted << "lifting archiver" << int(UnpackFailed) << removedA;
        QTest::newRow("beside, zip") << beside << "zip" << int(UnpackFailed) << removedLnk;
        QTest::newRow("beside, self-extracting") << beside << "self-extracting" << int(UnpackFailed) << sevenZipRefuses;
        QTest::newRow("beside, archiver")
            << beside << "archiver" << -1 << QStringLiteral("install driver process is quit: 0");
        QTest::newRow("beside, lifting archiver") << beside << "lifting archiver" << int(UnpackFailed) << removedLnk;
    }

    void noLinkLeadsOutOnceFlattened()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, road);
        QFETCH(int, failure);
        QFETCH(QString, log);
        const bool selfExtracting = road == QLatin1String("self-extracting");
        const QString package = downloads + (selfExtracting ? QStringLiteral("/pkg.exe") : QStringLiteral("/pkg.zip"));
        const QString folder = downloads + QStringLiteral("/pkg");
        QVERIFY(selfExtracting ? PackageBuilder::writeSelfExtracting(package, entries)
                               : PackageBuilder::writeZip(package, entries));

        std::unique_ptr<DriverInstallTask> task;
        if (road.endsWith(QLatin1String("archiver"))) {
            // The maker's archiver unpacks beside the package, links as they are; some archivers then lift a lone
            // folder's entries up, as "extract here" does.
            QByteArray script = "#!/bin/sh\npackage=\"${1#*;}\"\nout=\"${package%.*}\"\n'"
                + QFile::encodeName(QCoreApplication::applicationDirPath())
                + "/7z.exe' x -snld \"$package\" \"-o$out\" >/dev/null || exit 1\n";
            if (road.startsWith(QLatin1String("lifting")))
                script += "set -- \"$out\"/*/\n[ $# -eq 1 ] && [ -d \"$1\" ] || exit 0\ntop=\"${1%/}\"\n"
                          "for entry in \"$top\"/*; do mv -T \"$entry\" \"$out/${entry##*/}\" || exit 1; done\n"
                          "rmdir \"$top\"\n";
            const QString archiver = dir->filePath(QStringLiteral("archiver.sh"));
            QVERIFY(TestSupport::writeFile(archiver, script));
            QVERIFY(QFile::setPermissions(archiver, QFile::permissions(archiver) | QFile::ExeOwner));
            auto byArchiver = std::make_unique<DriverInstallByParrockTask>(package, downloads);
            byArchiver->setArchiverProgram(archiver);
            task = std::move(byArchiver);
        } else {
            task = std::make_unique<DriverInstallTask>(package, downloads);
        }
        const Outcome outcome = run(*task);
        // Nothing was written beside the folder, and no link left in it leads out, as the kernel follows them.
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList {QStringLiteral("pkg"), QFileInfo(package).fileName()}));
        QCOMPARE(LinkCheck::leadingOut(folder), QStringList());
        // And the outcome says why.
        QCOMPARE(outcome.failures, failure < 0 ? QList<int>() : QList<int> {failure});
        QCOMPARE(outcome.finished, failure < 0 ? 1 : 0);
        log.replace(QStringLiteral("{folder}"), folder).replace(QStringLiteral("{package}"), package);
        QVERIFY2(logged(log), qPrintable(log));
    }

    void runsExecutableThatIsNoArchive_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::newRow("absolute path") << false;
        // Relative to the program's current folder, not to the folder the installer runs in.
        QTest::newRow("relative path") << true;
    }

    void runsExecutableThatIsNoArchive()
    {
        QFETCH(bool, relative);
        const QString package = downloads + QStringLiteral("/plainsetup.exe");
        QVERIFY(TestSupport::writeFile(package, PackageBuilder::installerScript()));
        QVERIFY(QFile::setPermissions(package, QFile::permissions(package) | QFile::ExeOwner));
        const QString previous = QDir::currentPath();
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        QVERIFY(QDir::setCurrent(dir->path()));
        DriverInstallTask task(relative ? QDir(dir->path()).relativeFilePath(package) : package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.progress, QList<int> {95});
        QCOMPARE(outcome.finished, 1);
        const auto starts = WinSim::Journal::entries(QStringLiteral("program.start"));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().value(QStringLiteral("program")).toString(), QStringLiteral("plainsetup.exe"));
        QCOMPARE(starts.first().value(QStringLiteral("folder")).toString(), downloads);
        QVERIFY(starts.first().value(QStringLiteral("arguments")).toArray().isEmpty());
        // 7-Zip's verdict is only logged.
        QVERIFY(!logged(QStringLiteral("7z exit code: 0")));
        QVERIFY(QFileInfo::exists(package));
    }

    void unsignedPackageIsNotRunItself()
    {
        const QString package = downloads + QStringLiteral("/plainsetup.exe");
        QVERIFY(TestSupport::writeFile(package, PackageBuilder::installerScript() + "# rebuilt by someone else\n"));
        QVERIFY(QFile::setPermissions(package, QFile::permissions(package) | QFile::ExeOwner));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.progress, QList<int> {95});
        QCOMPARE(outcome.failures, QList<int> {InstallerStartFailed});
        QCOMPARE(outcome.finished, 0);
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        const auto checks = WinSim::Journal::entries(QStringLiteral("trust.verify"));
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().value(QStringLiteral("file")).toString(), package);
        QVERIFY(QFileInfo::exists(package));
    }

    void installerThatDoesNotStartFails()
    {
        // Trusted bytes, but unpacked without the executable bit: the process cannot start.
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(PackageBuilder::writeZip(package,
            {PackageBuilder::file(QStringLiteral("a/Setup.exe"), PackageBuilder::installerScript(), 0644),
                file("b/x.txt")}));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.finished, 0);
        QCOMPARE(outcome.failures, QList<int> {InstallerStartFailed});
        QVERIFY(logged(QStringLiteral("install driver process is start: 0")));
        QVERIFY(logged(QStringLiteral("install driver process is quit: ")));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
    }

    void unsignedInstallerNeedsConsent_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("answer"); // -1: no page listens, 2: the page never answers
        QTest::addColumn<bool>("runs");
        QTest::newRow("policy refuses") << QStringLiteral("refuse") << -1 << false;
        QTest::newRow("policy allows") << QStringLiteral("allow") << -1 << true;
        QTest::newRow("no policy") << QString() << -1 << false;
        QTest::newRow("user declines") << QStringLiteral("allow") << 0 << false;
        QTest::newRow("user confirms") << QStringLiteral("refuse") << 1 << true;
        QTest::newRow("no answer") << QStringLiteral("allow") << 2 << false;
    }

    void unsignedInstallerNeedsConsent()
    {
        QFETCH(QString, policy);
        QFETCH(int, answer);
        QFETCH(bool, runs);
        setPolicy(policy);
        const QString package = downloads + QStringLiteral("/unsigned.zip");
        QByteArray script = PackageBuilder::installerScript() + "# rebuilt by someone else\n";
        QVERIFY(PackageBuilder::writeZip(
            package, {PackageBuilder::file(QStringLiteral("x/DPInst.exe"), script, 0755), file("y/readme.txt")}));

        DriverInstallTask task(package, downloads);
        task.setConfirmTimeout(NoAnswerTimeoutMs);
        QStringList asked;
        if (answer >= 0) {
            connect(&task, &DriverInstallTask::signalConfirmUnsigned, this, [&](const QString& path) {
                asked << path;
                if (answer != 2)
                    task.onConfirmUnsigned(answer == 1);
            });
        }
        const Outcome outcome = run(task);
        QCOMPARE(outcome.finished, runs ? 1 : 0);
        QCOMPARE(outcome.failures, runs ? QList<int>() : QList<int> {InstallerStartFailed});
        QCOMPARE(WinSim::Journal::entries(QStringLiteral("program.start")).size(), runs ? 1 : 0);
        QCOMPARE(
            asked, answer >= 0 ? QStringList {downloads + QStringLiteral("/unsigned/x/DPInst.exe")} : QStringList());
        QVERIFY(logged(
            runs ? QStringLiteral("unsigned installer allowed: ") : QStringLiteral("unsigned installer refused: ")));
        if (answer == 2)
            QVERIFY(logged(QStringLiteral("no answer on the unsigned installer")));
        const auto checks = WinSim::Journal::entries(QStringLiteral("trust.verify"));
        QCOMPARE(checks.size(), 1);
    }

    void installerBehaviours_data()
    {
        QTest::addColumn<QByteArray>("behaviour"); // the stand-in installer's settings
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QStringList>("records");
        // Exit code and output are only logged.
        QTest::newRow("exit code and output")
            << QByteArray(R"({"exitCode": 3, "stdout": "installed 1 driver", "stderr": "warning: reboot"})")
            << DriverInstallTask::DefaultInstallerTimeoutMs << true
            << QStringList {QStringLiteral("install driver process is quit: 3"),
                   QStringLiteral("install driver process ouput info: installed 1 driver"),
                   QStringLiteral("install driver process error: warning: reboot")};
        QTest::newRow("never ends") << QByteArray(R"({"hang": true})") << 1500 << false
                                    << QStringList {QStringLiteral(
                                           "install driver process did not end within 1500 ms, stopped")};
        // Its standard input is closed: the question reads end-of-file at once instead of waiting out
        // the installer's time.
        QTest::newRow("asks a question") << QByteArray(R"({"ask": true})") << 120000 << true
                                         << QStringList {QStringLiteral("install driver process is quit: 2"),
                                                QStringLiteral("install driver process ouput info: Continue? [y/n]")};
    }

    void installerBehaviours()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(int, timeoutMs);
        QFETCH(bool, finished);
        QFETCH(QStringList, records);
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(PackageBuilder::writeZip(package,
            {installer(QStringLiteral("a/Setup.exe")), file(QStringLiteral("a/fake-installer.json"), behaviour),
                file("b/x.txt")}));
        DriverInstallTask task(package, downloads);
        task.setInstallerTimeout(timeoutMs);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.finished, finished ? 1 : 0);
        QCOMPARE(outcome.failures, finished ? QList<int>() : QList<int> {InstallerStartFailed});
        for (const QString& record : records)
            QVERIFY2(logged(record), qPrintable(record));
    }

    void packageThatDoesNotFitFailsBeforeWriting_data()
    {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<bool>("fits");
        QTest::newRow("zip that fits") << QStringLiteral("drv.zip") << qint64(1) << true;
        QTest::newRow("zip too large") << QStringLiteral("drv.zip") << qint64(-1) << false;
        QTest::newRow("executable too large") << QStringLiteral("drv.exe") << qint64(-1) << false;
    }

    void packageThatDoesNotFitFailsBeforeWriting()
    {
        QFETCH(QString, packageName);
        QFETCH(qint64, freeBytes);
        QFETCH(bool, fits);
        const QByteArray cab(200000, 'c');
        const QList<Entry> entries {
            installer(QStringLiteral("a/Setup.exe")), file(QStringLiteral("a/driver.cab"), cab)};
        const QString package = downloads + QLatin1Char('/') + packageName;
        QVERIFY(packageName.endsWith(QLatin1String(".zip")) ? PackageBuilder::writeZip(package, entries)
                                                            : PackageBuilder::writeSelfExtracting(package, entries));
        // Free space of the download folder: just too little for what the package declares, or plenty.
        const qint64 declared = cab.size() + PackageBuilder::installerScript().size();
        QVERIFY(WinSim::Machine::modify([&](QJsonObject& root) {
            QJsonObject system = root.value(QStringLiteral("system")).toObject();
            system.insert(QStringLiteral("freeSpace"),
                QJsonArray {QJsonObject {{QStringLiteral("path"), downloads},
                    {QStringLiteral("bytes"), double(freeBytes > 0 ? declared * 100 : declared - 1)}}});
            root.insert(QStringLiteral("system"), system);
            return true;
        }));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.finished, fits ? 1 : 0);
        QCOMPARE(outcome.failures, fits ? QList<int>() : QList<int> {UnpackFailed});
        if (!fits) {
            QVERIFY(logged(QStringLiteral("not enough space in %1: %2 bytes unpacked").arg(downloads).arg(declared)));
            QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/drv")));
            QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        }
    }

    void gbkNamesThroughEveryUnpacker_data()
    {
        QTest::addColumn<QString>("packageName");
        QTest::newRow("zip") << QStringLiteral("cn.zip");
        QTest::newRow("self-extracting") << QStringLiteral("cn.exe");
    }

    void gbkNamesThroughEveryUnpacker()
    {
        QFETCH(QString, packageName);
        const QTextCodec* gbk = QTextCodec::codecForName("GBK");
        PackageBuilder::RawEntry setup = PackageBuilder::rawFile(
            gbk->fromUnicode(QStringLiteral("驱动/安装/Setup.exe")), PackageBuilder::installerScript());
        setup.unixMode = S_IFREG | 0755;
        const QList<PackageBuilder::RawEntry> entries {setup,
            PackageBuilder::rawFile(
                gbk->fromUnicode(QStringLiteral("驱动/安装/惠普打印机.inf")), "DriverName = HP 中文\n"),
            PackageBuilder::rawFile(gbk->fromUnicode(QStringLiteral("驱动/说明.txt")), "1"),
            PackageBuilder::rawFile(gbk->fromUnicode(QStringLiteral("驱动/说明书.txt")), "2")};
        const QString package = downloads + QLatin1Char('/') + packageName;
        QVERIFY(packageName.endsWith(QLatin1String(".zip")) ? PackageBuilder::writeRawZip(package, entries)
                                                            : PackageBuilder::writeSelfExtracting(package, entries));
        DriverInstallTask task(package, downloads);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.failures, QList<int>());
        QCOMPARE(outcome.finished, 1);
        // The single top folder was flattened; the inf named after printers was deleted before the search.
        QCOMPARE(filesBelow(downloads + QStringLiteral("/cn")),
            (QStringList {QStringLiteral(".tevrano-unpack"), QStringLiteral("安装/DPInst.xml"),
                QStringLiteral("安装/Setup.exe"), QStringLiteral("说明.txt"), QStringLiteral("说明书.txt")}));
        const auto starts = WinSim::Journal::entries(QStringLiteral("program.start"));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().value(QStringLiteral("folder")).toString(), downloads + QStringLiteral("/cn/安装"));
    }

    void stopEndsTheWait_data()
    {
        QTest::addColumn<QString>("waitFor");
        QTest::newRow("the installer") << QStringLiteral("installer");
        QTest::newRow("the user's answer") << QStringLiteral("answer");
    }

    void stopEndsTheWait()
    {
        QFETCH(QString, waitFor);
        const bool answer = waitFor == QLatin1String("answer");
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QByteArray script = PackageBuilder::installerScript();
        if (answer)
            script += "# unsigned\n";
        QVERIFY(PackageBuilder::writeZip(package,
            {PackageBuilder::file(QStringLiteral("a/Setup.exe"), script, 0755),
                file(QStringLiteral("a/fake-installer.json"), R"({"hang": true})"), file("b/x.txt")}));
        // Left at their long defaults: only the stop can end these waits within the test.
        QVERIFY(DriverInstallTask::DefaultInstallerTimeoutMs > StopBoundMs);
        QVERIFY(DriverInstallTask::DefaultConfirmTimeoutMs > StopBoundMs);
        auto task = std::make_shared<DriverInstallTask>(package, downloads);
        bool asked = false;
        if (answer)
            connect(task.get(), &DriverInstallTask::signalConfirmUnsigned, this, [&] { asked = true; });
        QSignalSpy failed(task.get(), &QBaseTask::signalFailed);
        ThreadPool pool;
        pool.start(1);
        pool.enqueue(task);
        if (answer)
            QTRY_VERIFY_WITH_TIMEOUT(asked, TestSupport::waitMs());
        else
            QTRY_COMPARE_WITH_TIMEOUT(
                WinSim::Journal::entries(QStringLiteral("program.start")).size(), 1, TestSupport::waitMs());

        // Should the stop not end the wait, the test ends what it waits for, so that the pool can be joined.
        const auto endTheWait = [&] {
            if (answer) {
                task->onConfirmUnsigned(false);
                return;
            }
            for (const QJsonObject& start : WinSim::Journal::entries(QStringLiteral("program.start")))
                ::kill(pid_t(start.value(QStringLiteral("pid")).toVariant().toLongLong()), SIGKILL);
        };
        QVERIFY2(TestSupport::returnsWithin([&] { pool.stop(); }, StopBoundMs, endTheWait),
            "the stop waited for what only it could end");
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).value<FailFlags>(), InstallerStartFailed);
        if (answer) {
            QVERIFY(logged(QStringLiteral("stopped while asking about the unsigned installer")));
            QVERIFY(WinSim::Journal::entries(QStringLiteral("program.start")).isEmpty());
        } else {
            QVERIFY(logged(QStringLiteral("install driver process stopped on request")));
            // The installer has been ended, not left behind.
            const qint64 pid = WinSim::Journal::entries(QStringLiteral("program.start"))
                                   .first()
                                   .value(QStringLiteral("pid"))
                                   .toVariant()
                                   .toLongLong();
            QVERIFY(pid > 0);
            QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
        }
    }

    void runsOnThePoolAndAsksThePage()
    {
        // As the download dialog uses it: posted to the pool, the page on this thread answers.
        ThreadPool::instance()->start(1);
        poolStarted = true;
        const QString package = downloads + QStringLiteral("/pkg.zip");
        QVERIFY(PackageBuilder::writeZip(package,
            {PackageBuilder::file(
                 QStringLiteral("a/Setup.exe"), PackageBuilder::installerScript() + "# unsigned\n", 0755),
                file("b/x.txt")}));
        auto task = std::make_shared<DriverInstallTask>(package, downloads);
        QSignalSpy finished(task.get(), &QBaseTask::signalFinished);
        QSignalSpy progress(task.get(), &QBaseTask::signalProgress);
        QThread* askedOn = nullptr;
        connect(task.get(), &DriverInstallTask::signalConfirmUnsigned, this, [&](const QString&) {
            askedOn = QThread::currentThread();
            task->onConfirmUnsigned(true);
        });
        ThreadPool::instance()->enqueue(task);
        QVERIFY(finished.wait(TestSupport::waitMs()));
        QCOMPARE(askedOn, QThread::currentThread());
        QCOMPARE(progress.count(), 1);
        QCOMPARE(WinSim::Journal::entries(QStringLiteral("program.start")).size(), 1);
    }

private:
    Outcome run(DriverInstallTask& task)
    {
        QSignalSpy finished(&task, &QBaseTask::signalFinished);
        QSignalSpy failed(&task, &QBaseTask::signalFailed);
        QSignalSpy progress(&task, &QBaseTask::signalProgress);
        task.run();
        Outcome outcome;
        outcome.finished = finished.count();
        for (const auto& args : failed)
            outcome.failures << int(args.at(0).value<FailFlags>());
        for (const auto& args : progress)
            outcome.progress << args.at(0).toInt();
        return outcome;
    }

    // A 7-Zip that runs the real one, then (when it unpacked into $out) the shell lines after, with $precious set to
    // precious.
    QString sevenZipStandIn(const QByteArray& after, const QString& precious)
    {
        const QString path = dir->filePath(QStringLiteral("after-7z"));
        // The program itself, not the link beside the test: a user the test acts as may not reach the build.
        const QString real
            = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/7z.exe")).canonicalFilePath();
        const QByteArray script = "#!/bin/bash\n'" + QFile::encodeName(real)
            + "' \"$@\" || exit $?\nif [ \"$1\" = x ]; then\n  out=\"${3#-o}\"\n  precious='"
            + QFile::encodeName(precious) + "'\n  " + after + "fi\n";
        if (!TestSupport::writeFile(path, script)
            || !QFile::setPermissions(
                path, QFile::permissions(path) | QFile::ExeOther | QFile::ExeOwner | QFile::ReadOther))
            return QString();
        return path;
    }

    // Runs the package's task as the unprivileged user when the suite runs as root.
    Outcome runAsUser(const QString& package)
    {
        const ActingAsUser user(dir->path());
        if (!user.active() && geteuid() == 0)
            return Outcome {0, {-1}, {}};
        DriverInstallTask task(package, downloads);
        return run(task);
    }

    void setMachine(bool is64Bit)
    {
        QJsonObject system {
            {QStringLiteral("is64Bit"), is64Bit}, {QStringLiteral("processorArchitecture"), is64Bit ? 9 : 0}};
        QJsonObject root = WinSim::Machine::read();
        root.insert(QStringLiteral("system"), system);
        QVERIFY(WinSim::Machine::write(root));
    }

    void setPolicy(const QString& policy)
    {
        const QString path = dir->filePath(QStringLiteral("config-%1.json").arg(policy.isEmpty() ? "none" : policy));
        QJsonObject config;
        if (!policy.isEmpty())
            config.insert(QStringLiteral("unsignedInstallerPolicy"), policy);
        QVERIFY(TestSupport::writeFile(path, QJsonDocument(config).toJson()));
        qputenv("TEVRANO_CONFIG", path.toUtf8());
    }

    QStringList machineDrivers() const
    {
        QStringList names;
        for (const QJsonValue& driver : WinSim::Machine::read().value(QStringLiteral("printerDrivers")).toArray())
            names << driver.toObject().value(QStringLiteral("Name")).toString();
        return names;
    }

    bool logged(const QString& text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const QString& line : qAsConst(logs)) {
            if (line.startsWith(text))
                return true;
        }
        return false;
    }

    // Whether a line is the parts of text joined by "; ", in any order.
    bool loggedInAnyOrder(const QString& text)
    {
        QStringList wanted = text.split(QStringLiteral("; "));
        wanted.sort();
        std::lock_guard<std::mutex> lock(logMutex);
        for (const QString& line : qAsConst(logs)) {
            QStringList parts = line.split(QStringLiteral("; "));
            parts.sort();
            if (parts == wanted)
                return true;
        }
        return false;
    }

    QScopedPointer<QTemporaryDir> dir;
    QString downloads;
    bool poolStarted = false;
    std::mutex logMutex;
    QStringList logs;
};

int main(int argc, char* argv[])
{
    if (argc == 6 && qstrcmp(argv[1], EmptyAndEndArgument) == 0)
        return emptyAndEnd(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4]), QString::fromUtf8(argv[5]));
    QTest::Internal::callInitMain<TestDriverInstall>();
    QCoreApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDriverInstall test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_driverinstall.moc"
