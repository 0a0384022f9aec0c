/*
 * Checks the UI scale factor and the text helpers beside it. Each data-driven slot pairs a _data
 * method, which adds named rows, with a slot that fetches each row and compares the result of one
 * call. Tests that change the shared QUIScale::m_scale do it through ScaleGuard, so the factor is
 * put back when the slot returns. The last slots check size text, URL coding and encryption as
 * round trips.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "Ui/QUIScale.h"
#include "Utils/TextTools.h"
#include "VistrelTests.h"

namespace {
// Sets the factor for one test and puts the old one back.
class ScaleGuard
{
public:
    // Saves the factor before overwriting it, so the destructor can restore it even when a failing
    // check returns from the test early.
    explicit ScaleGuard(float scale)
        : m_old(QUIScale::m_scale)
    {
        QUIScale::m_scale = scale;
    }
    ~ScaleGuard() { QUIScale::m_scale = m_old; }

private:
    float m_old;
};
} // namespace

class ScaleTest : public QObject
{
    Q_OBJECT

private slots:
    void factorFromDpi_data();
    void factorFromDpi();
    void initTakesFirstScreen();
    void scaleSheets_data();
    void scaleSheets();
    void loadQssScalesFile();
    void replaceAllRestartsFromTheBeginning();
    void sizeText_data();
    void sizeText();
    void urlCoding();
    void aesRoundTrip();
};

void ScaleTest::factorFromDpi_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<float>("scale");
    // In these rows, 96 and 105 both give 1.0, each further 24 dpi adds 0.25, and 240 gives the
    // same 2.0 as 192.
    QTest::newRow("96") << 96.0 << 1.0f;
    QTest::newRow("105") << 105.0 << 1.0f;
    QTest::newRow("120") << 120.0 << 1.25f;
    QTest::newRow("144") << 144.0 << 1.5f;
    QTest::newRow("168") << 168.0 << 1.75f;
    QTest::newRow("192") << 192.0 << 2.0f;
    QTest::newRow("240") << 240.0 << 2.0f;
}

void ScaleTest::factorFromDpi()
{
    QFETCH(double, dpi);
    QFETCH(float, scale);
    QCOMPARE(QUIScale::scaleForDpi(dpi), scale);
}

void ScaleTest::initTakesFirstScreen()
{
    // No row of factorFromDpi_data expects 3.0, so the check below passes only if init() replaced
    // it.
    ScaleGuard guard(3.0f);
    QUIScale::init();
    QCOMPARE(QUIScale::m_scale, QUIScale::scaleForDpi(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
}

void ScaleTest::scaleSheets_data()
{
    QTest::addColumn<float>("scale");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unchanged at 1.0") << 1.0f << "a { font-size: 16px; }"
                                      << "a { font-size: 16px; }";
    QTest::newRow("16 to 20 at 1.25") << 1.25f << "a { font-size: 16px; }"
                                      << "a { font-size: 20px; }";
    // 13 × 1.25 = 16.25 becomes 16, and that new 16 must not be scaled again when b's 16 is
    // handled.
    QTest::newRow("13 to 16, not again to 20") << 1.25f << "a { font-size: 13px; } b { font-size: 16px; }"
                                               << "a { font-size: 16px; } b { font-size: 20px; }";
    QTest::newRow("first character") << 1.5f << "font-size: 12px;"
                                     << "font-size: 18px;";
    // Without a blank after the colon the size is not matched, so it stays.
    QTest::newRow("no blank stays") << 2.0f << "font-size:16px;"
                                    << "font-size:16px;";
    QTest::newRow("size not listed stays") << 2.0f << "font-size: 17px;"
                                           << "font-size: 17px;";
    // 26 × 1.75 = 45.5 comes out as 45, and every occurrence changes.
    QTest::newRow("all of one size") << 1.75f << "font-size: 26px;font-size: 26px;"
                                     << "font-size: 45px;font-size: 45px;";
}

void ScaleTest::scaleSheets()
{
    QFETCH(float, scale);
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    ScaleGuard guard(scale);
    QCOMPARE(QUIScale::scaleQss(sheet), expected);
}

void ScaleTest::loadQssScalesFile()
{
    ScaleGuard guard(2.0f);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.qss");
    QVERIFY(TestSupport::writeFile(path, "QLabel { font-size: 14px; font-family: \"\xe5\xbe\xae\xe8\xbd\xaf\"; }"));
    QCOMPARE(QUIScale::loadQss(path), QStringLiteral("QLabel { font-size: 28px; font-family: \"微软\"; }"));
    // A missing file gives an empty string.
    QCOMPARE(QUIScale::loadQss(dir.path() + QStringLiteral("/missing.qss")), QString());
    QCOMPARE(QUIScale::scaled(13), 26);
}

void ScaleTest::replaceAllRestartsFromTheBeginning()
{
    QString text = QStringLiteral("aaab");
    // Trace: aaab, aab, ab, b, because each search starts again from the beginning.
    replaceAll(text, QStringLiteral("ab"), QStringLiteral("b"));
    QCOMPARE(text, QStringLiteral("b")); // each replacement can make a new match before it
    QString same = QStringLiteral("xyz");
    replaceAll(same, QStringLiteral("Y"), QStringLiteral("q"));
    QCOMPARE(same, QStringLiteral("xyz"));
}

void ScaleTest::sizeText_data()
{
    QTest::addColumn<double>("megabytes");
    QTest::addColumn<QString>("expected");
    // 1536 / 1024 = 1.5 gives 1.50G, while 1024 itself stays in MB.
    QTest::newRow("1536") << 1536.0 << "1.50G";
    QTest::newRow("1024") << 1024.0 << "1024.00MB";
    QTest::newRow("0.5") << 0.5 << "0.50MB";
}

void ScaleTest::sizeText()
{
    QFETCH(double, megabytes);
    QFETCH(QString, expected);
    QCOMPARE(formatSizeText(megabytes), expected);
}

void ScaleTest::urlCoding()
{
    const QString text = QStringLiteral("a b&c=d/打-._~");
    const QString encoded = urlEncodeText(text);
    // Space, &, = and / are escaped, non-ASCII text becomes percent-escaped bytes, and -._~ stay
    // as they are.
    QCOMPARE(encoded, QStringLiteral("a%20b%26c%3Dd%2F%E6%89%93-._~"));
    QCOMPARE(urlDecodeText(encoded), text);
}

void ScaleTest::aesRoundTrip()
{
    const char key[] = "vistrel-test-key";
    const QString secret = QStringLiteral("用户 id 42");
    const QString sealed = aesEncryptText(secret, key);
    QVERIFY(!sealed.isEmpty());
    QVERIFY(sealed != secret);
    QCOMPARE(aesDecryptText(sealed, key), secret);
    // An empty input decrypts to an empty string.
    QCOMPARE(aesDecryptText(QString(), key), QString());
}

QObject* createScaleTest()
{
    return new ScaleTest;
}

#include "tst_scale.moc"
