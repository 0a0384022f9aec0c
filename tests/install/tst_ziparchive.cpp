#include "install/UnpackPathGuard.h"
#include "install/ZipArchiveExtracter.h"
#include "PackageBuilder.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using PackageBuilder::file;

// The zip extraction task and the path checks under every unpacker.
class TestZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.reset(new QTemporaryDir); }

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
        QTest::newRow("not a zip") << QByteArray("Rar!\x1a\x07\x00 something else") << "Unrecognized archive format";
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
        // The folder entry passes; the entry after it that climbs out is still refused.
        QCOMPARE(fail.count(), 1);
        QVERIFY2(fail.first().at(0).toString().contains(QStringLiteral("../evil.txt")),
            qPrintable(fail.first().at(0).toString()));
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/a.txt")), QByteArray("hello"));
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("evil.txt"))));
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
    }

    void safeRelativePath()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(UnpackPathGuard::safeRelativePath(name), expected);
    }

    void linkTargets_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("safe");
        QTest::newRow("sibling") << "a/link"
                                 << "file" << true;
        QTest::newRow("up inside") << "a/b/link"
                                   << "../../file" << true;
        QTest::newRow("up outside") << "a/link"
                                    << "../../file" << false;
        QTest::newRow("absolute") << "link"
                                  << "/etc" << false;
        QTest::newRow("drive") << "link"
                               << "C:\\Windows" << false;
    }

    void linkTargets()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        QFETCH(bool, safe);
        QCOMPARE(UnpackPathGuard::isSafeLinkTarget(entry, target), safe);
    }

    void removesLinksLeadingOut()
    {
        // What the 7-Zip program unpacked is checked the same way.
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(TestSupport::writeFile(root + QStringLiteral("/sub/file.txt"), "x"));
        QVERIFY(QFile::link(QStringLiteral("file.txt"), root + QStringLiteral("/sub/inside")));
        QVERIFY(QFile::link(dir->path(), root + QStringLiteral("/sub/outside")));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/x"), root + QStringLiteral("/dangling")));
        const QStringList removed = UnpackPathGuard::removeEscapingLinks(root);
        QCOMPARE(removed.size(), 2);
        QVERIFY(QFileInfo(root + QStringLiteral("/sub/inside")).isSymLink());
        QVERIFY(!QFileInfo(root + QStringLiteral("/sub/outside")).isSymLink());
        QVERIFY(!QFileInfo(root + QStringLiteral("/dangling")).isSymLink());
        QVERIFY(QFileInfo::exists(dir->path()));
    }

private:
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
