#include "QUIScale.h"
#include "ZorvikLoggerCore.h"

#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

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
        QTest::newRow("1.25 rounds halves up")
            << 1.25f << QStringLiteral("a{width:2px;height:6px;font-size:14px;}")
            << QStringLiteral("a{width:3px;height:8px;font-size:18px;}");
        QTest::newRow("1.5 rounds negative halves away from zero")
            << 1.5f << QStringLiteral("a{margin:-3px 3px -1px 0px;}") << QStringLiteral("a{margin:-5px 5px -2px 0px;}");
        QTest::newRow("colours, numbers and other units untouched")
            << 2.0f << QStringLiteral("a{color:rgba(0,0,0,52);background:#1373E6;font:12pt;line-height:1.5;width:10px}")
            << QStringLiteral("a{color:rgba(0,0,0,52);background:#1373E6;font:12pt;line-height:1.5;width:20px}");
        QTest::newRow("fractional pixels") << 2.0f << QStringLiteral("a{border:0.5px}") << QStringLiteral("a{border:1px}");
        QTest::newRow("decimal scale above float") << 1.15f << QStringLiteral("a{width:10px}") << QStringLiteral("a{width:12px}");
        QTest::newRow("no digits glued to names") << 2.0f << QStringLiteral("#item2px{width:4px}")
                                                  << QStringLiteral("#item2px{width:8px}");
    }
    void scalesPixelSizesOfTheSheet()
    {
        QFETCH(float, scale);
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Widget.css");
        QVERIFY(TestSupport::writeFile(path, sheet.toUtf8()));
        QUIScale::m_scale = scale;
        QCOMPARE(QUIScale::loadQss(path), expected);
    }

    void missingSheetIsEmpty() { QVERIFY(QUIScale::loadQss(QStringLiteral(":/qss/NoSuchSheet.css")).isEmpty()); }

    void takesTheScaleFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<float>("scale");
        QTest::newRow("unset") << QByteArray() << 1.0f;
        QTest::newRow("1.5") << QByteArray("1.5") << 1.5f;
        QTest::newRow("2") << QByteArray("2") << 2.0f;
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
        QUIScale::m_scale = 3.0f;
        QUIScale::init();
        QCOMPARE(QUIScale::m_scale, scale);
    }

    void formatsWindowsWideConversions_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "%d %s" << "7 文本";
        QTest::newRow("width and flags") << "[%4d] [%-4s]" << "[   7] [文本  ]";
        QTest::newRow("already glibc") << "%d %ls" << "7 文本";
        QTest::newRow("percent sign") << "%%d=%d %s%%" << "%d=7 文本%";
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
        QCOMPARE(out.size(), longText.size() + 2);
        QCOMPARE(out.substr(1, longText.size()), longText);
    }
};

QObject* createUiScaleTest()
{
    return new UiScaleTest;
}

#include "tst_uiscale.moc"
