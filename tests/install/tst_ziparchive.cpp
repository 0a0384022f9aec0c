#include "CallHooks.h"
#include "install/ArchiveException.h"
#include "install/PackageUnpacker.h"
#include "install/TreeRemoval.h"
#include "install/UnpackPathGuard.h"
#include "install/ZipArchiveExtracter.h"
#include "install/ZipDirectory.h"
#include "install/ZipExtractor.h"
#include "LinkCheck.h"
#include "PackageBuilder.h"
#include "TestSupport.h"
#include "TreeOwner.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <functional>

using PackageBuilder::file;
using PackageBuilder::RawEntry;
using PackageBuilder::rawFile;
using PackageBuilder::rawLink;

Q_DECLARE_METATYPE(PackageBuilder::Entry)
Q_DECLARE_METATYPE(QList<PackageBuilder::Entry>)
Q_DECLARE_METATYPE(PackageBuilder::RawEntry)
Q_DECLARE_METATYPE(QList<PackageBuilder::RawEntry>)

namespace {
QByteArray gbk(const QString& text)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

// Every file and link below folder with its content (a link: "-> target").
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            result.insert(relative, "-> " + QFile::encodeName(QFile::symLinkTarget(path)));
        else if (info.isFile())
            result.insert(relative, TestSupport::readFile(path));
    }
    return result;
}

// An LZMA entry (the packer's version, the properties, then the data) that unpacks to "hello from lzma\n",
// with the dictionary size its properties name.
RawEntry lzmaEntry(quint32 dictionary)
{
    RawEntry entry = rawFile("a.txt", "hello from lzma\n");
    entry.method = 14;
    entry.payload = QByteArray("\x09\x14\x05\x00\x5d\x00\x00\x01\x00\x00\x34\x19\x49\xee\x8d\xe9\x12\xe6\x14\x0e"
                               "\xbf\xb9\x78\xc2\xa1\xa8\xa9\xd9\x97\x54\xff\xff\x72\x98\x00\x00",
        36);
    for (int i = 0; i < 4; ++i)
        entry.payload[5 + i] = char(dictionary >> (8 * i));
    return entry;
}

// An XZ entry that unpacks to "hello from xz\n", its one block naming the dictionary by its LZMA2 code (8 is
// 64 KiB, 40 is 4 GiB).
RawEntry xzEntry(quint8 dictionaryCode)
{
    RawEntry entry = rawFile("a.txt", "hello from xz\n");
    entry.method = 95;
    entry.payload = QByteArray("\xfd\x37\x7a\x58\x5a\x00\x00\x01\x69\x22\xde\x36\x02\x00\x21\x01\x08\x00\x00\x00"
                               "\xd8\x0f\x23\x13\x01\x00\x0d\x68\x65\x6c\x6c\x6f\x20\x66\x72\x6f\x6d\x20\x78\x7a"
                               "\x0a\x00\x00\x00\x44\xf1\xce\x92\x00\x01\x22\x0e\x0c\xde\x8c\x60\x90\x42\x99\x0d"
                               "\x01\x00\x00\x00\x00\x01\x59\x5a",
        68);
    // The block header: 12 bytes after the stream header, its check sum in the last four.
    constexpr int header = 12;
    entry.payload[header + 4] = char(dictionaryCode);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.payload.constData() + header), 8));
    for (int i = 0; i < 4; ++i)
        entry.payload[header + 8 + i] = char(crc >> (8 * i));
    return entry;
}

// The extraction's failure message; empty when it worked.
QString extractFailure(const QString& archive, const QString& folder, bool overwrite = false)
{
    try {
        ZipExtractor extractor;
        extractor.setOverwrite(overwrite);
        extractor.extract(archive, folder);
    } catch (const ArchiveException& error) {
        return QString::fromLocal8Bit(error.what());
    }
    return QString();
}

// How far a hostile package may grow the unpacking process: a decoder that maps a block this large is caught.
constexpr rlim_t AddressSpaceHeadroom = rlim_t(512) << 20;

rlim_t addressSpaceInUse()
{
    const QList<QByteArray> fields = TestSupport::readFile(QStringLiteral("/proc/self/statm")).split(' ');
    return rlim_t(fields.value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}

// The extraction's failure message, as extractFailure gives it, from a child process whose address space may
// grow by less than AddressSpaceHeadroom: there a decoder that takes a block that large fails or dies, whatever
// message it would have given otherwise. A child that does not end normally says so.
// Runs work in a forked child and hands back what it returned; false when the child ended abnormally.
bool inChild(const std::function<QByteArray()>& work, QByteArray* output)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray result = work();
        _exit(::write(fds[1], result.constData(), size_t(result.size())) == result.size() ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; child > 0 && (n = ::read(fds[0], buffer, sizeof(buffer))) != 0;) {
        if (n > 0)
            output->append(buffer, int(n));
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A field of /proc/self/status, in KiB.
qint64 statusKb(const char* field)
{
    for (const QByteArray& line : TestSupport::readFile(QStringLiteral("/proc/self/status")).split('\n')) {
        if (line.startsWith(field) && line.indexOf(':') == int(qstrlen(field)))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString extractFailureInBoundedChild(const QString& archive, const QString& folder)
{
    QByteArray message;
    const bool ended = inChild(
        [&] {
            const rlim_t bound = addressSpaceInUse() + AddressSpaceHeadroom;
            const rlimit limit {bound, bound};
            return setrlimit(RLIMIT_AS, &limit) == 0 ? extractFailure(archive, folder).toUtf8()
                                                     : QByteArray("cannot bound the address space");
        },
        &message);
    return ended ? QString::fromUtf8(message) : QStringLiteral("the unpacking child ended abnormally");
}

// The user the rows that need one run as, when the suite runs as root (who may list and change any folder).
constexpr uid_t UnprivilegedId = 65534;

// Builds below root what ops say, each "d:<folder>", "l:<link>=<target>" or "m:<path>=<octal mode>" (the modes
// last), with names as raw bytes. "o:<path>=<user id>" ops are for sweepAsUser.
bool makeTree(const QByteArray& root, const QList<QByteArray>& ops)
{
    if (mkdir(root.constData(), 0755) != 0)
        return false;
    QList<QPair<QByteArray, mode_t>> modes;
    for (const QByteArray& op : ops) {
        const QByteArray body = op.mid(2);
        const int equals = body.indexOf('=');
        const QByteArray path = root + '/' + (equals < 0 ? body : body.left(equals));
        const QByteArray value = equals < 0 ? QByteArray() : body.mid(equals + 1);
        if (op.startsWith("d:") && mkdir(path.constData(), 0755) != 0)
            return false;
        if (op.startsWith("l:") && symlink(value.constData(), path.constData()) != 0)
            return false;
        if (op.startsWith("m:"))
            modes.append({path, mode_t(value.toUInt(nullptr, 8))});
    }
    for (const auto& mode : qAsConst(modes)) {
        if (chmod(mode.first.constData(), mode.second) != 0)
            return false;
    }
    return true;
}

// Lets the test's user list and change every folder below path again, so that it can be removed.
void openUpTree(const QByteArray& path)
{
    struct stat info;
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || chmod(path.constData(), 0700) != 0)
        return;
    if (DIR* dir = opendir(path.constData())) {
        QList<QByteArray> names;
        while (const dirent* entry = readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        }
        closedir(dir);
        for (const QByteArray& name : qAsConst(names))
            openUpTree(path + '/' + name);
    }
}

// A sweep's outcome one line each: "R <link>" for a removed link, "F <text>" for a failure; sorted.
QStringList reportOf(const UnpackPathGuard::LinkSweep& sweep)
{
    QStringList lines;
    for (const QString& removed : sweep.removed)
        lines << QStringLiteral("R ") + removed;
    for (const QString& failure : sweep.failures)
        lines << QStringLiteral("F ") + failure;
    lines.sort();
    return lines;
}

// The links below root that still lead out, judged by the kernel and not by the sweep; sorted.
QStringList linksLeadingOut(const QString& root)
{
    QStringList left;
    for (const QString& entry : LinkCheck::leadingOut(root))
        left << LinkCheck::linkOf(entry);
    left.sort();
    return left;
}

// Runs the sweep of the folder root in a child that, when the suite runs as root, first gives the folder to an
// unprivileged user (and what the "o:" ops of tree name to theirs) and becomes that user. The child stands in
// the folder and sweeps ".", so that it needs no right on the folders above it; fileLimit, when set, is all the
// handles it may hold. Its report comes back as reportOf gives it; empty on any failure of the child.
QStringList sweepAsUser(const QString& root, const QList<QByteArray>& tree = {}, rlim_t fileLimit = 0)
{
    const QByteArray path = QFile::encodeName(root);
    const bool root_ = geteuid() == 0;
    if (root_ && !TreeOwner::giveTree(path, UnprivilegedId))
        return {};
    for (const QByteArray& op : tree) {
        const int equals = op.indexOf('=');
        const uid_t owner = op.mid(equals + 1).toUInt();
        if (op.startsWith("o:") && lchown((path + '/' + op.mid(2, equals - 2)).constData(), owner, owner) != 0)
            return {};
    }
    const int folderFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return {};
    QByteArray report;
    const bool ended = inChild(
        [&] {
            const gid_t group = UnprivilegedId;
            const rlimit limit {fileLimit, fileLimit};
            if (fchdir(folderFd) != 0
                || (root_ && (setgroups(1, &group) != 0 || setgid(UnprivilegedId) != 0 || setuid(UnprivilegedId) != 0))
                || (fileLimit > 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0))
                _exit(2);
            return reportOf(UnpackPathGuard::removeEscapingLinks(QStringLiteral("."))).join(QLatin1Char('\n')).toUtf8();
        },
        &report);
    ::close(folderFd);
    if (!ended)
        return {};
    return QString::fromUtf8(report).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Runs work in a child that, when the suite runs as root, first gives the folder to the unprivileged user (and what
// the "o:" ops of tree below it name to theirs) and becomes that user, standing in the folder; fileLimit, when set,
// is all the handles it may hold. What work returned comes back; "the child failed" when it did not end normally.
QByteArray inFolderAsUser(
    const QString& folder, const QList<QByteArray>& tree, rlim_t fileLimit, const std::function<QByteArray()>& work)
{
    const QByteArray path = QFile::encodeName(folder);
    const bool root_ = geteuid() == 0;
    if (root_ && !TreeOwner::giveTree(path, UnprivilegedId))
        return "cannot give the folder away";
    for (const QByteArray& op : tree) {
        const int equals = op.indexOf('=');
        const uid_t owner = op.mid(equals + 1).toUInt();
        if (op.startsWith("o:") && lchown((path + '/' + op.mid(2, equals - 2)).constData(), owner, owner) != 0)
            return "cannot give " + op;
    }
    const int folderFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return "cannot open the folder";
    QByteArray output;
    const bool ended = inChild(
        [&] {
            const gid_t group = UnprivilegedId;
            const rlimit limit {fileLimit, fileLimit};
            if (fchdir(folderFd) != 0
                || (root_ && (setgroups(1, &group) != 0 || setgid(UnprivilegedId) != 0 || setuid(UnprivilegedId) != 0))
                || (fileLimit > 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0))
                _exit(2);
            return work();
        },
        &output);
    ::close(folderFd);
    return ended ? output : QByteArray("the child failed");
}

// What removeTree of name in the folder "." kept, one line each.
QByteArray removeTreeHere(const QString& name)
{
    return TreeRemoval::removeTree(QStringLiteral("."), name).kept.join(QLatin1Char('\n')).toUtf8();
}

// Every folder (with a closing '/') and file below folder, sorted.
QStringList listing(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        names << QDir(folder).relativeFilePath(path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    names.sort();
    return names;
}

// The parts of the prefix the cost tests unpack below.
constexpr int DeepPrefixParts = 200;

// A package of count folders (one file in each, when files) below a prefix of depth parts, after folder entries of
// the prefix's deepest named folders, the shallowest first; what it makes is every folder on the way.
QList<PackageBuilder::Entry> deepPrefixPackage(int depth, int count, bool files, int named)
{
    const QString prefix = QStringLiteral("d/").repeated(depth);
    QList<PackageBuilder::Entry> entries;
    for (int parts = depth - named + 1; parts <= depth; ++parts)
        entries << PackageBuilder::folder(QStringLiteral("d/").repeated(parts));
    for (int i = 0; i < count; ++i) {
        const QString leaf = prefix + QStringLiteral("leaf%1/").arg(i, 5, 10, QLatin1Char('0'));
        entries << (files ? file(leaf + QStringLiteral("a.inf"), "x") : PackageBuilder::folder(leaf));
    }
    return entries;
}

bool isThere(const QString& path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}
} // namespace

// The zip extraction task and the path checks under every unpacker.
class TestZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.reset(new QTemporaryDir); }

    void cleanup()
    {
        // Names left as raw GBK, and folders closed to their owner, are beyond Qt's removal of the temporary folder.
        const QByteArray path = QFile::encodeName(dir->path());
        openUpTree(path);
        std::error_code ignored;
        std::filesystem::remove_all(path.toStdString(), ignored);
    }

    void extractsWithProgress()
    {
        const QByteArray big(300 * 1024, 'x');
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, {file("a.txt", "hello"), file("sub/big.bin", big)}));
        const QString out = dir->filePath(QStringLiteral("out"));
        QVERIFY(TestSupport::writeFile(out + QStringLiteral("/a.txt"), "old content"));

        ZipArchiveExtracter task(archive, out);
        QSignalSpy success(&task, &ZipArchiveExtracter::signalSuccess);
        QSignalSpy fail(&task, &ZipArchiveExtracter::signalFail);
        QSignalSpy progress(&task, QOverload<qlonglong, qlonglong>::of(&ZipArchiveExtracter::signalProgress));
        QSignalSpy baseFinished(&task, &QBaseTask::signalFinished);
        task.run();

        QCOMPARE(success.count(), 1);
        QCOMPARE(fail.count(), 0);
        QCOMPARE(baseFinished.count(), 0);
        QVERIFY(!progress.isEmpty());
        const qlonglong total = 5 + big.size();
        qlonglong last = 0;
        for (const auto& args : progress) {
            QCOMPARE(args.at(1).toLongLong(), total);
            QVERIFY(args.at(0).toLongLong() >= last);
            last = args.at(0).toLongLong();
        }
        QCOMPARE(last, total);
        // Existing files are overwritten.
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/a.txt")), QByteArray("hello"));
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/sub/big.bin")), big);
    }

    void progressCarriesTheLastTotal()
    {
        ZipArchiveExtracter task(QStringLiteral("a.zip"), QStringLiteral("out"));
        QSignalSpy progress(&task, QOverload<qlonglong, qlonglong>::of(&ZipArchiveExtracter::signalProgress));
        QVERIFY(task.onProgress(5));
        task.onTotal(100);
        QVERIFY(task.onProgress(60));
        task.onTotal(200);
        QVERIFY(task.onProgress(70));
        QCOMPARE(progress.count(), 3);
        QCOMPARE(progress.at(0), (QList<QVariant> {qlonglong(5), qlonglong(0)}));
        QCOMPARE(progress.at(1), (QList<QVariant> {qlonglong(60), qlonglong(100)}));
        QCOMPARE(progress.at(2), (QList<QVariant> {qlonglong(70), qlonglong(200)}));
    }

    void failsWithTheLibraryMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a zip") << QByteArray("Rar!\x1a\x07\x00 something else") << "not a zip archive";
        QTest::newRow("truncated zip") << QByteArray("PK\x03\x04\x14\x00\x00\x00") << "cannot";
        QTest::newRow("missing") << QByteArray() << "no such file";
    }

    void failsWithTheLibraryMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString archive = dir->filePath(QStringLiteral("bad.zip"));
        if (!content.isEmpty())
            QVERIFY(TestSupport::writeFile(archive, content));
        ZipArchiveExtracter task(archive, dir->filePath(QStringLiteral("out")));
        QSignalSpy success(&task, &ZipArchiveExtracter::signalSuccess);
        QSignalSpy fail(&task, &ZipArchiveExtracter::signalFail);
        task.run();
        QCOMPARE(success.count(), 0);
        QCOMPARE(fail.count(), 1);
        QVERIFY2(fail.first().at(0).toString().contains(message, Qt::CaseInsensitive),
            qPrintable(fail.first().at(0).toString()));
    }

    void refusesEntriesOutsideTheFolder()
    {
        const QString archive = dir->filePath(QStringLiteral("slip.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, {file("ok.txt"), file("../evil.txt")}));
        ZipArchiveExtracter task(archive, dir->filePath(QStringLiteral("out")));
        QSignalSpy fail(&task, &ZipArchiveExtracter::signalFail);
        task.run();
        QCOMPARE(fail.count(), 1);
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("evil.txt"))));
    }

    void skipsFolderEntriesNamingTheFolderItself()
    {
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(
            archive, {PackageBuilder::folder(QStringLiteral("./")), file("a.txt", "hello"), file("../evil.txt")}));
        const QString out = dir->filePath(QStringLiteral("out"));
        ZipArchiveExtracter task(archive, out);
        QSignalSpy fail(&task, &ZipArchiveExtracter::signalFail);
        task.run();
        // The folder entry passes; the entry after it that climbs out is still refused, and the whole
        // archive is judged before anything is written.
        QCOMPARE(fail.count(), 1);
        QVERIFY2(fail.first().at(0).toString().contains(QStringLiteral("../evil.txt")),
            qPrintable(fail.first().at(0).toString()));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("evil.txt"))));

        const QString plain = dir->filePath(QStringLiteral("plain.zip"));
        QVERIFY(
            PackageBuilder::writeZip(plain, {PackageBuilder::folder(QStringLiteral("./")), file("a.txt", "hello")}));
        QCOMPARE(extractFailure(plain, out), QString());
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/a.txt")), QByteArray("hello"));
    }

    void refusesWritingThroughAnExistingLink()
    {
        // The output folder already holds a link leading out: nothing may be written through it.
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString outside = dir->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, out + QStringLiteral("/drv")));
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, {file("drv/evil.txt")}));
        ZipArchiveExtracter task(archive, out);
        QSignalSpy fail(&task, &ZipArchiveExtracter::signalFail);
        task.run();
        QCOMPARE(fail.count(), 1);
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/evil.txt")));
    }

    void namesThePathCannotHoldFailClosed_data()
    {
        QTest::addColumn<QString>("name"); // "{path:n}": parts filling the path to n bytes past the longest
        QTest::addColumn<bool>("made");
        QTest::newRow("longest name a zip holds, of short parts")
            << QStringLiteral("d/").repeated(32767) + QLatin1Char('f') << false;
        QTest::newRow("part of the longest a name may be") << QString(NAME_MAX, QLatin1Char('x')) + "/f" << true;
        QTest::newRow("part one byte longer") << "a/" + QString(NAME_MAX + 1, QLatin1Char('x')) + "/f" << false;
        // Bytes count, not characters: three each.
        QTest::newRow("part of 85 Chinese characters") << "a/" + QString(85, QChar(0x6587)) << true;
        QTest::newRow("part of 86 Chinese characters") << "a/" + QString(86, QChar(0x6587)) << false;
        QTest::newRow("path of the longest") << "{path:0}" << true;
        QTest::newRow("path one byte longer") << "{path:1}" << false;
    }

    void namesThePathCannotHoldFailClosed()
    {
        QFETCH(QString, name);
        QFETCH(bool, made);
        const QString out = dir->filePath(QStringLiteral("out"));
        if (name.startsWith(QLatin1String("{path:"))) {
            // The folder, its slash and the name take PATH_MAX - 1 bytes, the last one for the closing NUL.
            const int below = PATH_MAX - 1 - QFile::encodeName(out).size() - 1 + name.mid(6).chopped(1).toInt();
            name.clear();
            while (below - name.size() > 100)
                name += QString(99, QLatin1Char('p')) + QLatin1Char('/');
            name += QString(below - name.size(), QLatin1Char('q'));
        }
        RawEntry entry = rawFile(name.toUtf8(), "x");
        entry.utf8 = true;
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, {entry}));

        // In a child whose memory peak is measured from where it starts, and bounded, so that a fault shows as
        // an abnormal end rather than taking the machine's memory.
        QByteArray report;
        const bool ended = inChild(
            [&] {
                const rlim_t bound = addressSpaceInUse() + AddressSpaceHeadroom;
                const rlimit limit {bound, bound};
                QFile peak(QStringLiteral("/proc/self/clear_refs"));
                if (setrlimit(RLIMIT_AS, &limit) != 0 || !peak.open(QIODevice::WriteOnly) || peak.write("5") != 1)
                    return QByteArray("cannot measure");
                peak.close();
                const qint64 before = statusKb("VmRSS");
                const QString error = extractFailure(archive, out);
                return QByteArray::number(statusKb("VmHWM") - before) + '\n' + error.toUtf8();
            },
            &report);
        QVERIFY2(ended, "the unpacking child ended abnormally");
        const int newline = report.indexOf('\n');
        QVERIFY2(newline > 0, report.constData());
        const qint64 peakKb = report.left(newline).toLongLong();
        const QString error = QString::fromUtf8(report.mid(newline + 1));
        QVERIFY2(peakKb < 50 * 1024, qPrintable(QStringLiteral("%1 KiB taken").arg(peakKb)));
        if (made) {
            QCOMPARE(error, QString());
            QVERIFY(QFileInfo(out + QLatin1Char('/') + name).isFile());
        } else {
            QVERIFY2(error.startsWith(QLatin1String("entry name too long: ")), qPrintable(error.left(300)));
            // Named, but shortened.
            QVERIFY2(error.size() < 300, qPrintable(error.left(300)));
            QVERIFY2(error.contains(name.left(20)), qPrintable(error));
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    void allocationFailureFailsTheUnpack()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the sanitizer's allocator ends the process where an allocation fails instead of throwing");
#endif
        // A directory of 15 MiB, read whole, by an unpack that may take 8 MiB more than it holds.
        QList<RawEntry> entries;
        for (int i = 0; i < 64000; ++i)
            entries << rawFile(QByteArray::number(i).rightJustified(200, 'n'), QByteArray());
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        QByteArray error;
        const bool ended = inChild(
            [&] {
                const rlim_t bound = addressSpaceInUse() + (rlim_t(8) << 20);
                const rlimit limit {bound, bound};
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    return QByteArray("cannot bound the address space");
                PackageUnpacker unpacker;
                return unpacker.unpack(PackageUnpacker::ZipLibrary, archive, dir->filePath(QStringLiteral("out")))
                    .error.toUtf8();
            },
            &error);
        QVERIFY2(ended, "an allocation failure ended the unpacking child");
        QCOMPARE(QString::fromUtf8(error), QStringLiteral("cannot unpack %1: out of memory").arg(archive));
    }

    void safeRelativePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a/b.txt"
                               << "a/b.txt";
        QTest::newRow("backslashes") << "drv\\x64\\a.inf"
                                     << "drv/x64/a.inf";
        QTest::newRow("dot parts") << "./a/./b"
                                   << "a/b";
        QTest::newRow("dot-dot") << "a/../../b" << QString();
        QTest::newRow("dot-dot backslash") << "a\\..\\..\\b" << QString();
        QTest::newRow("absolute") << "/etc/passwd" << QString();
        QTest::newRow("drive") << "C:\\Windows\\x.dll" << QString();
        QTest::newRow("drive relative") << "c:x.dll" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("only dots") << "./." << QString();
        QTest::newRow("empty parts") << "a//b/" << "a/b";
        QTest::newRow("names of dots and more") << "..a/.b/c../..." << "..a/.b/c../...";
        QTest::newRow("dot-dot last") << "a/.." << QString();
    }

    void safeRelativePath()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(UnpackPathGuard::safeRelativePath(name), expected);
    }

    void linksAreJudgedByWhereTheyLead_data()
    {
        // Links made on disk as "path=target", files as "path"; the last link is judged.
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("inside");
        QTest::newRow("sibling") << QStringList {"a/link=file"} << true;
        QTest::newRow("up inside") << QStringList {"a/b/link=../../file"} << true;
        QTest::newRow("up outside") << QStringList {"a/link=../../file"} << false;
        // Out at the top and in again by two names: never back inside, whatever the names.
        QTest::newRow("out at the top and down again") << QStringList {"l=../sib/new.txt"} << false;
        QTest::newRow("the folder itself") << QStringList {"a/link=.."} << false;
        QTest::newRow("absolute") << QStringList {"link=/etc"} << false;
        QTest::newRow("not there yet") << QStringList {"a/link=later/file"} << true;
        // The text stays inside, but the link it passes climbs to the folder, so it leads out.
        QTest::newRow("through a link that climbs") << QStringList {"a/b/up=..", "a/b/l=up/../../x"} << false;
        // The text climbs out, but the link it passes goes deeper, so it stays inside.
        QTest::newRow("through a link that goes deeper") << QStringList {"x=a/b", "l=x/../y"} << true;
        QTest::newRow("chain leading out") << QStringList {"l2=../..", "a/l1=../l2"} << false;
        QTest::newRow("loop") << QStringList {"l1=l2", "l2=l1"} << false;
        // Below a file nothing is there yet: "f/.." stands where f does, so the climbs after it lead out (as they
        // would once f became a folder), and a name after it is looked up beside f, not a folder higher.
        QTest::newRow("through a file") << QStringList {"f", "l=f/../u/../../outside.txt"} << false;
        QTest::newRow("through a file, then a link beside it")
            << QStringList {"a/b/f", "a/b/up=..", "a/b/l=f/../up/../../x"} << false;
        // A part that cannot be looked at is not taken for one that is not there yet.
        QTest::newRow("name too long to look at")
            << QStringList {"a/link=" + QString(300, QLatin1Char('n')) + "/x"} << false;
    }

    void linksAreJudgedByWhereTheyLead()
    {
        QFETCH(QStringList, links);
        QFETCH(bool, inside);
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b")));
        QString last;
        for (const QString& link : links) {
            if (!link.contains(QLatin1Char('='))) {
                QVERIFY(TestSupport::writeFile(root + QLatin1Char('/') + link, "x"));
                continue;
            }
            last = link.section(QLatin1Char('='), 0, 0);
            QVERIFY(QFile::link(link.section(QLatin1Char('='), 1), root + QLatin1Char('/') + last));
        }
        QCOMPARE(UnpackPathGuard::linkStaysInside(root, last), inside);
    }

    void removesLinksLeadingOut()
    {
        // What the 7-Zip program unpacked is checked the same way.
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(TestSupport::writeFile(root + QStringLiteral("/sub/file.txt"), "x"));
        QVERIFY(QFile::link(QStringLiteral("file.txt"), root + QStringLiteral("/sub/inside")));
        QVERIFY(QFile::link(dir->path(), root + QStringLiteral("/sub/outside")));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/x"), root + QStringLiteral("/dangling")));
        // m stays inside only through sub/l, which leads to the folder itself: once sub/l is gone, m leads out.
        QVERIFY(QFile::link(QStringLiteral("a/b/c/d"), root + QStringLiteral("/x")));
        QVERIFY(QFile::link(QStringLiteral(".."), root + QStringLiteral("/sub/l")));
        QVERIFY(QFile::link(QStringLiteral("sub/l/x/../../../../y"), root + QStringLiteral("/m")));
        const UnpackPathGuard::LinkSweep sweep = UnpackPathGuard::removeEscapingLinks(root);
        QCOMPARE(sweep.failures, QStringList());
        QStringList removed = sweep.removed;
        removed.sort();
        const QStringList expected {root + QStringLiteral("/dangling"), root + QStringLiteral("/m"),
            root + QStringLiteral("/sub/l"), root + QStringLiteral("/sub/outside")};
        QCOMPARE(removed, expected);
        QVERIFY(QFileInfo(root + QStringLiteral("/sub/inside")).isSymLink());
        QVERIFY(QFileInfo(root + QStringLiteral("/x")).isSymLink());
        QVERIFY(!QFileInfo(root + QStringLiteral("/sub/outside")).isSymLink());
        QVERIFY(!QFileInfo(root + QStringLiteral("/dangling")).isSymLink());
        QVERIFY(QFileInfo::exists(dir->path()));
        QCOMPARE(LinkCheck::leadingOut(root), QStringList());
    }

    void sweepFailsClosed_data()
    {
        // The tree made, all the handles the sweep may hold (0: as many as usual), what the sweep must report
        // (its lines, "R" removed and "F" failures, the folder named "."), and the links that may still lead out
        // afterwards: only those a failure names.
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<int>("fileLimit");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<QStringList>("leftLeadingOut");
        const QByteArray up = gbk(QStringLiteral("上"));
        const QByteArray drivers = gbk(QStringLiteral("驱动"));
        QTest::newRow("link with a GBK name")
            << QList<QByteArray> {"l:" + up + "=.."} << 0 << QStringList {QStringLiteral("R ./上")} << QStringList();
        QTest::newRow("link in a folder with a GBK name")
            << QList<QByteArray> {"d:" + drivers, "l:" + drivers + "/up=/", "l:" + drivers + "/inf=../x.inf"} << 0
            << QStringList {QStringLiteral("R ./驱动/up")} << QStringList();
        // A lone GBK lead byte reads as nothing: such a byte is shown escaped, so that the real path is named.
        QTest::newRow("links in folders whose names do not read")
            << QList<QByteArray> {"d:\xB2", "l:\xB2/up=/", "d:a", "d:a/" + drivers + "\xB2",
                   "l:a/" + drivers + "\xB2/up=/"}
            << 0 << QStringList {QStringLiteral("R ./\\xB2/up"), QStringLiteral("R ./a/驱动\\xB2/up")} << QStringList();
        // A backslash is shown as it is in a name that reads, escaped beside a byte that does not.
        QTest::newRow("links in folders with a backslash in their names")
            << QList<QByteArray> {"d:" + drivers + "\\", "l:" + drivers + "\\/up=/", "d:\\\xB2", "l:\\\xB2/up=/"} << 0
            << QStringList {QStringLiteral("R ./驱动\\/up"), QStringLiteral("R ./\\x5C\\xB2/up")} << QStringList();
        // The sweeping user's own folders, as an archive may leave their modes, are opened up to it and judged.
        QTest::newRow("folder that cannot be listed")
            << QList<QByteArray> {"d:shut", "l:shut/up=../../../etc", "m:shut=0311"} << 0
            << QStringList {QStringLiteral("R ./shut/up")} << QStringList();
        QTest::newRow("folder that cannot be looked into")
            << QList<QByteArray> {"d:shut", "d:shut/in", "l:shut/in/up=/", "m:shut=0600"} << 0
            << QStringList {QStringLiteral("R ./shut/in/up")} << QStringList();
        // Another user's is not the sweep's to open.
        QTest::newRow("another user's folder that cannot be listed")
            << QList<QByteArray> {"d:shut", "l:shut/up=../../../etc", "m:shut=0311",
                   "o:shut=" + QByteArray::number(UnprivilegedId - 1)}
            << 0 << QStringList {QStringLiteral("F cannot read folder ./shut: Permission denied")}
            << QStringList {QStringLiteral("shut/up")};
        QTest::newRow("folder that cannot be changed")
            << QList<QByteArray> {"d:ro", "l:ro/up=/etc", "l:ro/in=../x.inf", "m:ro=0555"} << 0
            << QStringList {QStringLiteral(
                   "F link leads outside the folder and cannot be removed: ./ro/up (Permission denied)")}
            << QStringList {QStringLiteral("ro/up")};
        // What can be removed still goes when another part cannot be read.
        QTest::newRow("folder that cannot be listed beside a link leading out")
            << QList<QByteArray> {"l:out=..", "d:shut", "l:shut/up=/", "m:shut=0311",
                   "o:shut=" + QByteArray::number(UnprivilegedId - 1)}
            << 0
            << QStringList {QStringLiteral("R ./out"), QStringLiteral("F cannot read folder ./shut: Permission denied")}
            << QStringList {QStringLiteral("shut/up")};
        QTest::newRow("folder itself cannot be listed") << QList<QByteArray> {"l:up=..", "m:.=0311"} << 0
                                                        << QStringList {QStringLiteral("R ./up")} << QStringList();
        // From each folder to the next the walk moves up and down again: more steps than the budget of two links,
        // which counts from the links found on.
        QList<QByteArray> wide {"l:out=..", "l:good=e0"};
        for (int i = 0; i < (UnpackPathGuard::BaseStepBudget + 2 * UnpackPathGuard::StepBudgetPerLink) / 2 + 500; ++i)
            wide << "d:e" + QByteArray::number(i);
        QTest::newRow("many folders beside two links")
            << wide << 0 << QStringList {QStringLiteral("R ./out")} << QStringList();
        // Deeper than the handles the sweep may hold: the link at the bottom is judged all the same.
        constexpr int FileLimit = 64;
        QList<QByteArray> deep;
        QByteArray bottom;
        for (int depth = 0; depth < 2 * FileLimit; ++depth) {
            bottom += "d/";
            deep << "d:" + bottom.chopped(1);
        }
        deep << "l:" + bottom + "up=" + QByteArray("../").repeated(2 * FileLimit + 1) + "etc";
        QTest::newRow("tree deeper than the open-file limit")
            << deep << FileLimit << QStringList {QStringLiteral("R ./") + QString::fromLatin1(bottom) + "up"}
            << QStringList();
    }

    void sweepFailsClosed()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(int, fileLimit);
        QFETCH(QStringList, report);
        QFETCH(QStringList, leftLeadingOut);
        const bool givesAway
            = std::any_of(tree.cbegin(), tree.cend(), [](const QByteArray& op) { return op.startsWith("o:"); });
        if (givesAway && geteuid() != 0)
            QSKIP("Only root may give a folder to another user");
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(makeTree(QFile::encodeName(root), tree));
        report.sort();
        QCOMPARE(sweepAsUser(root, tree, rlim_t(fileLimit)), report);
        // What still leads out is only what the sweep said it left.
        QCOMPARE(linksLeadingOut(root), leftLeadingOut);
    }

    void sweepOfGivenLinksEndsClosed_data()
    {
        // The tree made, the links given to the sweep in their order, what its stop request does at each ask
        // ("go", "stop", "swap <folder>": the folder renamed to <folder>.old and a link to that put in its place,
        // or "swap <folder> and stop"; "move <folder> out": the folder moved beside the sweep's folder; "delete
        // <link>"), what the sweep must report ("R" removed, "F" failures) and the links that may still lead out
        // afterwards.
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("asks");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<QStringList>("leftLeadingOut");
        // l stays inside only through x: once x is gone, l leads out as soon as a folder x is made.
        QTest::newRow("stopped after a link found staying through the next")
            << QList<QByteArray> {"d:a", "d:a/b", "l:l=x/../../outside.txt", "l:x=a/b"} << QStringList {"l", "x"}
            << QStringList {"go", "stop"}
            << QStringList {"F stopped before every link was judged: 2 links removed unjudged"} << QStringList();
        // A link whose folder cannot be reached is never taken for removed.
        QTest::newRow("folder on the way swapped for a link before judging")
            << QList<QByteArray> {"d:a", "d:a/b", "l:a/b/l=../../../outside.txt"} << QStringList {"a/b/l"}
            << QStringList {"swap a"}
            << QStringList {"F link not judged and cannot be removed: a/b/l (Not a directory)"}
            << QStringList {"a.old/b/l"};
        QTest::newRow("folder on the way swapped for a link before removal")
            << QList<QByteArray> {"d:a", "d:a/b", "d:c", "l:a/b/l=../../../outside.txt", "l:c/m=n"}
            << QStringList {"a/b/l", "c/m"} << QStringList {"go", "swap a"}
            << QStringList {"F link leads outside the folder and cannot be removed: a/b/l (Not a directory)"}
            << QStringList {"a.old/b/l"};
        // The sweep stands in b, inside a, as a moves out: its way back to the top must not pass a's new parent.
        QTest::newRow("folder the sweep stands in moved out")
            << QList<QByteArray> {"d:a", "d:a/b", "l:l=..", "l:a/s=x", "l:a/b/t=y"} << QStringList {"l", "a/s", "a/b/t"}
            << QStringList {"go", "go", "move a out"} << QStringList {"R l"} << QStringList();
        QTest::newRow("stopped right after a link found leading out")
            << QList<QByteArray> {"l:l=..", "l:m=x"} << QStringList {"l", "m"} << QStringList {"go", "stop"}
            << QStringList {"R l", "F stopped before every link was judged: 1 links removed unjudged"} << QStringList();
        QTest::newRow("link leading out already gone when removed")
            << QList<QByteArray> {"l:l=..", "l:m=x"} << QStringList {"l", "m"} << QStringList {"go", "delete l"}
            << QStringList {"R l"} << QStringList();
        // As the system, the sweep gives up on a loop after as many links: the loop leads out, the good link stays.
        QTest::newRow("loop beside a good link")
            << QList<QByteArray> {"d:d", "l:good=d", "l:l1=l2", "l:l2=l1"} << QStringList {"good", "l1", "l2"}
            << QStringList() << QStringList {"R l1", "R l2"} << QStringList();
        // k alone follows nine links whose texts are padded with empty and "." parts, each read and each a step:
        // more than the budget of both links. The budget ends k's judging, after which no check between links
        // would come.
        QList<QByteArray> padded {"d:d", "l:c0=" + QByteArray(".//").repeated(1300) + "d"};
        for (int j = 1; j < 9; ++j)
            padded << "l:c" + QByteArray::number(j) + '=' + QByteArray(".//").repeated(1300) + 'c'
                    + QByteArray::number(j - 1);
        padded << "l:k=c8"
               << "l:l=d";
        QTest::newRow("one link past the budget alone")
            << padded << QStringList {"l", "k"} << QStringList()
            << QStringList {QStringLiteral("F links too costly to judge (more than %1 steps): 2 links removed unjudged")
                                .arg(UnpackPathGuard::BaseStepBudget + 2 * UnpackPathGuard::StepBudgetPerLink)}
            << QStringList();
        QTest::newRow("folder on the way swapped for a link as the sweep stops")
            << QList<QByteArray> {"d:a", "d:a/b", "d:c", "l:c/m=x", "l:c/n=y", "l:a/b/l=../../../outside.txt"}
            << QStringList {"c/m", "c/n", "a/b/l"} << QStringList {"go", "swap a and stop"}
            << QStringList {"F stopped before every link was judged: 3 links removed unjudged",
                   "F link not judged and cannot be removed: a/b/l (Not a directory)"}
            << QStringList {"a.old/b/l"};
    }

    void sweepOfGivenLinksEndsClosed()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(QStringList, links);
        QFETCH(QStringList, asks);
        QFETCH(QStringList, report);
        QFETCH(QStringList, leftLeadingOut);
        const QString root = dir->filePath(QStringLiteral("root"));
        const QByteArray rootPath = QFile::encodeName(root);
        QVERIFY(makeTree(rootPath, tree));
        int asked = 0;
        bool acted = true;
        const auto stopRequest = [&] {
            const QString ask = asks.value(asked++, QStringLiteral("go"));
            const QByteArray name = ask.section(QLatin1Char(' '), 1, 1).toUtf8();
            const QByteArray path = rootPath + '/' + name;
            if (ask.startsWith(QLatin1String("swap "))) {
                acted = acted && ::rename(path.constData(), (path + ".old").constData()) == 0
                    && symlink((name + ".old").constData(), path.constData()) == 0;
            } else if (ask.startsWith(QLatin1String("move "))) {
                acted = acted && ::rename(path.constData(), (rootPath + '.' + name).constData()) == 0;
            } else if (ask.startsWith(QLatin1String("delete "))) {
                acted = acted && ::unlink(path.constData()) == 0;
            }
            return ask == QLatin1String("stop") || ask.endsWith(QLatin1String(" and stop"));
        };
        const int rootFd = ::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
        const UnpackPathGuard::LinkSweep sweep = UnpackPathGuard::removeEscapingLinks(rootFd, links, stopRequest);
        ::close(rootFd);
        QVERIFY(acted);
        report.sort();
        QCOMPARE(reportOf(sweep), report);
        QCOMPARE(linksLeadingOut(root), leftLeadingOut);
    }

    void walkStoppedEndsClosed_data()
    {
        // The tree made, the ask at which the stop comes (the walk asks before each folder it reads and before
        // each name in it, in name order), what the sweep must report ("{root}" the folder) and the links that may
        // still lead out afterwards: those in the folders it names as not looked through.
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<QStringList>("leftLeadingOut");
        QTest::newRow("stopped before the folder is read")
            << QList<QByteArray> {"l:out=.."} << 1
            << QStringList {"F stopped before every folder was looked through: 0 links removed unjudged, 1 folders "
                            "not looked through: {root}"}
            << QStringList {"out"};
        // The links found go unjudged, so none stays; what the folders not looked through hold is not looked for.
        QTest::newRow("stopped once the top folder is looked through")
            << QList<QByteArray> {"l:out=..", "d:a", "l:a/up=/", "d:b", "l:b/in=../a"} << 5
            << QStringList {"F stopped before every folder was looked through: 1 links removed unjudged, 2 folders "
                            "not looked through: {root}/a, {root}/b"}
            << QStringList {"a/up"};
        // Stopped before b: a is found and goes, the folder is named as a whole.
        QTest::newRow("stopped inside a folder")
            << QList<QByteArray> {"l:a=..", "d:b", "l:b/up=/", "l:c=.."} << 3
            << QStringList {"F stopped before every folder was looked through: 1 links removed unjudged, 1 folders "
                            "not looked through: {root}"}
            << QStringList {"b/up", "c"};
        // Stopped before c, with b found in the folder: the folder named as a whole holds b, which is not named
        // beside it.
        QTest::newRow("stopped inside a folder past a subfolder")
            << QList<QByteArray> {"l:a=..", "d:b", "l:b/up=/", "l:c=.."} << 4
            << QStringList {"F stopped before every folder was looked through: 1 links removed unjudged, 1 folders "
                            "not looked through: {root}"}
            << QStringList {"b/up", "c"};
        QList<QByteArray> many;
        for (int i = 0; i < 12; ++i)
            many << QStringLiteral("d:f%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
        QTest::newRow("stopped before more folders than are named")
            << many << 14
            << QStringList {"F stopped before every folder was looked through: 0 links removed unjudged, 12 folders "
                            "not looked through: {root}/f00, {root}/f01, {root}/f02, {root}/f03, {root}/f04, "
                            "{root}/f05, {root}/f06, {root}/f07, {root}/f08, {root}/f09 and 2 more"}
            << QStringList();
    }

    void walkStoppedEndsClosed()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(int, stopAt);
        QFETCH(QStringList, report);
        QFETCH(QStringList, leftLeadingOut);
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(makeTree(QFile::encodeName(root), tree));
        int asked = 0;
        const UnpackPathGuard::LinkSweep sweep
            = UnpackPathGuard::removeEscapingLinks(root, [&] { return ++asked >= stopAt; });
        QVERIFY(sweep.stopped);
        // Heard at once: nothing more is looked at.
        QCOMPARE(asked, stopAt);
        report.replaceInStrings(QStringLiteral("{root}"), root);
        QCOMPARE(reportOf(sweep), report);
        QCOMPARE(linksLeadingOut(root), leftLeadingOut);
    }

    void removeTreeTakesLinksNotWhatTheyLeadTo_data()
    {
        // The tree made in the download folder (beside a read-only precious.txt), what removing drv from it must
        // report kept, and the names that must be gone and those that must stay afterwards.
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("stays");
        // The user's own folders are opened up by their handles, never a path through a link.
        QTest::newRow("links out of read-only folders")
            << QList<QByteArray> {"d:drv", "l:drv/out=../precious.txt", "d:drv/ro", "l:drv/ro/up=../../precious.txt",
                   "d:drv/ro/in", "m:drv/ro=0555", "m:drv=0555"}
            << QStringList() << QStringList {"drv"} << QStringList {"precious.txt"};
        QTest::newRow("folders that cannot be read or looked into")
            << QList<QByteArray> {"d:drv", "d:drv/shut", "d:drv/shut/in", "l:drv/shut/in/up=../../../precious.txt",
                   "m:drv/shut/in=0000", "m:drv/shut=0311"}
            << QStringList() << QStringList {"drv"} << QStringList {"precious.txt"};
        QTest::newRow("link in the folder's place")
            << QList<QByteArray> {"d:real", "d:real/inner", "l:drv=real"} << QStringList {"./drv (no folder)"}
            << QStringList() << QStringList {"drv", "real/inner"};
        // Another user's is not the removal's to open: what it holds stays, the rest goes.
        QTest::newRow("another user's read-only folder")
            << QList<QByteArray> {"d:drv", "l:drv/a=../precious.txt", "d:drv/ro", "l:drv/ro/up=../../precious.txt",
                   "m:drv/ro=0555", "o:drv/ro=" + QByteArray::number(UnprivilegedId - 1)}
            << QStringList {QStringLiteral("./drv/ro/up (%1)").arg(QString::fromLocal8Bit(strerror(EACCES)))}
            << QStringList {"drv/a"} << QStringList {"drv/ro/up", "precious.txt"};
        QTest::newRow("nothing there") << QList<QByteArray>() << QStringList() << QStringList {"drv"}
                                       << QStringList {"precious.txt"};
    }

    void removeTreeTakesLinksNotWhatTheyLeadTo()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, stays);
        const bool givesAway
            = std::any_of(tree.cbegin(), tree.cend(), [](const QByteArray& op) { return op.startsWith("o:"); });
        if (givesAway && geteuid() != 0)
            QSKIP("Only root may give a folder to another user");
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        QVERIFY(makeTree(QFile::encodeName(downloads), tree));
        const QString precious = downloads + QStringLiteral("/precious.txt");
        QVERIFY(TestSupport::writeFile(precious, "keep"));
        QCOMPARE(chmod(QFile::encodeName(precious).constData(), 0444), 0);
        const QByteArray report = inFolderAsUser(downloads, tree, 0, [] { return removeTreeHere("drv"); });
        QCOMPARE(QString::fromUtf8(report).split(QLatin1Char('\n'), Qt::SkipEmptyParts), kept);
        for (const QString& name : gone)
            QVERIFY2(!isThere(downloads + QLatin1Char('/') + name), qPrintable(name));
        for (const QString& name : stays)
            QVERIFY2(isThere(downloads + QLatin1Char('/') + name), qPrintable(name));
        struct stat info;
        QCOMPARE(stat(QFile::encodeName(precious).constData(), &info), 0);
        QCOMPARE(QString::number(info.st_mode & 07777, 8), QStringLiteral("444"));
        QCOMPARE(TestSupport::readFile(precious), QByteArray("keep"));
    }

    void foldersAreMadeWhateverTheirShape_data()
    {
        QTest::addColumn<QList<PackageBuilder::Entry>>("entries");
        QTest::addColumn<QStringList>("made");
        const auto folder = PackageBuilder::folder;
        QTest::newRow("nested deeper than one level, no entries for the folders")
            << QList<PackageBuilder::Entry> {file("docs/readme.txt"), file("x64/drv/a.inf")}
            << QStringList {"docs/", "docs/readme.txt", "x64/", "x64/drv/", "x64/drv/a.inf"};
        QTest::newRow("a folder's entry after what it holds")
            << QList<PackageBuilder::Entry> {file("x64/drv/a.inf"), folder("x64/drv/sub/"), folder("x64/")}
            << QStringList {"x64/", "x64/drv/", "x64/drv/a.inf", "x64/drv/sub/"};
        // Back up to a folder made earlier, after another was made deeper down.
        QTest::newRow("siblings around a deeper one")
            << QList<PackageBuilder::Entry> {folder("a/b/c1/"), file("a/b/c2/d/e.txt"), folder("a/b/c3/"),
                   file("a/x.txt")}
            << QStringList {"a/", "a/b/", "a/b/c1/", "a/b/c2/", "a/b/c2/d/", "a/b/c2/d/e.txt", "a/b/c3/", "a/x.txt"};
        // The folder the last one was made in is held open: one of a name as long is another folder.
        QTest::newRow("cousins below folders of names as long")
            << QList<PackageBuilder::Entry> {folder("a/x/1/"), folder("a/y/1/"), folder("a/y/2/")}
            << QStringList {"a/", "a/x/", "a/x/1/", "a/y/", "a/y/1/", "a/y/2/"};
        QTest::newRow("folders only") << QList<PackageBuilder::Entry> {folder("z/"), folder("a/b/"), folder("a/b/")}
                                      << QStringList {"a/", "a/b/", "z/"};
        // drv-x64 sorts before drv/sub: the name they share is no folder of the one made before.
        QTest::newRow("a folder whose name goes on past another's")
            << QList<PackageBuilder::Entry> {file("drv-x64/a.inf"), file("drv/sub/b.inf")}
            << QStringList {"drv-x64/", "drv-x64/a.inf", "drv/", "drv/sub/", "drv/sub/b.inf"};
    }

    void foldersAreMadeWhateverTheirShape()
    {
        QFETCH(QList<PackageBuilder::Entry>, entries);
        QFETCH(QStringList, made);
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        QCOMPARE(extractFailure(archive, out), QString());
        QCOMPARE(listing(out), made);
    }

    void manyFoldersBelowOneDeepPrefixCostLittle_data()
    {
        QTest::addColumn<bool>("files");
        QTest::addColumn<int>("named"); // the prefix's folders with an entry of their own
        QTest::addColumn<int>("count");
        QTest::newRow("folder entries only") << false << 0 << 500;
        QTest::newRow("a file in each") << true << 0 << 500;
        QTest::newRow("folder entries, the prefix's first") << false << 1 << 500;
        // Each one below the one before: the whole name made before is known.
        QTest::newRow("an entry for every folder on the way, nothing below") << false << DeepPrefixParts << 0;
    }

    void manyFoldersBelowOneDeepPrefixCostLittle()
    {
        // Each folder on the way is made or looked at a bounded number of times, however many names pass it: not
        // the whole prefix again for every one below it.
        QFETCH(bool, files);
        QFETCH(int, named);
        QFETCH(int, count);
        constexpr int Depth = DeepPrefixParts;
        const QString archive = dir->filePath(QStringLiteral("deep.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, deepPrefixPackage(Depth, count, files, named)));
        const QString out = dir->filePath(QStringLiteral("out"));
        ZipExtractor extractor;
        extractor.setThreadCount(1);
        CallHooks::startCounting();
        try {
            extractor.extract(archive, out);
        } catch (const ArchiveException& error) {
            CallHooks::stopCounting();
            QFAIL(error.what());
        }
        const CallHooks::FolderCalls calls = CallHooks::stopCounting();
        const long folders = Depth + count;
        const long bound = 3 * folders + (files ? count : 0);
        QVERIFY2(calls.total() <= bound,
            qPrintable(QStringLiteral("%1 calls for %2 folders: mkdirat %3, openat %4, fstatat %5, openat2 %6")
                           .arg(calls.total())
                           .arg(folders)
                           .arg(calls.mkdirat)
                           .arg(calls.openat)
                           .arg(calls.fstatat)
                           .arg(calls.openat2)));
        QDir bottom(out + QLatin1Char('/') + QStringLiteral("d/").repeated(Depth));
        QVERIFY(bottom.exists());
        QCOMPARE(bottom.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), count);
    }

    void foldersAreNeverMadeThroughALinkThatAppears_data()
    {
        QTest::addColumn<int>("openat2Error"); // how openat2 fails; 0: it works
        QTest::addColumn<QString>("error");
        QTest::newRow("in one call") << 0 << QStringLiteral("entry leads through a link: A/B");
        QTest::newRow("part by part, as on an older system")
            << int(ENOSYS) << QStringLiteral("entry leads through a link: A");
        // Some container filters refuse the call rather than call it unknown.
        QTest::newRow("part by part, where a filter refuses the call")
            << int(EPERM) << QStringLiteral("entry leads through a link: A");
    }

    void foldersAreNeverMadeThroughALinkThatAppears()
    {
        // Once A/B is known, A is swapped for a link to a folder elsewhere: what follows below A/B is not made
        // there.
        QFETCH(int, openat2Error);
        QFETCH(QString, error);
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(archive,
            {PackageBuilder::folder(QStringLiteral("A/B/c1/")), PackageBuilder::folder(QStringLiteral("A/B/c2/d/")),
                PackageBuilder::folder(QStringLiteral("A/B/c3/"))}));
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString elsewhere = dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/B")));
        bool swapped = false;
        CallHooks::setOpenat2Failure(openat2Error);
        CallHooks::setBeforeMkdirat([&](int, const char* name) {
            if (!swapped && qstrcmp(name, "d") == 0) {
                swapped = QFile::rename(out + QStringLiteral("/A"), out + QStringLiteral("/A.moved"))
                    && QFile::link(elsewhere, out + QStringLiteral("/A"));
            }
        });
        const QString failure = extractFailure(archive, out);
        CallHooks::setBeforeMkdirat({});
        CallHooks::setOpenat2Failure(0);
        QCOMPARE(failure, error);
        QVERIFY(swapped);
        QCOMPARE(listing(elsewhere), QStringList {"B/"});
    }

    void stopIsHeardWhileFoldersAreMade_data()
    {
        QTest::addColumn<bool>("withFile");
        // A package of folders only once returned as unpacked.
        QTest::newRow("folders only") << false;
        QTest::newRow("folders and a file") << true;
    }

    void stopIsHeardWhileFoldersAreMade()
    {
        // The stop comes while the folders are made; from then on each folder is slow to make, so that only
        // hearing the stop ends them before they are all made.
        QFETCH(bool, withFile);
        constexpr int Folders = 3000;
        constexpr int StopAt = 10;
        QList<PackageBuilder::Entry> entries;
        for (int i = 0; i < Folders; ++i)
            entries << PackageBuilder::folder(QStringLiteral("f%1/").arg(i));
        if (withFile)
            entries << file(QStringLiteral("zz/a.inf"));
        const QString archive = dir->filePath(QStringLiteral("folders.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, entries));
        std::atomic<bool> stop {false};
        int made = 0;
        int afterStop = 0;
        CallHooks::setBeforeMkdirat([&](int, const char*) {
            if (++made == StopAt)
                stop = true;
            else if (stop) {
                ++afterStop;
                QThread::msleep(1);
            }
        });
        PackageUnpacker unpacker([&] { return stop.load(); });
        const QString out = dir->filePath(QStringLiteral("out"));
        const PackageUnpacker::Result result = unpacker.unpack(PackageUnpacker::ZipLibrary, archive, out);
        CallHooks::setBeforeMkdirat({});
        QVERIFY2(stop, "the stop was raised");
        QVERIFY2(afterStop < Folders - StopAt,
            qPrintable(QStringLiteral("%1 folders made after the stop, all there were").arg(afterStop)));
        QVERIFY(!result.ok);
        QVERIFY(result.stopped);
        QCOMPARE(result.error, QStringLiteral("extraction cancelled"));
        QDirIterator written(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList files;
        while (written.hasNext())
            files << QDir(out).relativeFilePath(written.next());
        QCOMPARE(files, QStringList {QLatin1String(PackageUnpacker::MarkerName)});
    }

    void helperThreadThatCannotStartLeavesFewer()
    {
        // The second helper's start cannot allocate: the unpack goes on with the threads it has.
        QList<PackageBuilder::Entry> entries;
        QMap<QString, QByteArray> expected;
        for (int i = 0; i < 200; ++i) {
            const QString name = QStringLiteral("d%1/f%2.bin").arg(i % 5).arg(i);
            expected.insert(name, QByteArray::number(i).repeated(100));
            entries << file(name, expected.value(name));
        }
        const QString archive = dir->filePath(QStringLiteral("many.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        // In a child: a thread left joinable by the failure would end the whole process.
        QByteArray report;
        const bool ended = inChild(
            [&] {
                ZipExtractor extractor;
                extractor.setThreadCount(4);
                CallHooks::failAllocationAfterNextThreadStart();
                QString error;
                try {
                    extractor.extract(archive, out);
                } catch (const ArchiveException& failure) {
                    error = QString::fromLocal8Bit(failure.what());
                }
                return (CallHooks::allocationFailed() ? QByteArray("failed once\n") : QByteArray("never failed\n"))
                    + error.toUtf8();
            },
            &report);
        QVERIFY2(ended, "the unpacking child ended abnormally");
        QCOMPARE(report, QByteArray("failed once\n"));
        QCOMPARE(tree(out), expected);
    }

    void removeTreeStopsWhereAFolderMovedAway()
    {
        // While drv/a/b is emptied it is moved into another folder: going up from it leads there, where a name
        // like one still to remove in drv/a must not be taken.
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        QVERIFY(TestSupport::writeFile(downloads + QStringLiteral("/drv/a/b/f1"), "1"));
        QVERIFY(TestSupport::writeFile(downloads + QStringLiteral("/drv/a/victim.txt"), "2"));
        QVERIFY(TestSupport::writeFile(downloads + QStringLiteral("/other/victim.txt"), "unrelated"));
        bool moved = false;
        CallHooks::setBeforeUnlinkat([&](int, const char* name) {
            if (!moved && qstrcmp(name, "f1") == 0)
                moved = QDir().rename(downloads + QStringLiteral("/drv/a/b"), downloads + QStringLiteral("/other/b"));
        });
        const QStringList kept = TreeRemoval::removeTree(downloads, QStringLiteral("drv")).kept;
        CallHooks::setBeforeUnlinkat({});
        QVERIFY(moved);
        QCOMPARE(kept,
            QStringList {downloads + QStringLiteral("/drv/a/b (a folder on the way changed during the removal)")});
        QCOMPARE(TestSupport::readFile(downloads + QStringLiteral("/other/victim.txt")), QByteArray("unrelated"));
        QVERIFY(QFileInfo::exists(downloads + QStringLiteral("/drv/a/victim.txt")));
    }

    void removeTreeTakesATreeDeeperThanItsHandles()
    {
        // Far deeper than the handles the removal may hold or a path may name; made by handles, read-only at the
        // bottom beside a link leading out.
        constexpr int Depth = 5000;
        constexpr rlim_t FileLimit = 64;
        const QString downloads = dir->filePath(QStringLiteral("downloads"));
        QVERIFY(makeTree(QFile::encodeName(downloads), {}));
        const QByteArray report = inFolderAsUser(downloads, {}, FileLimit, [] {
            if (mkdir("drv", 0755) != 0)
                return QByteArray("cannot make drv");
            int fd = ::open("drv", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int depth = 0; fd >= 0 && depth < Depth; ++depth) {
                const int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
                ::close(fd);
                fd = next;
            }
            const bool made = fd >= 0 && symlinkat("/", fd, "out") == 0 && fchmod(fd, 0555) == 0;
            if (fd >= 0)
                ::close(fd);
            return made ? removeTreeHere("drv") : QByteArray("cannot make the tree");
        });
        QCOMPARE(QString::fromUtf8(report), QString());
        QVERIFY(!isThere(downloads + QStringLiteral("/drv")));
    }

    void chainedLinksCostTheirOwnPassesOnly()
    {
        // Links deep in the tree, and a chain of links at the top that makes each pass take one link away: K0
        // leads to the folder itself, and each Kj leads out once K(j-1) is gone. A pass judges again only the
        // links whose way passed a link taken away, so together the two cost what each costs alone, give or take
        // a few trips down the deep folders: not the deep links again on every pass.
        constexpr int Depth = 200;
        constexpr int DeepLinks = 500;
        constexpr int Chain = 18;
        QList<QByteArray> deep;
        QByteArray bottom;
        for (int depth = 0; depth < Depth; ++depth) {
            bottom += "d/";
            deep << "d:" + bottom.chopped(1);
        }
        for (int i = 0; i < DeepLinks; ++i)
            deep << "l:" + bottom + 'F' + QByteArray::number(i) + "=q";
        QList<QByteArray> chain {"l:x=w/w2/w3", "d:w", "l:w/x=w2/w3"};
        for (int j = 0; j < Chain; ++j)
            chain << "l:K" + QByteArray::number(j) + "=K" + QByteArray::number(j - 1) + "/x/../..";
        const auto sweep = [&](const QString& name, const QList<QByteArray>& tree) {
            const QString root = dir->filePath(name);
            UnpackPathGuard::LinkSweep result;
            if (makeTree(QFile::encodeName(root), tree))
                result = UnpackPathGuard::removeEscapingLinks(root);
            else
                result.failures << QStringLiteral("cannot make ") + name;
            return result;
        };
        const UnpackPathGuard::LinkSweep deepAlone = sweep(QStringLiteral("deep"), deep);
        const UnpackPathGuard::LinkSweep chainAlone = sweep(QStringLiteral("chain"), chain);
        const UnpackPathGuard::LinkSweep both = sweep(QStringLiteral("both"), deep + chain);
        QCOMPARE(deepAlone.failures + chainAlone.failures + both.failures, QStringList());
        QCOMPARE(deepAlone.removed.size(), 0);
        QCOMPARE(chainAlone.removed.size(), Chain);
        QCOMPARE(both.removed.size(), Chain);
        QVERIFY2(both.steps <= deepAlone.steps + chainAlone.steps + 4 * Depth,
            qPrintable(QStringLiteral("%1 steps together, %2 and %3 alone")
                           .arg(both.steps)
                           .arg(deepAlone.steps)
                           .arg(chainAlone.steps)));
    }

    void stopAmongDeepLinksCostsLittle()
    {
        // Stopped halfway through the judging of many links deep in the tree: every link goes, judged staying or
        // not, each by the handle on its folder, so that the cost grows with the depth and the links, not with
        // their product. Each folder is taken at most three times (walk, judging, removal), each link in a few
        // steps.
        constexpr int Depth = 300;
        constexpr int Links = 2000;
        QList<QByteArray> tree;
        QByteArray bottom;
        for (int depth = 0; depth < Depth; ++depth) {
            bottom += "d/";
            tree << "d:" + bottom.chopped(1);
        }
        for (int i = 0; i < Links; ++i)
            tree << "l:" + bottom + 'F' + QByteArray::number(i) + "=q";
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(makeTree(QFile::encodeName(root), tree));
        // The walk asks before each folder it reads and each name in it, the judging before each link.
        constexpr int WalkAsks = (Depth + 1) + Depth + Links;
        int asked = 0;
        const UnpackPathGuard::LinkSweep sweep
            = UnpackPathGuard::removeEscapingLinks(root, [&] { return ++asked > WalkAsks + Links / 2; });
        QVERIFY(sweep.stopped);
        QCOMPARE(asked, WalkAsks + Links / 2 + 1);
        QCOMPARE(sweep.failures,
            QStringList {QStringLiteral("stopped before every link was judged: %1 links removed unjudged").arg(Links)});
        QCOMPARE(QDir(root + QLatin1Char('/') + QString::fromLatin1(bottom))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList());
        QVERIFY2(sweep.steps <= 3 * (Depth + Links), qPrintable(QString::number(sweep.steps)));
    }

    void gbkNamesWithoutTheUtf8Flag()
    {
        const QString archive = dir->filePath(QStringLiteral("cn.zip"));
        RawEntry flagged = rawFile(QStringLiteral("驱动/说明-utf8.txt").toUtf8(), "3");
        flagged.utf8 = true;
        RawEntry unicodePath = rawFile(gbk(QStringLiteral("驱动/旧名.txt")), "4");
        unicodePath.unicodePath = QStringLiteral("驱动/新名.txt").toUtf8();
        QVERIFY(PackageBuilder::writeRawZip(archive,
            {rawFile(gbk(QStringLiteral("驱动/打印机说明.txt")), "1"),
                rawFile(gbk(QStringLiteral("驱动/安装.exe")), "2"), flagged, unicodePath}));
        const QString out = dir->filePath(QStringLiteral("out"));
        QCOMPARE(extractFailure(archive, out), QString());
        const QMap<QString, QByteArray> expected {{QStringLiteral("驱动/打印机说明.txt"), "1"},
            {QStringLiteral("驱动/安装.exe"), "2"}, {QStringLiteral("驱动/说明-utf8.txt"), "3"},
            {QStringLiteral("驱动/新名.txt"), "4"}};
        QCOMPARE(tree(out), expected);
    }

    void nulInANameIsRefused_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<bool>("overwrite");
        const QByteArray withNul("report.txt\0.exe", 15);
        RawEntry unicodePath = rawFile("report-old.exe", "2");
        unicodePath.unicodePath = withNul;
        QTest::newRow("stored name") << QList<RawEntry> {rawFile(withNul, "2")} << false;
        QTest::newRow("Unicode path") << QList<RawEntry> {unicodePath} << false;
        // Cut at the NUL, the name would silently replace the first entry.
        QTest::newRow("Unicode path after its cut name, overwriting")
            << QList<RawEntry> {rawFile("report.txt", "1"), unicodePath} << true;
    }

    void nulInANameIsRefused()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(bool, overwrite);
        const QString archive = dir->filePath(QStringLiteral("nul.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString failure = extractFailure(archive, out, overwrite);
        QVERIFY2(failure.contains("invalid entry name: report.txt\\0.exe"), qPrintable(failure));
        QCOMPARE(tree(out), (QMap<QString, QByteArray>()));
    }

    void entryThatIsThereAlreadyFails_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<QString>("existing"); // a file in the folder before
        QTest::addColumn<QString>("message");
        QTest::newRow("two entries of one name") << QList<RawEntry> {rawFile("a/x.txt", "1"), rawFile("a/x.txt", "2")}
                                                 << QString() << "already exists: a/x.txt";
        QTest::newRow("one name in both separators")
            << QList<RawEntry> {rawFile("a/x.txt", "1"), rawFile("a\\x.txt", "2")} << QString() << "already exists";
        QTest::newRow("file where a folder goes")
            << QList<RawEntry> {rawFile("a", "1"), rawFile("a/x.txt", "2")} << QString() << "already exists";
        QTest::newRow("file already in the folder")
            << QList<RawEntry> {rawFile("b/y.txt", "new")} << QStringLiteral("b/y.txt") << "already exists: b/y.txt";
        // Undecodable names read as replacement characters: they must not fall together silently.
        QTest::newRow("names that read alike")
            << QList<RawEntry> {rawFile("\xA1.txt", "1"), rawFile("\x81.txt", "2")} << QString() << "already exists";
    }

    void entryThatIsThereAlreadyFails()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(QString, existing);
        QFETCH(QString, message);
        const QString archive = dir->filePath(QStringLiteral("dup.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        if (!existing.isEmpty())
            QVERIFY(TestSupport::writeFile(out + QLatin1Char('/') + existing, "old"));
        const QString failure = extractFailure(archive, out);
        QVERIFY2(failure.contains(message), qPrintable(failure));
        if (!existing.isEmpty())
            QCOMPARE(TestSupport::readFile(out + QLatin1Char('/') + existing), QByteArray("old"));
    }

    void overwriteKeepsTheLaterEntry()
    {
        const QString archive = dir->filePath(QStringLiteral("dup.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, {rawFile("a/x.txt", "1"), rawFile("a/x.txt", "2")}));
        const QString out = dir->filePath(QStringLiteral("out"));
        QVERIFY(TestSupport::writeFile(out + QStringLiteral("/a/x.txt"), "old"));
        QCOMPARE(extractFailure(archive, out, true), QString());
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/a/x.txt")), QByteArray("2"));
    }

    void linkEntries_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<bool>("ok");
        QTest::newRow("link inside") << QList<RawEntry> {rawFile("lib/real.so", "x"),
            rawLink("lib/alias.so", "real.so")}
                                     << true;
        QTest::newRow("link climbing out") << QList<RawEntry> {rawLink("lib/up", "../../x")} << false;
        QTest::newRow("absolute link") << QList<RawEntry> {rawLink("etc", "/etc")} << false;
        QTest::newRow("drive link") << QList<RawEntry> {rawLink("win", "C:\\Windows")} << false;
        // Each text stays inside; together they lead out.
        QTest::newRow("links leading out together") << QList<RawEntry> {rawFile("a/b/f", "x"), rawLink("a/b/up", ".."),
            rawLink("a/b/l", "up/../../x")} << false;
        // Nothing is written through a link, not even one of the archive's own.
        QTest::newRow("file through a link")
            << QList<RawEntry> {rawLink("lib", "lib64"), rawFile("lib/x.so", "x")} << false;
    }

    void linkEntries()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(bool, ok);
        const QString archive = dir->filePath(QStringLiteral("links.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString failure = extractFailure(archive, out);
        QCOMPARE(failure.isEmpty(), ok);
        // Whatever happened, no link that leads out is left.
        QCOMPARE(LinkCheck::leadingOut(out), QStringList());
        if (ok)
            QCOMPARE(QFile::symLinkTarget(out + QStringLiteral("/lib/alias.so")), out + QStringLiteral("/lib/real.so"));
    }

    void costlyLinksFailClosed_data()
    {
        QTest::addColumn<bool>("stop"); // stop asked once every link is there, so while they are judged
        QTest::addColumn<QString>("error");
        QTest::newRow("past the step budget") << false << QStringLiteral("links too costly to judge");
        QTest::newRow("stopped while judging") << true << QStringLiteral("extraction cancelled");
    }

    void costlyLinksFailClosed()
    {
        // A few kilobytes of links, each a long walk down and up again before the next one: followed naively,
        // minutes of work. Every link is judged by, or removed without, a bounded and stoppable sweep.
        QFETCH(bool, stop);
        QFETCH(QString, error);
        constexpr int Depth = 815;
        constexpr int Links = 41;
        const QByteArray down = QByteArray("d/").repeated(Depth);
        QList<RawEntry> entries {rawFile(down + "f", "x")};
        for (int j = 0; j < Links; ++j)
            entries << rawLink("L" + QByteArray::number(j),
                down + QByteArray("../").repeated(Depth) + "L" + QByteArray::number(j + 1));
        const QString archive = dir->filePath(QStringLiteral("costly.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString lastLink = out + QStringLiteral("/L%1").arg(Links - 1);
        int askedOnceThere = 0;
        QString failure;
        try {
            ZipExtractor extractor;
            extractor.setProgressInterval(0);
            if (stop) {
                extractor.setProgressCallback([&](quint64) {
                    if (!QFileInfo(lastLink).isSymLink())
                        return true;
                    ++askedOnceThere;
                    return false;
                });
            }
            extractor.extract(archive, out);
        } catch (const ArchiveException& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
        // Heard at the first ask: the sweep did not go on judging.
        if (stop)
            QCOMPARE(askedOnceThere, 1);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList {"d"});
        QVERIFY(QFileInfo::exists(out + QLatin1Char('/') + QString::fromLatin1(down) + QStringLiteral("f")));
    }

    void stopIsHeardWhileLinksAreMade()
    {
        // Links that each stay inside; the stop comes once a few are made. The rest are never made, and those made
        // go unjudged, so none is kept.
        constexpr int Links = 50;
        QList<RawEntry> entries {rawFile("f", "x")};
        for (int j = 0; j < Links; ++j)
            entries << rawLink("L" + QByteArray::number(j), "f");
        const QString archive = dir->filePath(QStringLiteral("links.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        int stops = 0;
        bool lastWasThere = true;
        QString failure;
        try {
            ZipExtractor extractor;
            extractor.setProgressInterval(0);
            extractor.setProgressCallback([&](quint64) {
                if (!QFileInfo(out + QStringLiteral("/L4")).isSymLink())
                    return true;
                ++stops;
                lastWasThere = QFileInfo(out + QStringLiteral("/L%1").arg(Links - 1)).isSymLink();
                return false;
            });
            extractor.extract(archive, out);
        } catch (const ArchiveException& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        QCOMPARE(failure, QStringLiteral("extraction cancelled"));
        QCOMPARE(stops, 1);
        QVERIFY(!lastWasThere);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList {"f"});
    }

    void damagedOrUnusualEntries_data()
    {
        QTest::addColumn<RawEntry>("entry");
        QTest::addColumn<QString>("message"); // empty: unpacks to the data
        RawEntry wrongCrc = rawFile("a.txt", "hello");
        wrongCrc.wrongCrc = true;
        RawEntry stored = rawFile("a.txt", "hello");
        stored.method = 0;
        RawEntry bzip2 = rawFile("a.txt", "hello from bzip2\n");
        bzip2.method = 12;
        bzip2.payload = QByteArray("\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x55\xe9\xaf\xe5\x00\x00\x03\xd9\x80"
                                   "\x00\x10\x40\x00\x10\x00\x13\x66\xd0\x10\x20\x00\x22\x9a\x32\x69\xe9\x1f\xa8"
                                   "\x40\x00\x0d\x2a\xf4\x26\xe0\xbf\x2c\x01\x62\xee\x48\xa7\x0a\x12\x0a\xbd\x35"
                                   "\xfc\xa0",
            59);
        RawEntry device = rawFile("dev", "");
        device.unixMode = S_IFCHR | 0644;
        // A header with a long extra field: header and data do not come in one read.
        RawEntry longExtra = rawFile(QByteArray(100, 'n') + ".txt", "long extra field");
        longExtra.unicodePath = longExtra.name;
        QTest::newRow("deflated") << rawFile("a.txt", QByteArray(100000, 'z')) << QString();
        // Too large to decode in one piece: streamed through zlib a chunk at a time.
        QByteArray large(9 << 20, Qt::Uninitialized);
        for (int i = 0; i < large.size(); ++i)
            large[i] = char(i % 251);
        QTest::newRow("deflated, streamed") << rawFile("large.bin", large) << QString();
        QTest::newRow("long extra field") << longExtra << QString();
        QTest::newRow("stored") << stored << QString();
        QTest::newRow("bzip2 through the library") << bzip2 << QString();
        QTest::newRow("LZMA, 64 KiB dictionary") << lzmaEntry(1 << 16) << QString();
        QTest::newRow("XZ, 64 KiB dictionary") << xzEntry(8) << QString();
        // A few bytes that would make their decoder take gigabytes.
        QTest::newRow("LZMA, 4 GiB dictionary") << lzmaEntry(0xFFFFFFFF) << "more than the 256 MiB allowed";
        QTest::newRow("XZ, 4 GiB dictionary") << xzEntry(40) << "more than the 256 MiB allowed";
        QTest::newRow("wrong check sum") << wrongCrc << "check sum";
        QTest::newRow("device node") << device << "unsupported entry type";
    }

    void damagedOrUnusualEntries()
    {
        QFETCH(RawEntry, entry);
        QFETCH(QString, message);
        const QString archive = dir->filePath(QStringLiteral("one.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, {entry}));
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString failure = extractFailure(archive, out);
        if (message.isEmpty()) {
            QCOMPARE(failure, QString());
            QCOMPARE(TestSupport::readFile(out + QLatin1Char('/') + QString::fromUtf8(entry.name)), entry.data);
        } else {
            QVERIFY2(failure.contains(message), qPrintable(failure));
        }
    }

    void hostilePackagesFailSafely_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<QString>("message");
        // The directory goes unread by the decoder, which takes method and data from the entry's own header.
        const auto claiming = [](RawEntry entry, int method, qint64 compressedSize) {
            entry.directoryMethod = method;
            entry.directoryCompressedSize = compressedSize;
            return QList<RawEntry> {entry};
        };
        const RawEntry lzma = lzmaEntry(0xFFFFFFFF);
        const RawEntry xz = xzEntry(40);
        QTest::newRow("LZMA, the directory says bzip2")
            << claiming(lzma, 12, -1) << "its header names packing method 14, the directory method 12";
        QTest::newRow("LZMA, the directory says 47")
            << claiming(lzma, 47, -1) << "its header names packing method 14, the directory method 47";
        QTest::newRow("LZMA, the directory says 0 bytes") << claiming(lzma, -1, 0) << "more than the 256 MiB allowed";
        QTest::newRow("LZMA, the directory says 8 bytes") << claiming(lzma, -1, 8) << "more than the 256 MiB allowed";
        QTest::newRow("XZ, the directory says bzip2")
            << claiming(xz, 12, -1) << "its header names packing method 95, the directory method 12";
        QTest::newRow("XZ, the directory says 47")
            << claiming(xz, 47, -1) << "its header names packing method 95, the directory method 47";
        QTest::newRow("XZ, the directory says 0 bytes")
            << claiming(xz, -1, 0) << "damaged entry a.txt: data ends early";
        QTest::newRow("XZ, the directory says 8 bytes")
            << claiming(xz, -1, 8) << "damaged entry a.txt: data ends early";

        // Links are made after the files; one that fails must not leave those before it in place.
        RawEntry damaged = rawLink("pkg/zz", "setup.exe");
        damaged.wrongCrc = true;
        RawEntry mislabelled = rawLink("pkg/zz", "setup.exe");
        mislabelled.directoryMethod = 8;
        QTest::newRow("link to .. and a damaged link")
            << QList<RawEntry> {rawFile("pkg/setup.exe"), rawLink("pkg/dbox", ".."), damaged} << "check sum mismatch";
        QTest::newRow("link to .. and a link the directory mislabels") << QList<RawEntry> {rawFile("pkg/setup.exe"),
            rawLink("pkg/dbox", ".."), mislabelled} << "its header names packing method 0, the directory method 8";
        QTest::newRow("relative link and an absolute one")
            << QList<RawEntry> {rawLink("pkg/up", "../../../../../../../etc"), rawLink("pkg/zabs", "/etc")}
            << "link leads outside the folder: pkg/zabs -> /etc";
        // m stays inside only through sub/l, which leads to the folder itself; once sub/l is gone, m leads out.
        QTest::newRow("link kept inside by one that leads out")
            << QList<RawEntry> {rawLink("x", "a/b/c/d"), rawLink("sub/l", ".."), rawLink("m", "sub/l/x/../../../../y")}
            << "link leads outside the folder: sub/l";
    }

    void hostilePackagesFailSafely()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(QString, message);
        const QString archive = dir->filePath(QStringLiteral("hostile.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, entries));
        const QString out = dir->filePath(QStringLiteral("out"));
        const QString failure = extractFailureInBoundedChild(archive, out);
        QVERIFY2(failure.contains(message), qPrintable(failure));
        // No link that leads out is left for a retry or an installer to meet.
        QCOMPARE(LinkCheck::leadingOut(out), QStringList());
    }

    void sameResultOnAnyNumberOfThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one") << 1;
        QTest::newRow("four") << 4;
        QTest::newRow("automatic") << 0;
    }

    void sameResultOnAnyNumberOfThreads()
    {
        QFETCH(int, threads);
        QList<PackageBuilder::Entry> entries;
        QMap<QString, QByteArray> expected;
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("d%1/f%2.bin").arg(i % 7).arg(i);
            const QByteArray data = QByteArray::number(i).repeated(1 + i * 37 % 4000);
            entries << file(name, data, i % 3 == 0 ? 0755 : 0644);
            expected.insert(name, data);
        }
        entries << file(QStringLiteral("big.bin"), QByteArray(3 << 20, 'b'));
        expected.insert(QStringLiteral("big.bin"), QByteArray(3 << 20, 'b'));
        const QString archive = dir->filePath(QStringLiteral("many.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, entries));

        const QString out = dir->filePath(QStringLiteral("out"));
        ZipExtractor extractor;
        extractor.setThreadCount(threads);
        extractor.extract(archive, out);
        QCOMPARE(tree(out), expected);
        // The executable bit survives.
        QVERIFY(QFileInfo(out + QStringLiteral("/d0/f0.bin")).isExecutable());
        QVERIFY(!QFileInfo(out + QStringLiteral("/d1/f1.bin")).isExecutable());
    }

    void progressComesAtABoundedRate()
    {
        QList<PackageBuilder::Entry> entries;
        for (int i = 0; i < 2000; ++i)
            entries << file(QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(100, 'x'));
        const QString archive = dir->filePath(QStringLiteral("many.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, entries));
        ZipExtractor extractor;
        // Far longer than the extraction takes: only the closing report comes.
        extractor.setProgressInterval(3600 * 1000);
        QList<quint64> reports;
        QThread* reportedOn = nullptr;
        extractor.setProgressCallback([&](quint64 done) {
            reports << done;
            reportedOn = QThread::currentThread();
            return true;
        });
        extractor.extract(archive, dir->filePath(QStringLiteral("out")));
        QCOMPARE(reports, QList<quint64> {2000 * 100});
        QCOMPARE(reportedOn, QThread::currentThread());
    }

    void stopsWhenTheProgressSaysSo()
    {
        const QString archive = dir->filePath(QStringLiteral("big.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, {file("a.bin", QByteArray(8 << 20, 'a')), file("b.bin", "b")}));
        ZipExtractor extractor;
        extractor.setProgressInterval(0);
        extractor.setThreadCount(1);
        extractor.setProgressCallback([](quint64) { return false; });
        QVERIFY_EXCEPTION_THROWN(extractor.extract(archive, dir->filePath(QStringLiteral("out"))), ArchiveException);
    }

    void totalComesFirstAndMayRefuse()
    {
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, {file("a.txt", "hello"), file("b/c.txt", "12345678")}));
        QCOMPARE(ZipDirectory::read(archive).totalSize(), quint64(13));
        ZipExtractor extractor;
        quint64 total = 0;
        extractor.setTotalCallback([&](quint64 declared) {
            total = declared;
            return false;
        });
        const QString out = dir->filePath(QStringLiteral("out"));
        QVERIFY_EXCEPTION_THROWN(extractor.extract(archive, out), ArchiveException);
        QCOMPARE(total, quint64(13));
        QVERIFY(!QFileInfo::exists(out));
    }

    void sizeComesFromTheDirectoryAlone()
    {
        // The size pass reads the directory at the archive's end and not the entries' own headers:
        // with the first entry's header spoilt the declared size is still known, and only the
        // extraction, which reads each header once, finds the damage.
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeRawZip(archive, {rawFile("a.txt", "hello"), rawFile("b/c.txt", "12345678")}));
        QFile spoilt(archive);
        QVERIFY(spoilt.open(QIODevice::ReadWrite));
        QCOMPARE(spoilt.read(4), QByteArray("PK\x03\x04"));
        QVERIFY(spoilt.seek(0));
        QCOMPARE(spoilt.write("XXXX"), qint64(4));
        spoilt.close();
        const ZipDirectory directory = ZipDirectory::read(archive);
        QCOMPARE(directory.totalSize(), quint64(13));
        QCOMPARE(directory.entries().size(), 2);
        const QString failure = extractFailure(archive, dir->filePath(QStringLiteral("out")));
        QVERIFY2(failure.contains(QStringLiteral("no local header")), qPrintable(failure));
    }

    void stoppedTaskFailsBeforeWriting()
    {
        const QString archive = dir->filePath(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder::writeZip(archive, {file("a.txt", "hello")}));
        const QString out = dir->filePath(QStringLiteral("out"));
        ZipArchiveExtracter task(archive, out);
        QSignalSpy success(&task, &ZipArchiveExtracter::signalSuccess);
        QSignalSpy fail(&task, &ZipArchiveExtracter::signalFail);
        task.requestStop();
        task.run();
        QCOMPARE(success.count(), 0);
        QCOMPARE(fail.count(), 1);
        QVERIFY(!QFileInfo::exists(out));
    }

    void readsArchivesBehindAPrefix()
    {
        // A self-extracting stub before the archive shifts every offset the directory records.
        const QString archive = dir->filePath(QStringLiteral("sfx.exe"));
        QVERIFY(PackageBuilder::writeSelfExtracting(archive, {file("a/Setup.exe", "setup"), file("b.txt", "b")}));
        const QString out = dir->filePath(QStringLiteral("out"));
        QCOMPARE(extractFailure(archive, out), QString());
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/a/Setup.exe")), QByteArray("setup"));
    }

private:
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
