/*
 * Tests the helper library. It covers byte sizes as text, splitting and quoting paths, creating
 * folders, listing folder entries, checking file names, reading media format and size through
 * MediaInfo, and eliding text to a width. Every file goes into one temporary folder that lives for
 * the whole run, so each test uses its own file names. The video test needs ffmpeg with libx265
 * and fails without it. The library tests swap the MediaInfo file name and restore it before
 * comparing.
 */
#include "FileInfoHelper.h"
#include "MediaHelper.h"
#include "MediaInfoLibrary.h"
#include "TestSupport.h"
#include "TextHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

// Guards the helper library: path and size texts, folder helpers, MediaInfo answers and text eliding.
class BrivoTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and removed with the test object.
    QTemporaryDir m_dir;

    // A short silent PCM WAV: a media file without any video or image stream.
    QString writeWav()
    {
        const int sampleRate = 8000;
        // At 8000 samples a second, a tenth of a second is 800 one-byte samples. 0x80 is the
        // midpoint of unsigned 8-bit PCM, so the sound is silence.
        const QByteArray samples(sampleRate / 10, '\x80');
        QByteArray wav;
        // WAV numbers are little endian, so each one is written byte by byte in that order on any
        // host.
        auto put32 = [&wav](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            wav.append(b, 4);
        };
        auto put16 = [&wav](quint16 v) {
            char b[2];
            qToLittleEndian(v, b);
            wav.append(b, 2);
        };
        wav.append("RIFF");
        // Counts everything after this field. WAVE (4), the fmt chunk (24) and the data header (8)
        // make 36, and 800 samples give 836.
        put32(36 + samples.size());
        wav.append("WAVEfmt ");
        // A PCM fmt body has 16 bytes: format, channels, rate, byte rate, block align and bits per
        // sample.
        put32(16);
        put16(1); // PCM
        put16(1); // mono
        put32(sampleRate);
        put32(sampleRate); // bytes per second at 8 bits mono
        // Block align of one byte, then 8 bits per sample.
        put16(1);
        put16(8);
        wav.append("data");
        put32(samples.size());
        wav.append(samples);
        const QString path = m_dir.filePath("tone.wav");
        // An empty path marks a failed write, which the data row's non-empty check then reports.
        return TestSupport::writeFile(path, wav) ? path : QString();
    }

    // Renders a single 64 by 48 red frame with the given codec. The path comes back empty when
    // ffmpeg is missing, exceeds the wait or exits with an error.
    QString makeVideo(const QString& name, const QStringList& codecArgs)
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty())
            return QString();
        const QString path = m_dir.filePath(name);
        QStringList args {
            "-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=64x48:d=0.04", "-frames:v", "1"};
        args << codecArgs << path;
        QProcess p;
        p.start(ffmpeg, args);
        if (!p.waitForFinished(TestSupport::waitMs()) || p.exitCode() != 0)
            return QString();
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void formatSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // A size up to and including a unit's boundary stays in the smaller unit. 1024 bytes is
        // still 0KB, while 1025 gives 1.00KB. Anything at or below 1024, negatives included, shows
        // 0KB without decimals, and GB is the largest unit.
        QTest::newRow("zero") << qint64(0) << "0KB";
        QTest::newRow("exactly 1 KiB") << qint64(1024) << "0KB";
        QTest::newRow("just over 1 KiB") << qint64(1025) << "1.00KB";
        QTest::newRow("exactly 1 MiB") << qint64(1048576) << "1024.00KB";
        QTest::newRow("just over 1 MiB") << qint64(1048577) << "1.00MB";
        QTest::newRow("exactly 1 GiB") << qint64(1073741824) << "1024.00MB";
        QTest::newRow("just over 1 GiB") << qint64(1073741825) << "1.00GB";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.50GB";
        // 1541 / 1024 = 1.5049, shown as 1.50KB.
        QTest::newRow("rounds to two decimals") << qint64(1536 + 5) << "1.50KB";
        QTest::newRow("negative") << qint64(-5) << "0KB";
        QTest::newRow("terabytes stay in GB") << qint64(5) * 1073741824 * 1024 << "5120.00GB";
    }
    void formatSize()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(FileInfoHelper::formatSize(size), text);
    }

    void formatSizeIgnoresTheLocale()
    {
        const QLocale saved;
        // German writes a decimal comma, yet the text must read 1.50GB. The default is restored
        // before comparing, so a failure leaves other tests unaffected.
        QLocale::setDefault(QLocale(QLocale::German));
        const QString text = FileInfoHelper::formatSize(1610612736);
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("1.50GB"));
    }

    void splitsPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dir");
        // Backslashes become slashes, and the folder part has no trailing separator.
        QTest::newRow("backslashes") << "C:\\a\\b.txt"
                                     << "b.txt"
                                     << "C:/a";
        QTest::newRow("slashes") << "C:/a/b.txt"
                                 << "b.txt"
                                 << "C:/a";
        QTest::newRow("mixed") << "C:\\a/b\\c.inf"
                               << "c.inf"
                               << "C:/a/b";
        // A name without separators is returned as its own folder. A trailing slash gives an empty
        // name, and "/a" gives an empty folder.
        QTest::newRow("bare name") << "b.txt"
                                   << "b.txt"
                                   << "b.txt";
        QTest::newRow("trailing slash") << "C:/a/"
                                        << ""
                                        << "C:/a";
        QTest::newRow("root only") << "/a"
                                   << "a"
                                   << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void splitsPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, dir);
        QCOMPARE(FileInfoHelper::getFileName(path), name);
        QCOMPARE(FileInfoHelper::getFileDir(path), dir);
    }

    void formatPathQuotes()
    {
        // The path is wrapped in double quotes as it stands, and an empty path gives just the two
        // quotes.
        QCOMPARE(FileInfoHelper::formatPath(QString()), QStringLiteral("\"\""));
        QCOMPARE(FileInfoHelper::formatPath("C:/a b/setup.exe"), QStringLiteral("\"C:/a b/setup.exe\""));
    }

    void createDirMakesEveryMissingParent()
    {
        const QString path = m_dir.filePath("x/y/z");
        // The parents must be absent beforehand, so this really checks recursive creation.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("x")));
        QVERIFY(FileInfoHelper::createDir(path));
        QVERIFY(QFileInfo(path).isDir());
    }

    void createDirLeavesAnExistingFolderAlone()
    {
        const QString path = m_dir.filePath("existing");
        QVERIFY(QDir().mkpath(path));
        QVERIFY(TestSupport::writeFile(path + "/keep.txt", "data"));
        QVERIFY(FileInfoHelper::createDir(path));
        // An existing folder counts as success, and its contents stay untouched.
        QCOMPARE(TestSupport::readFile(path + "/keep.txt"), QByteArray("data"));
    }

    void createDirFailsWhereItCannotCreate()
    {
        const QString file = m_dir.filePath("plain-file");
        QVERIFY(TestSupport::writeFile(file, "x"));
        // Fails when a file holds the path, when a file stands where a parent must be, and for an
        // empty path.
        QVERIFY(!FileInfoHelper::createDir(file));
        QVERIFY(!FileInfoHelper::createDir(file + "/child"));
        QVERIFY(!FileInfoHelper::createDir(QString()));
    }

    void listsMatchingEntriesAsFullPathsByName()
    {
        const QString dir = m_dir.filePath("listing");
        QVERIFY(TestSupport::writeFile(dir + "/b.txt", "1"));
        QVERIFY(TestSupport::writeFile(dir + "/A.txt", "1"));
        QVERIFY(TestSupport::writeFile(dir + "/c.log", "1"));
        QVERIFY(TestSupport::writeFile(dir + "/.hidden.txt", "1"));
        QVERIFY(QDir().mkpath(dir + "/folder.txt"));

        // Matches names only, so the folder folder.txt is listed. Results are full paths sorted by
        // name, and the hidden file is left out.
        QCOMPARE(FileInfoHelper::getDirFileList(dir, {"*.txt"}),
            QStringList({dir + "/A.txt", dir + "/b.txt", dir + "/folder.txt"}));
        // Patterns ignore case: *.TXT finds the three .txt entries, and c.log makes four.
        QCOMPARE(FileInfoHelper::getDirFileList(dir, {"*.log", "*.TXT"}).size(), 4);
        const QStringList all = FileInfoHelper::getDirFileList(dir, {});
        // With no patterns every entry comes back, "." and ".." included, but still not the hidden
        // file.
        QCOMPARE(all,
            QStringList(
                {dir + "/.", dir + "/..", dir + "/A.txt", dir + "/b.txt", dir + "/c.log", dir + "/folder.txt"}));
        // A missing folder gives an empty list.
        QVERIFY(FileInfoHelper::getDirFileList(m_dir.filePath("missing"), {"*"}).isEmpty());
    }

    void validatesFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "driver.zip" << true;
        QTest::newRow("chinese") << QStringLiteral("驱动文件夹") << true;
        QTest::newRow("255 characters") << QString(255, 'a') << true;
        QTest::newRow("256 characters") << QString(256, 'a') << false;
        QTest::newRow("empty") << "" << false;
        // Only the length and the forbidden characters are checked. Device names and a trailing
        // dot and blank pass, 255 characters is the longest accepted, and empty is refused.
        QTest::newRow("reserved device name") << "CON" << true;
        QTest::newRow("trailing dot and blank") << "a. " << true;
        // Each of the nine forbidden characters gets its own row, set between two letters.
        const QString forbidden = "\\/:*?\"<>|";
        for (const QChar c : forbidden)
            QTest::newRow(qPrintable(QString("contains %1").arg(c))) << QString("a%1b").arg(c) << false;
    }
    void validatesFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(FileInfoHelper::isValidFileName(name), valid);
    }

    void readsFormatAndSizeOfAnImage()
    {
        const QString path = m_dir.filePath("picture.png");
        QImage image(37, 21, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path));

        // Image queries give the upper-case format name and the pixel size.
        QCOMPARE(MediaHelper::getMediaFormat(path, MediaHelper::Image), QStringLiteral("PNG"));
        QCOMPARE(MediaHelper::getMediaSize(path, MediaHelper::Image), QSize(37, 21));
        // A picture has no video stream.
        QCOMPARE(MediaHelper::getMediaFormat(path, MediaHelper::Video), QString());
        QCOMPARE(MediaHelper::getMediaSize(path, MediaHelper::Video), QSize(0, 0));
        QVERIFY(!MediaHelper::isX265Codec(path));
    }

    void readsFormatAndSizeOfVideos()
    {
        const QString hevc = makeVideo("clip.mp4", {"-c:v", "libx265", "-x265-params", "log-level=none"});
        const QString mjpeg = makeVideo("clip.avi", {"-c:v", "mjpeg"});
        // Fails rather than skips when the encoder is missing, so such a run cannot pass
        // unnoticed.
        QVERIFY2(!hevc.isEmpty() && !mjpeg.isEmpty(), "ffmpeg with libx265 is needed (scripts/install-deps)");

        QCOMPARE(MediaHelper::getMediaFormat(hevc, MediaHelper::Video), QStringLiteral("HEVC"));
        QCOMPARE(MediaHelper::getMediaSize(hevc, MediaHelper::Video), QSize(64, 48));
        QVERIFY(MediaHelper::isX265Codec(hevc));

        // The MJPEG format name is not pinned, only that one is reported.
        QVERIFY(!MediaHelper::getMediaFormat(mjpeg, MediaHelper::Video).isEmpty());
        QCOMPARE(MediaHelper::getMediaSize(mjpeg, MediaHelper::Video), QSize(64, 48));
        QVERIFY(!MediaHelper::isX265Codec(mjpeg));
    }

    void answersNothingForFilesWithoutTheStream_data()
    {
        QTest::addColumn<QString>("path");
        // Audio only, a missing path and plain text all give the empty format and zero size for
        // both stream types.
        QTest::newRow("audio only") << writeWav();
        QTest::newRow("missing file") << m_dir.filePath("nothing-here.mp4");
        // Called at once, so the text file exists when the row is built.
        QTest::newRow("not media") << [this] {
            const QString p = m_dir.filePath("notes.txt");
            TestSupport::writeFile(p, "just some text\n");
            return p;
        }();
    }
    void answersNothingForFilesWithoutTheStream()
    {
        QFETCH(QString, path);
        // An empty path here means the WAV could not be written.
        QVERIFY(!path.isEmpty());
        for (const auto type : {MediaHelper::Video, MediaHelper::Image}) {
            QCOMPARE(MediaHelper::getMediaFormat(path, type), QString());
            QCOMPARE(MediaHelper::getMediaSize(path, type), QSize(0, 0));
        }
        QVERIFY(!MediaHelper::isX265Codec(path));
    }

    void unknownMediaTypeLoadsNothing()
    {
        const QString png = m_dir.filePath("unknown-type.png");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(png));

        const QString saved = MediaInfoLibrary::libraryFileName();
        MediaInfoLibrary::setLibraryFileName("libmediainfo-missing.so.0");
        // Values 2 and -1 are neither Video nor Image.
        const QString format = MediaHelper::getMediaFormat(png, MediaHelper::MediaType(2));
        const QSize size = MediaHelper::getMediaSize(png, MediaHelper::MediaType(-1));
        MediaInfoLibrary::setLibraryFileName(saved);
        // With the library unloadable, any query would have answered the failure text.
        QCOMPARE(format, QString());
        QCOMPARE(size, QSize(0, 0));
    }

    void missingLibraryAnswersTheFailureTextAndRetries()
    {
        const QString png = m_dir.filePath("retry.png");
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(png));

        const QString saved = MediaInfoLibrary::libraryFileName();
        // A file name that cannot load, restored before any comparison so later tests get the real
        // library.
        MediaInfoLibrary::setLibraryFileName("libmediainfo-missing.so.0");
        const QString format = MediaHelper::getMediaFormat(png, MediaHelper::Image);
        const QSize size = MediaHelper::getMediaSize(png, MediaHelper::Image);
        const bool x265 = MediaHelper::isX265Codec(png);
        MediaInfoLibrary::setLibraryFileName(saved);

        // Only the format query reports the load failure as text. Size answers 0 by 0 and the
        // codec check answers false.
        QCOMPARE(format, QStringLiteral("Unable to load MediaInfo.dll"));
        QCOMPARE(size, QSize(0, 0));
        QVERIFY(!x265);
        // The next use loads the library again.
        QCOMPARE(MediaHelper::getMediaSize(png, MediaHelper::Image), QSize(8, 6));
    }

    void elidesOnlyWhenWider()
    {
        const QFont font;
        const QString text = QStringLiteral("Printer driver package 2024 for model LBP2900");
        // The text's exact advance is the threshold, and at that width or wider it comes back
        // unchanged.
        const int width = QFontMetrics(font).horizontalAdvance(text);
        QVERIFY(width > 0);

        QCOMPARE(TextHelper::elidedText(font, text, width), text);
        QCOMPARE(TextHelper::elidedText(font, text, width + 50), text);
        // One pixel less forces eliding, which must end in U+2026 and fit the narrower width.
        const QString elided = TextHelper::elidedText(font, text, width - 1);
        QVERIFY(elided != text);
        QVERIFY(elided.endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(font).horizontalAdvance(elided) <= width - 1);
    }
};

QTEST_MAIN(BrivoTest)
#include "tst_brivo.moc"
