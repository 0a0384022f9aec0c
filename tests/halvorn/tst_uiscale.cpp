/*
 * Checks that style sheets get their pixel sizes multiplied by the interface scale, that the scale
 * is read from the environment, and that the logger's wide-text formatter handles Windows-style
 * conversions and long text. loadQss reads a sheet file and scales it by the static
 * QUIScale::m_scale, which the tests set directly, while scaleQss takes the scale as an argument.
 * cleanup clears the environment variable and calls init, so the next test starts from the scale
 * init derives without it, which the unset row shows is 1.
 */
#include "QUIScale.h"
#include "ZorvikLoggerCore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

#include <cmath>

// Interface scale and the wide-text formatter of the library.
class UiScaleTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        qunsetenv("TEVRANO_UI_SCALE");
        QUIScale::init();
    }

    void scalesPixelSizesOfTheSheet_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        const QString sheet = QStringLiteral("QLabel#title{font-size:14px;border:1px solid #1373E6;margin:-3px;}");
        QTest::newRow("scale 1 leaves the text") << 1.0f << sheet << sheet;
        // 2 × 1.25 = 2.5 becomes 3, 6 × 1.25 = 7.5 becomes 8, and 14 × 1.25 = 17.5 becomes 18.
        QTest::newRow("1.25 rounds halves up")
            << 1.25f << QStringLiteral("a{width:2px;height:6px;font-size:14px;}")
            << QStringLiteral("a{width:3px;height:8px;font-size:18px;}");
        // -3 × 1.5 = -4.5 becomes -5 and -1 × 1.5 = -1.5 becomes -2, so negatives mirror the
        // positives; 0px stays 0px.
        QTest::newRow("1.5 rounds negative halves away from zero")
            << 1.5f << QStringLiteral("a{margin:-3px 3px -1px 0px;}") << QStringLiteral("a{margin:-5px 5px -2px 0px;}");
        // Only numbers followed by px change: rgba components, hex colours, pt sizes and bare
        // numbers keep their digits.
        QTest::newRow("colours, numbers and other units untouched")
            << 2.0f << QStringLiteral("a{color:rgba(0,0,0,52);background:#1373E6;font:12pt;line-height:1.5;width:10px}")
            << QStringLiteral("a{color:rgba(0,0,0,52);background:#1373E6;font:12pt;line-height:1.5;width:20px}");
        QTest::newRow("fractional pixels") << 2.0f << QStringLiteral("a{border:0.5px}") << QStringLiteral("a{border:1px}");
        // 10 × 1.15 is 11.5, which rounds to 12; the float nearest 1.15 lies just below it, so
        // multiplying by that binary value would give 11.4999… and round to 11.
        QTest::newRow("decimal scale above float") << 1.15f << QStringLiteral("a{width:10px}") << QStringLiteral("a{width:12px}");
        // The 2px inside the id #item2px is part of a name, not a size, so only the width doubles.
        QTest::newRow("no digits glued to names") << 2.0f << QStringLiteral("#item2px{width:4px}")
                                                  << QStringLiteral("#item2px{width:8px}");
        // Radii round down while other sizes round half up: 29 × 1.5 = 43.5 gives 43, 13 × 1.5 =
        // 19.5 gives 20, and 58 × 1.5 is exactly 87.
        QTest::newRow("corner radii round down")
            << 1.5f << QStringLiteral("QPushButton#btnScan{min-height:58px;border-radius: 29px;font-size:13px}")
            << QStringLiteral("QPushButton#btnScan{min-height:87px;border-radius: 43px;font-size:20px}");
        // Per-corner radius properties follow the same rule: 2 × 1.25 = 2.5 gives 2 and 6 × 1.25 =
        // 7.5 gives 7, while the border width 2.5 gives 3.
        QTest::newRow("each corner's radius rounds down")
            << 1.25f << QStringLiteral("a{border-top-left-radius:2px;border:2px solid;border-bottom-right-radius: 6px}")
            << QStringLiteral("a{border-top-left-radius:2px;border:3px solid;border-bottom-right-radius: 7px}");
        // 20 × 1.15 is exactly 23, so rounding down must not lose a pixel to the float just below
        // 1.15.
        QTest::newRow("a radius of a whole number stays whole")
            << 1.15f << QStringLiteral("a{border-radius:20px}") << QStringLiteral("a{border-radius:23px}");
    }
    void scalesPixelSizesOfTheSheet()
    {
        QFETCH(float, scale);
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        // The sheet goes into a real file because loadQss takes a path; the folder and file are
        // removed when dir goes out of scope.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Widget.css");
        QVERIFY(TestSupport::writeFile(path, sheet.toUtf8()));
        QUIScale::m_scale = scale;
        QCOMPARE(QUIScale::loadQss(path), expected);
    }

    // A pill's radius is half its height at scale 1; scaled, it must stay at most half the scaled height, or Qt
    // drops the rounding and draws square corners.
    void pillsStayRoundAtEveryScale_data()
    {
        QTest::addColumn<double>("scale");
        for (double scale : {1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})
            QTest::newRow(qPrintable(QString::number(scale))) << scale;
    }
    void pillsStayRoundAtEveryScale()
    {
        QFETCH(double, scale);
        static const QRegularExpression values(QStringLiteral("height:(\\d+)px;border-radius:(\\d+)px"));
        for (int height = 1; height <= 120; ++height) {
            // The radius is height / 2 in integer division, so an odd height such as 7 gives
            // radius 3.
            const QString sheet = QStringLiteral("a{height:%1px;border-radius:%2px}").arg(height).arg(height / 2);
            const QRegularExpressionMatch scaled = values.match(QUIScale::scaleQss(sheet, scale));
            QVERIFY2(scaled.hasMatch(), qPrintable(sheet));
            const int scaledHeight = scaled.captured(1).toInt();
            const int radius = scaled.captured(2).toInt();
            // At 1.5 with height 7 the sheet becomes height 11 (10.5 rounded up) and radius 4 (4.5
            // rounded down), and 2 × 4 ≤ 11 holds.
            QVERIFY2(2 * radius <= scaledHeight,
                qPrintable(QStringLiteral("%1 gave radius %2 on height %3").arg(sheet).arg(radius).arg(scaledHeight)));
            // The proportion holds within a pixel.
            QVERIFY2(std::abs(radius - height / 2 * scale) < 1.0, qPrintable(sheet));
        }
    }

    // A path that cannot be opened gives an empty string rather than an error.
    void missingSheetIsEmpty() { QVERIFY(QUIScale::loadQss(QStringLiteral(":/qss/NoSuchSheet.css")).isEmpty()); }

    void takesTheScaleFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<float>("scale");
        QTest::newRow("unset") << QByteArray() << 1.0f;
        QTest::newRow("1.5") << QByteArray("1.5") << 1.5f;
        QTest::newRow("2") << QByteArray("2") << 2.0f;
        // Text that is not a number, and values at or below zero, fall back to 1.
        QTest::newRow("not a number") << QByteArray("big") << 1.0f;
        QTest::newRow("negative") << QByteArray("-2") << 1.0f;
        QTest::newRow("zero") << QByteArray("0") << 1.0f;
    }
    void takesTheScaleFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(float, scale);
        if (value.isEmpty())
            qunsetenv("TEVRANO_UI_SCALE");
        else
            qputenv("TEVRANO_UI_SCALE", value);
        // Starting from 3 makes each row prove that init rewrote the scale, not that the previous
        // value happened to match.
        QUIScale::m_scale = 3.0f;
        QUIScale::init();
        QCOMPARE(QUIScale::m_scale, scale);
    }

    void formatsWindowsWideConversions_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        // %s is given a wchar_t string, as Windows reads it, and must print wide text; the %ls row
        // shows the glibc spelling gives the same.
        QTest::newRow("plain") << "%d %s" << "7 文本";
        QTest::newRow("width and flags") << "[%4d] [%-4s]" << "[   7] [文本  ]";
        QTest::newRow("already glibc") << "%d %ls" << "7 文本";
        // %% stays a literal percent, so the d after it is plain text rather than a conversion.
        QTest::newRow("percent sign") << "%%d=%d %s%%" << "%d=7 文本%";
        // %.1s keeps only the first character of the text, and %03d pads 7 to 007.
        QTest::newRow("precision") << "%03d %.1s" << "007 文";
    }
    void formatsWindowsWideConversions()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        const std::wstring fmt = format.toStdWString();
        const std::wstring text = L"文本";
        QCOMPARE(QString::fromStdWString(Zorvik::logger::_format(fmt.c_str(), 7, text.c_str())), expected);
    }

    void formatsLongTexts()
    {
        const std::wstring longText(5000, L'字');
        const std::wstring out = Zorvik::logger::_format(L"<%s>", longText.c_str());
        // 5000 characters plus the two angle brackets: for this argument the result is neither cut
        // short nor padded.
        QCOMPARE(out.size(), longText.size() + 2);
        QCOMPARE(out.substr(1, longText.size()), longText);
    }
};

// Returns a new test object that the caller owns; the moc include below supplies the meta-object
// code for the Q_OBJECT class declared in this .cpp.
QObject* createUiScaleTest()
{
    return new UiScaleTest;
}

#include "tst_uiscale.moc"
