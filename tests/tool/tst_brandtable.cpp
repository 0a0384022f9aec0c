/*
 * Tests PrinterBrandTable's two lookups. displayName maps a brand key to its display name,
 * ignoring case. iconForModel picks a resource icon from any model text that contains a key or a
 * display name, and falls back to the other-printer icon. The rows fix the brand set, the rule
 * when two brands appear, and that each returned icon path loads as an image.
 */
#include <QFile>
#include <QImage>
#include <QtTest>

#include "printer/PrinterBrandTable.h"

class TestBrandTable : public QObject
{
    Q_OBJECT

private slots:
    void everyBrand_data();
    void everyBrand();
    void displayNameIgnoresCase_data();
    void displayNameIgnoresCase();
    void iconForModel_data();
    void iconForModel();
    void everyIconIsAnImage();
};

// One row per brand; a brand added to the table without a row here goes unchecked by everyBrand.
void TestBrandTable::everyBrand_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("icon");
    QTest::newRow("hp") << "hp" << QString::fromUtf8("惠普") << ":/Images/hp.png";
    QTest::newRow("lenovo") << "lenovo" << QString::fromUtf8("联想") << ":/Images/lenovo.png";
    QTest::newRow("canon") << "canon" << QString::fromUtf8("佳能") << ":/Images/canon.png";
    QTest::newRow("epson") << "epson" << QString::fromUtf8("爱普生") << ":/Images/epson.png";
    QTest::newRow("samsung") << "samsung" << QString::fromUtf8("三星") << ":/Images/samsung.png";
    QTest::newRow("fuji xerox") << "fuji xerox" << QString::fromUtf8("富士施乐") << ":/Images/fujiXerox.png";
    QTest::newRow("brother") << "brother" << QString::fromUtf8("兄弟") << ":/Images/brother.png";
    QTest::newRow("gainscha") << "gainscha" << QString::fromUtf8("佳博") << ":/Images/gainscha.png";
    QTest::newRow("konica minolta") << "konica minolta" << QString::fromUtf8("柯尼卡美能达")
                                    << ":/Images/konicaMinolta.png";
    QTest::newRow("jolimark") << "jolimark" << QString::fromUtf8("映美") << ":/Images/jolimark.png";
}

// Each brand by its key and by its display name alone.
void TestBrandTable::everyBrand()
{
    QFETCH(QString, key);
    QFETCH(QString, displayName);
    QFETCH(QString, icon);
    const PrinterBrandTable table;
    QCOMPARE(table.displayName(key), displayName);
    // The model text is the upper-cased key plus a model number, so the match must ignore case.
    QCOMPARE(table.iconForModel(key.toUpper() + QStringLiteral(" 1000")), icon);
    QCOMPARE(table.iconForModel(displayName + QStringLiteral(" 1000")), icon);
}

void TestBrandTable::displayNameIgnoresCase_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower") << "hp" << QString::fromUtf8("惠普");
    QTest::newRow("upper") << "HP" << QString::fromUtf8("惠普");
    QTest::newRow("two words") << "Konica Minolta" << QString::fromUtf8("柯尼卡美能达");
    QTest::newRow("fuji xerox") << "FUJI XEROX" << QString::fromUtf8("富士施乐");
    // A key's first word alone is not the key: the lookup compares the whole key.
    QTest::newRow("part of a key") << "fuji" << QString();
    QTest::newRow("unknown") << "xerox" << QString();
    // Empty input maps to no name, which is an empty QString.
    QTest::newRow("empty") << "" << QString();
}

void TestBrandTable::displayNameIgnoresCase()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(PrinterBrandTable().displayName(key), expected);
}

void TestBrandTable::iconForModel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::newRow("hp upper") << "HP LaserJet Pro M404"
                              << ":/Images/hp.png";
    QTest::newRow("hp mixed") << "Hp DeskJet 2130"
                              << ":/Images/hp.png";
    QTest::newRow("display name only") << QString::fromUtf8("佳能 LBP2900") << ":/Images/canon.png";
    QTest::newRow("epson") << "EPSON L3150 Series"
                           << ":/Images/epson.png";
    QTest::newRow("konica with blank") << "KONICA MINOLTA bizhub 227"
                                       << ":/Images/konicaMinolta.png";
    // The joined spelling contains neither the two-word key nor its display name, so the text gets
    // the fallback icon.
    QTest::newRow("konica joined") << "KonicaMinolta bizhub 227"
                                   << ":/Images/otherPrinter.png";
    QTest::newRow("fuji xerox") << "Fuji Xerox DocuPrint P115"
                                << ":/Images/fujiXerox.png";
    QTest::newRow("brand outside table") << "Ricoh SP 111"
                                         << ":/Images/otherPrinter.png";
    // Matching is by substring, not by word, so the short key inside another word still selects
    // its icon.
    QTest::newRow("key inside a word") << "Graphpad 9"
                                       << ":/Images/hp.png";
    // When two keys occur, the table's row order decides, not their position in the text: the key
    // that comes later in this text wins because its row comes first.
    QTest::newRow("two brands take the first row") << "Canon driver for HP"
                                                   << ":/Images/hp.png";
    QTest::newRow("empty") << ""
                           << ":/Images/otherPrinter.png";
}

void TestBrandTable::iconForModel()
{
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QCOMPARE(PrinterBrandTable().iconForModel(text), icon);
}

void TestBrandTable::everyIconIsAnImage()
{
    // "none" matches no brand and so checks the fallback icon; a null QImage means that path does
    // not load from the resources.
    const QStringList models = {"hp", "lenovo", "canon", "epson", "samsung", "fuji xerox", "brother", "gainscha",
        "konica minolta", "jolimark", "none"};
    for (const QString& model : models) {
        const QString path = PrinterBrandTable().iconForModel(model);
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
}

QTEST_GUILESS_MAIN(TestBrandTable)
#include "tst_brandtable.moc"
