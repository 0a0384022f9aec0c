/*
 * Checks the file, folder, INI and time helpers, using a temporary folder for each test.
 * FileHelper takes Windows-shaped wide or narrow paths, so below() builds them with backslashes
 * and posix() turns results back into the slashes Qt uses to check the disk. Folder removal is
 * tested for what it must leave behind: hidden or system entries, files it cannot delete, and
 * anything its entry names could reach outside the folder. The INI tests write raw bytes and
 * compare the file afterwards, so every byte a write does not own must survive unchanged. The time
 * tests set TZ and call tzset() to pin local time, then restore it.
 */
#include <cstdlib>
#include <ctime>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "Utils/CIniFile.h"
#include "Utils/DirectoryTree.h"
#include "Utils/FileHelper.h"
#include "Utils/QIniSettings.h"
#include "Utils/TimeHelper.h"
#include "VistrelTests.h"

namespace {
// All the bytes of a literal, NUL bytes included.
template <int N> QByteArray bytesOf(const char (&text)[N])
{
    // N counts the terminating NUL, so N - 1 keeps every byte of the literal, embedded NULs
    // included, where a plain char pointer would stop at the first NUL.
    return QByteArray(text, N - 1);
}

// A Windows-shaped path below the temporary folder: backslashes separate the levels we add.
std::wstring below(const QTemporaryDir& dir, const QString& rest)
{
    // Only the joint and the levels in rest use backslashes; the temporary folder's own path keeps
    // its slashes.
    return (dir.path() + QLatin1Char('\\') + rest).toStdWString();
}

QString posix(const std::wstring& path)
{
    // Turns every backslash into a slash so the result can be compared with a Qt path.
    return QString::fromStdWString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

class UtilitiesTest : public QObject
{
    Q_OBJECT

private slots:
    void pathPieces_data();
    void pathPieces();
    void narrowAndWideAgree();
    void directoryOfKeepsTrailingBackslash();
    void makeDirectoryMakesEveryLevel();
    void removeDirectory();
    void removeDirectoryStaysInsideItsFolder_data();
    void removeDirectoryStaysInsideItsFolder();
    void removeDirectoryLeavesSystemFolders();
    void removeDirectoryTreeLeavesHiddenEntries();
    void fileContentRoundTrip();
    void moveAndCopyRespectExistingTargets();
    void iniFileTypedValues();
    void iniFileBoolIgnoresCase_data();
    void iniFileBoolIgnoresCase();
    void iniFileStringIsCut();
    void iniWriteChangesOnlyItsKey_data();
    void iniWriteChangesOnlyItsKey();
    void iniReadGoesPastNulBytes();
    void qiniSettings();
    void dateNumbers();
    void leapDayRoundTrip();
    void timeTextFormats();
};

void UtilitiesTest::pathPieces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasExtension");
    QTest::addColumn<QString>("extension");

    // A trailing backslash names the last level itself. A name with no backslash yields no name,
    // since only backslashes separate levels. The extension starts at the last dot, so
    // archive.tar.gz gives .gz.
    QTest::newRow("folder with trailing backslash") << "C:\\data\\logs\\"
                                                    << "logs" << false << "";
    QTest::newRow("file") << "C:\\data\\a.txt"
                          << "a.txt" << true << ".txt";
    QTest::newRow("bare name") << "a.txt"
                               << "" << false << "";
    QTest::newRow("two dots") << "C:\\data\\archive.tar.gz"
                              << "archive.tar.gz" << true << ".gz";
    QTest::newRow("forward slashes do not separate") << "C:/data/a.txt"
                                                     << "" << false << "";
}

void UtilitiesTest::pathPieces()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, hasExtension);
    QFETCH(QString, extension);

    const std::wstring wide = path.toStdWString();
    QCOMPARE(QString::fromStdWString(FileHelper::fileName(wide)), name);
    QCOMPARE(FileHelper::hasExtension(wide), hasExtension);
    QCOMPARE(QString::fromStdWString(FileHelper::extension(wide)), extension);
    // suffix returns the same text as extension in every row.
    QCOMPARE(QString::fromStdWString(FileHelper::suffix(wide)), extension);
}

void UtilitiesTest::narrowAndWideAgree()
{
    // The narrow overloads work on local 8-bit text and must agree with the wide ones.
    const std::string narrow = QStringLiteral("D:\\照片\\图.png").toLocal8Bit().toStdString();
    QCOMPARE(QString::fromLocal8Bit(FileHelper::fileName(narrow).c_str()), QStringLiteral("图.png"));
    QCOMPARE(FileHelper::extension(narrow), std::string(".png"));
}

void UtilitiesTest::directoryOfKeepsTrailingBackslash()
{
    QTemporaryDir dir;
    const std::wstring file = below(dir, QStringLiteral("sub\\a.txt"));
    const QString folder = QString::fromStdWString(FileHelper::directoryOf(file));
    QVERIFY(folder.endsWith(QStringLiteral("\\sub\\")));
    QCOMPARE(posix(folder.toStdWString()), dir.path() + QStringLiteral("/sub/"));
    // fullPath returns the file's whole path, with backslashes that posix() turns back into
    // slashes.
    QCOMPARE(posix(FileHelper::fullPath(file)), dir.path() + QStringLiteral("/sub/a.txt"));
}

void UtilitiesTest::makeDirectoryMakesEveryLevel()
{
    QTemporaryDir dir;
    // Every missing level of a\b\c is made in one call.
    QVERIFY(FileHelper::makeDirectory(below(dir, QStringLiteral("a\\b\\c"))));
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/a/b/c")).isDir());
    QVERIFY(FileHelper::makeDirectory(below(dir, QStringLiteral("a\\b\\c")))); // present already

    // The last creation finds the folder that the parent step already made.
    QVERIFY(!FileHelper::makeDirectory(below(dir, QStringLiteral("x\\y\\"))));
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/x/y")).isDir());
    // The current folder already exists, so this succeeds.
    QVERIFY(FileHelper::makeDirectory(std::wstring(L".")));
}

void UtilitiesTest::removeDirectory()
{
    QTemporaryDir dir;
    // A folder that isn't there counts as a failure.
    QVERIFY(!FileHelper::removeDirectory(below(dir, QStringLiteral("missing"))));

    const QString root = dir.path() + QStringLiteral("/tree");
    QVERIFY(TestSupport::writeFile(root + QStringLiteral("/a.txt"), "a"));
    // A dot-named entry in a subfolder is removed too, unlike with removeDirectoryTree below.
    QVERIFY(TestSupport::writeFile(root + QStringLiteral("/sub/.hidden"), "h"));
    QVERIFY(FileHelper::removeDirectory(below(dir, QStringLiteral("tree"))));
    QVERIFY(!QFileInfo::exists(root));

    // A read-only file can't be deleted, so the folder stays, and that is reported.
    const QString locked = dir.path() + QStringLiteral("/locked");
    QVERIFY(TestSupport::writeFile(locked + QStringLiteral("/ro.txt"), "r"));
    QVERIFY(QFile::setPermissions(locked + QStringLiteral("/ro.txt"), QFile::ReadOwner));
    QVERIFY(!FileHelper::removeDirectory(below(dir, QStringLiteral("locked"))));
    QVERIFY(QFileInfo::exists(locked + QStringLiteral("/ro.txt")));
}

void UtilitiesTest::removeDirectoryStaysInsideItsFolder_data()
{
    // An entry of the folder a\b\tree, and the file outside that its name would reach once backslashes
    // became separators.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("victim");
    // Where backslash is an ordinary character, each name is a single entry. If the backslashes
    // became separators, .. would climb from tree to b or to a.
    QTest::newRow("two steps up") << QStringLiteral("..\\..\\victim.txt") << false << QStringLiteral("a/victim.txt");
    QTest::newRow("one step up") << QStringLiteral("..\\victim.txt") << false << QStringLiteral("a/b/victim.txt");
    QTest::newRow("folder one step up") << QStringLiteral("..\\outside") << true
                                        << QStringLiteral("a/b/outside/keep.txt");
}

void UtilitiesTest::removeDirectoryStaysInsideItsFolder()
{
    QFETCH(QString, entry);
    QFETCH(bool, isFolder);
    QFETCH(QString, victim);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/a/b/tree");
    QVERIFY(TestSupport::writeFile(dir.path() + QLatin1Char('/') + victim, "keep"));
    const QString planted = root + QLatin1Char('/') + entry;
    // In a folder row, the planted entry is a folder holding keep.txt, which matches the relative
    // path of the outside file.
    QVERIFY(TestSupport::writeFile(isFolder ? planted + QStringLiteral("/keep.txt") : planted, "planted"));
    // A link to a folder outside is removed as the link.
    QVERIFY(QFile::link(dir.path() + QStringLiteral("/a"), root + QStringLiteral("/link")));

    // Removal must succeed and take the whole tree, including the planted entry and the link,
    // while the outside file keeps its content.
    QVERIFY(FileHelper::removeDirectory(below(dir, QStringLiteral("a\\b\\tree"))));
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(TestSupport::readFile(dir.path() + QLatin1Char('/') + victim), QByteArray("keep"));
}

void UtilitiesTest::removeDirectoryLeavesSystemFolders()
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tree");
    QVERIFY(TestSupport::writeFile(root + QStringLiteral("/sys/keep.txt"), "k"));
    if (!FileHelper::setHiddenSystem(below(dir, QStringLiteral("tree\\sys"))))
        QSKIP("the file system keeps no extended attributes");
    unsigned attributes = 0;
    // Reading back shows setHiddenSystem set exactly the Hidden and System flags.
    QVERIFY(FileHelper::attributes(below(dir, QStringLiteral("tree\\sys")), &attributes));
    QCOMPARE(attributes, FileHelper::kAttributeHidden | FileHelper::kAttributeSystem);
    // The system folder stays, so the folder above it does too: a failure.
    QVERIFY(!FileHelper::removeDirectory(below(dir, QStringLiteral("tree"))));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/sys/keep.txt")));
}

void UtilitiesTest::removeDirectoryTreeLeavesHiddenEntries()
{
    QTemporaryDir dir;
    // removeDirectoryTree takes a Qt path and, like removeDirectory, reports a missing folder as a
    // failure.
    QVERIFY(!removeDirectoryTree(dir.path() + QStringLiteral("/missing")));

    const QString plain = dir.path() + QStringLiteral("/plain");
    QVERIFY(TestSupport::writeFile(plain + QStringLiteral("/a/b/c.txt"), "c"));
    QVERIFY(removeDirectoryTree(plain));
    QVERIFY(!QFileInfo::exists(plain));

    const QString hidden = dir.path() + QStringLiteral("/hidden");
    QVERIFY(TestSupport::writeFile(hidden + QStringLiteral("/.secret"), "s"));
    QVERIFY(TestSupport::writeFile(hidden + QStringLiteral("/shown.txt"), "s"));
    // The hidden file keeps the folder, which is reported as a failure.
    QVERIFY(!removeDirectoryTree(hidden));
    QVERIFY(QFileInfo::exists(hidden + QStringLiteral("/.secret")));
    // The visible file is still deleted, so removal goes on after an entry is left behind.
    QVERIFY(!QFileInfo::exists(hidden + QStringLiteral("/shown.txt")));
}

void UtilitiesTest::fileContentRoundTrip()
{
    QTemporaryDir dir;
    const std::wstring path = below(dir, QStringLiteral("data.bin"));
    // The bytes include a NUL and 0xff, so the round trip must neither stop at the NUL nor change
    // any byte.
    const std::string bytes("a\0b\xff", 4);
    QVERIFY(FileHelper::writeFile(path, bytes));
    // The longer old value must be replaced, with no tail of it left after the read.
    std::string read = "old content that is longer";
    QVERIFY(FileHelper::readFile(path, read));
    QCOMPARE(read, bytes);

    // createEmptyFile truncates an existing file to zero bytes.
    QVERIFY(FileHelper::createEmptyFile(path));
    QVERIFY(FileHelper::readFile(path, read));
    QVERIFY(read.empty());
    QVERIFY(!FileHelper::readFile(below(dir, QStringLiteral("none.bin")), read));
    // writeFile does not create missing folders.
    QVERIFY(!FileHelper::writeFile(below(dir, QStringLiteral("no\\such\\folder.bin")), bytes));
    QVERIFY(FileHelper::exists(path));
    QVERIFY(FileHelper::deleteFile(path));
    QVERIFY(!FileHelper::exists(path));
    // Deleting a file that is already gone fails.
    QVERIFY(!FileHelper::deleteFile(path));
}

void UtilitiesTest::moveAndCopyRespectExistingTargets()
{
    QTemporaryDir dir;
    const std::wstring a = below(dir, QStringLiteral("a.txt"));
    const std::wstring b = below(dir, QStringLiteral("b.txt"));
    const std::wstring c = below(dir, QStringLiteral("c.txt"));
    QVERIFY(FileHelper::writeFile(a, std::string("A")));
    QVERIFY(FileHelper::writeFile(b, std::string("B")));

    // moveFile returns 0 when the target exists, and both files stay as they were, as the reads
    // below show.
    QCOMPARE(FileHelper::moveFile(a, b), 0);
    // copyFile with false refuses an existing target; with true it overwrites it.
    QVERIFY(!FileHelper::copyFile(a, b, false));
    QCOMPARE(TestSupport::readFile(posix(b)), QByteArray("B"));
    QVERIFY(FileHelper::copyFile(a, b, true));
    QCOMPARE(TestSupport::readFile(posix(b)), QByteArray("A"));
    // A move to a new name returns non-zero and removes the source.
    QVERIFY(FileHelper::moveFile(a, c) != 0);
    QVERIFY(!FileHelper::exists(a));
    QCOMPARE(TestSupport::readFile(posix(c)), QByteArray("A"));
}

void UtilitiesTest::iniFileTypedValues()
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/conf.ini")).toUtf8();
    // Here the path is passed as UTF-8 bytes; the tests below pass it as a wide string.
    CIniFile ini(path.constData());
    QCOMPARE(ini.readInt(L"s", L"i", 7), 7); // no file: the default
    ini.writeInt(L"s", L"i", -42);
    ini.writeFloat(L"s", L"f", 1.5f);
    // 9000000000 is beyond 32 bits, so it needs the 64-bit writer to come back whole.
    ini.writeInt64(L"s", L"big", 9000000000LL);
    ini.writeString(L"other", L"t", L"文字");
    ini.writeBool(L"s", L"b", true);
    // Section and key names ignore letter case, so this replaces the -42 written under s and i.
    ini.writeInt(L"S", L"I", 5); // names ignore letter case: replaces

    QCOMPARE(ini.readInt(L"s", L"i", 0), 5);
    QCOMPARE(ini.readFloat(L"s", L"f", 0.0f), 1.5f);
    QCOMPARE(ini.readInt64(L"s", L"big", 0), int64_t(9000000000LL));
    QVERIFY(ini.readString(L"other", L"t", L"") == L"文字");
    QVERIFY(ini.readBool(L"s", L"b", false));
    QVERIFY(ini.readString(L"other", L"missing", L"def") == L"def");
    QCOMPARE(ini.readInt64(L"none", L"x", -3), int64_t(-3));
    // The section line ends in CRLF, and the value's bytes follow t= directly.
    QVERIFY(TestSupport::readFile(QString::fromUtf8(path)).contains("[other]\r\nt=\xe6\x96\x87\xe5\xad\x97"));
}

void UtilitiesTest::iniFileBoolIgnoresCase_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("lower") << QByteArray("true") << true;
    QTest::newRow("mixed") << QByteArray("TrUe") << true;
    QTest::newRow("upper") << QByteArray("TRUE") << true;
    // Only true, in any letter case, reads as true; yes and 1 are false.
    QTest::newRow("yes is not true") << QByteArray("yes") << false;
    QTest::newRow("one is not true") << QByteArray("1") << false;
}

void UtilitiesTest::iniFileBoolIgnoresCase()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/b.ini");
    QVERIFY(TestSupport::writeFile(path, "[flags]\r\non=" + stored + "\r\n"));
    CIniFile ini(path.toStdWString());
    // The default is the opposite of the expected value, so a key that is not found cannot pass.
    QCOMPARE(ini.readBool(L"flags", L"on", !expected), expected);
}

void UtilitiesTest::iniFileStringIsCut()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/long.ini");
    CIniFile ini(path.toStdWString());
    ini.writeString(L"s", L"long", std::wstring(6000, L'x'));
    // A 6000-character value comes back cut to 5119 characters.
    QCOMPARE(ini.readString(L"s", L"long", L"").size(), size_t(5119));
    // A 1 followed by 300 zeros, or by the first 254 of them, is far too large for an int.
    ini.writeString(L"s", L"num", L"1" + std::wstring(300, L'0'));
    // Typed readers see at most 255 characters; the rest is never read.
    QVERIFY_EXCEPTION_THROWN(ini.readInt(L"s", L"num", 0), std::out_of_range);
}

void UtilitiesTest::iniWriteChangesOnlyItsKey_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");
    // Each row writes one new value and compares the whole file, so NUL bytes, non-UTF-8 bytes,
    // lone CRs and the file's own line ends must pass through untouched.
    QTest::newRow("NUL byte before the key's section")
        << bytesOf("[a]\r\nx=1\0y\r\n[b]\r\nk=v\r\n[c]\r\nz=3\r\n") << "b"
        << "k" << bytesOf("[a]\r\nx=1\0y\r\n[b]\r\nk=new\r\n[c]\r\nz=3\r\n");
    QTest::newRow("GBK value") << QByteArray("[a]\r\nname=\xc4\xe3\xba\xc3\r\n[b]\r\nk=v\r\n") << "b"
                               << "k" << QByteArray("[a]\r\nname=\xc4\xe3\xba\xc3\r\n[b]\r\nk=new\r\n");
    QTest::newRow("lone CR and LF-only lines") << QByteArray("[a]\nx=1\r2\n[b]\nk=v\n") << "B"
                                               << "K" << QByteArray("[a]\nx=1\r2\n[b]\nK=new\n");
    QTest::newRow("new key after the section's last line")
        << QByteArray("[a]\r\nx=1\r\n\r\n[b]\r\nk=v") << "a"
        << "y" << QByteArray("[a]\r\nx=1\r\ny=new\r\n\r\n[b]\r\nk=v");
    QTest::newRow("new key in the last section, no line break at the end")
        << QByteArray("[a]\r\nx=1\r\n[b]\r\nk=v") << "b"
        << "y" << QByteArray("[a]\r\nx=1\r\n[b]\r\nk=v\r\ny=new\r\n");
    QTest::newRow("new section") << QByteArray("; note\r\n[a]\r\nx=\xff\r\n") << "c"
                                 << "z" << QByteArray("; note\r\n[a]\r\nx=\xff\r\n[c]\r\nz=new\r\n");
}

void UtilitiesTest::iniWriteChangesOnlyItsKey()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/keep.ini");
    QVERIFY(TestSupport::writeFile(path, before));
    CIniFile ini(path.toStdWString());
    ini.writeString(section.toStdWString(), key.toStdWString(), L"new");
    // The file is compared as bytes rather than reread through CIniFile.
    QCOMPARE(TestSupport::readFile(path), after);
}

void UtilitiesTest::iniReadGoesPastNulBytes()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/nul.ini");
    QVERIFY(TestSupport::writeFile(path, bytesOf("[a]\r\nx=1\0y\r\n[b]\r\nk=值\r\n")));
    CIniFile ini(path.toStdWString());
    // The NUL in section a must not end the search, so section b is still found.
    QVERIFY(ini.readString(L"b", L"k", L"missing") == L"值");
    // The value keeps its embedded NUL: three characters, not one.
    QVERIFY(ini.readString(L"a", L"x", L"missing") == std::wstring(L"1\0y", 3));
}

void UtilitiesTest::qiniSettings()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/q.ini");
    QIniSettings::open(path);
    // Before anything is written, a missing key gives the default and a missing list gives an
    // empty list.
    QCOMPARE(QIniSettings::intValue(QStringLiteral("g"), QStringLiteral("n"), 3), 3);
    QCOMPARE(QIniSettings::stringListValue(QStringLiteral("g"), QStringLiteral("l")), QStringList());
    QIniSettings::setValue(QStringLiteral("g"), QStringLiteral("n"), 12);
    QIniSettings::setValue(QStringLiteral("g"), QStringLiteral("s"), QStringLiteral("中文"));
    QIniSettings::setValue(QStringLiteral("g"), QStringLiteral("l"), QStringList {"a", "b"});
    QIniSettings::setValue(QStringLiteral("g"), QStringLiteral("f"), 2.5);
    QIniSettings::setValue(QStringLiteral("g"), QStringLiteral("ll"), qint64(1) << 40);
    QIniSettings::setValue(QStringLiteral("g"), QStringLiteral("b"), true);
    QIniSettings::close(); // writes the file

    // Reopening reads the file written by close(), so each type must survive the text form.
    QIniSettings::open(path);
    QCOMPARE(QIniSettings::intValue(QStringLiteral("g"), QStringLiteral("n"), 0), 12);
    QCOMPARE(QIniSettings::stringValue(QStringLiteral("g"), QStringLiteral("s"), QString()), QStringLiteral("中文"));
    QCOMPARE(QIniSettings::stringListValue(QStringLiteral("g"), QStringLiteral("l")), QStringList({"a", "b"}));
    QCOMPARE(QIniSettings::floatValue(QStringLiteral("g"), QStringLiteral("f"), 0.0f), 2.5f);
    QCOMPARE(QIniSettings::longLongValue(QStringLiteral("g"), QStringLiteral("ll"), 0), qint64(1) << 40);
    QVERIFY(QIniSettings::boolValue(QStringLiteral("g"), QStringLiteral("b"), false));
    QIniSettings::close();
    QVERIFY(TestSupport::readFile(path).contains("\xe4\xb8\xad\xe6\x96\x87")); // UTF-8 in the file
}

void UtilitiesTest::dateNumbers()
{
    // In UTC the epoch is 1 January 1970; west of it, the evening before.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "UTC");
    // tzset() makes the C library pick up the changed TZ before the next conversion.
    tzset();
    // dateNumber packs the local date as year × 10000 + month × 100 + day.
    QCOMPARE(TimeHelper::dateNumber(0), 19700101);
    qputenv("TZ", "EST5"); // POSIX form: needs no zone database
    tzset();
    QCOMPARE(TimeHelper::dateNumber(0), 19691231);
    // An empty old value is treated as unset, so the variable is removed.
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    const int64_t start = TimeHelper::todayStart();
    QVERIFY(start <= TimeHelper::now());
    QCOMPARE(TimeHelper::dateNumber(start), TimeHelper::dateNumber(TimeHelper::now()));
    // todayStart is local midnight of the current day, so its date matches now's and its clock
    // reads zero.
    QCOMPARE(TimeHelper::timeText(start, "%H:%M:%S"), std::string("00:00:00"));
}

void UtilitiesTest::leapDayRoundTrip()
{
    // fromDateNumber gives local midnight of the date. 2024 is a leap year, so 29 February must
    // survive the round trip.
    const int64_t t = TimeHelper::fromDateNumber(20240229);
    QCOMPARE(TimeHelper::dateNumber(t), 20240229);
    QCOMPARE(TimeHelper::timeText(t, "%Y-%m-%d %H:%M:%S"), std::string("2024-02-29 00:00:00"));
}

void UtilitiesTest::timeTextFormats()
{
    // 9 × 3600 + 37 × 60 + 36 = 34656 seconds after midnight, which formats as 09:37:36.
    const int64_t t = TimeHelper::fromDateNumber(20250305) + 9 * 3600 + 37 * 60 + 36;
    QCOMPARE(TimeHelper::timeText(t, "%Y-%m-%d-%H-%M-%S"), std::string("2025-03-05-09-37-36"));
    // The wide overload takes a wchar_t format and returns a wide string.
    QVERIFY(TimeHelper::timeText(t, L"%Y%m%d %H%M") == L"20250305 0937");
    // %Y gives a four-digit year.
    QCOMPARE(TimeHelper::nowText("%Y").size(), size_t(4));
}

QObject* createUtilitiesTest()
{
    // The caller owns the returned object, which has no parent.
    return new UtilitiesTest;
}

#include "tst_utilities.moc"
