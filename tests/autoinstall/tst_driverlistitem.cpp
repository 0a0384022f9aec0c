/*
 * Checks the widget for one downloadable printer driver in a list. The tests cover its fixed
 * layout at scale one, the size text it cuts from the download's size field, the brand picture it
 * picks from the name, hover colouring, the download signal, and how long names fit at several
 * scales. Each row is built from a DownloadInfo made by the local helper. Children are reached
 * only through their object names, so renaming a child breaks these lookups.
 */
#include "autoinstall/DriverListItemWidget.h"
#include "OutsideNames.h"
#include "QUIScale.h"
#include "TestSupport.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The URL is the same for every name, so a test can rebuild it with any name and compare. Size
// defaults to the text "0", which shows as empty.
DownloadInfo driver(const QString& name, const QString& size = QStringLiteral("0"))
{
    return DownloadInfo {name, size, QUrl(QStringLiteral("http://127.0.0.23:8080/drivers/a.zip"))};
}

QImage imageOf(const QLabel* label)
{
    // Reads the label's pixmap back as an image so the brand picture can be compared pixel for
    // pixel.
    return label->pixmap(Qt::ReturnByValue).toImage();
}
} // namespace

class TestDriverListItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void formAtScaleOne();
    void sizeTextAfterTheFullWidthColon_data();
    void sizeTextAfterTheFullWidthColon();
    void brandPictureFollowsTheName_data();
    void brandPictureFollowsTheName();
    void hoverColoursTheNameUntilTheCursorLeaves();
    void everyClickHandsOverTheSameDriver();
    void namesFromOutsideStayOnTheirRow_data();
    void namesFromOutsideStayOnTheirRow();
};

void TestDriverListItem::initTestCase()
{
    // QSignalSpy needs the type registered to record and hand back the DownloadInfo carried by
    // signalDownload.
    qRegisterMetaType<DownloadInfo>("DownloadInfo");
}

void TestDriverListItem::formAtScaleOne()
{
    QListWidget list;
    auto* item = new QListWidgetItem(&list);
    DriverListItemWidget row(item, driver(QStringLiteral("EPSON L3150 Series 打印机驱动")));
    QCOMPARE(row.objectName(), QStringLiteral("DriverListItemWidget"));
    // At scale one the row is a fixed 641 by 72, and the button's minimum equals its maximum, so
    // layouts cannot stretch it.
    QCOMPARE(row.size(), QSize(641, 72));
    auto* button = row.findChild<QPushButton*>(QStringLiteral("btnDownload"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("下载"));
    QCOMPARE(button->minimumSize(), QSize(74, 28));
    QCOMPARE(button->maximumSize(), QSize(74, 28));
    QCOMPARE(row.findChild<QLabel*>(QStringLiteral("labelDriverName"))->text(),
        QStringLiteral("EPSON L3150 Series 打印机驱动"));
    QCOMPARE(row.findChild<QLabel*>(QStringLiteral("labelPrinterIcon"))->size(), QSize(100, 50));
    QCOMPARE(row.driverInfo().name, QStringLiteral("EPSON L3150 Series 打印机驱动"));
    QCOMPARE(row.driverInfo().url, driver(QString()).url);
}

void TestDriverListItem::sizeTextAfterTheFullWidthColon_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("shown");
    // Only the full-width colon separates. The text after a single one is shown, even with nothing
    // before it. No colon, an ASCII colon or two full-width colons show nothing.
    QTest::newRow("word, colon, size") << QStringLiteral("大小：12.3MB") << QStringLiteral("12.3MB");
    QTest::newRow("service zero") << QStringLiteral("0") << QString();
    QTest::newRow("site empty") << QString() << QString();
    QTest::newRow("two colons") << QStringLiteral("a：b：c") << QString();
    QTest::newRow("leading colon") << QStringLiteral("：12MB") << QStringLiteral("12MB");
    QTest::newRow("ascii colon is no separator") << QStringLiteral("大小:12MB") << QString();
}

void TestDriverListItem::sizeTextAfterTheFullWidthColon()
{
    QFETCH(QString, size);
    QFETCH(QString, shown);
    // A null item is accepted, so these rows are built outside any list.
    DriverListItemWidget row(nullptr, driver(QStringLiteral("x"), size));
    QCOMPARE(row.findChild<QLabel*>(QStringLiteral("labelSize"))->text(), shown);
}

void TestDriverListItem::brandPictureFollowsTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    // Matching ignores case, and a brand written in Chinese picks the same picture. Anything
    // unmatched, the empty name included, gets the generic picture.
    QTest::newRow("hp any case") << QStringLiteral("Hp LaserJet P1007 驱动") << QStringLiteral(":/Images/hp.png");
    QTest::newRow("display name") << QStringLiteral("佳能打印机驱动") << QStringLiteral(":/Images/canon.png");
    QTest::newRow("other brand") << QStringLiteral("Ricoh SP 111") << QStringLiteral(":/Images/otherPrinter.png");
    QTest::newRow("empty") << QString() << QStringLiteral(":/Images/otherPrinter.png");
}

void TestDriverListItem::brandPictureFollowsTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    DriverListItemWidget row(nullptr, driver(name));
    const QImage expected(icon);
    // Two null images would compare equal, so a missing resource must fail here.
    QVERIFY(!expected.isNull());
    const QImage shown = imageOf(row.findChild<QLabel*>(QStringLiteral("labelPrinterIcon")));
    // The label may keep another pixel format, so the expected image is converted to it first.
    QCOMPARE(shown, expected.convertToFormat(shown.format()));
}

void TestDriverListItem::hoverColoursTheNameUntilTheCursorLeaves()
{
    DriverListItemWidget row(nullptr, driver(QStringLiteral("EPSON L3150")));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row, TestSupport::waitMs()));
    auto* name = row.findChild<QLabel*>(QStringLiteral("labelDriverName"));
    const QColor hover(QStringLiteral("#247FEC"));
    const QColor normal(QStringLiteral("#000000"));

    // Before any hover the property is absent, not "normal".
    QVERIFY(!name->property("stat").isValid());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&row, &enter);
    QCOMPARE(name->property("stat").toString(), QStringLiteral("hover"));
    QCOMPARE(name->palette().color(QPalette::WindowText), hover);

    // Entering a child (the button) is no leave of the row.
    auto* button = row.findChild<QPushButton*>(QStringLiteral("btnDownload"));
    // The cursor moving onto the button reaches the row as an Enter on the child, with no Leave,
    // so the name stays coloured.
    QCoreApplication::sendEvent(button, &enter);
    QCOMPARE(name->palette().color(QPalette::WindowText), hover);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&row, &leave);
    // On leave the property is set to "normal" rather than removed, and the text turns black
    // again.
    QCOMPARE(name->property("stat").toString(), QStringLiteral("normal"));
    QCOMPARE(name->palette().color(QPalette::WindowText), normal);
}

void TestDriverListItem::everyClickHandsOverTheSameDriver()
{
    const DownloadInfo info = driver(QStringLiteral("EPSON L3150 Series"), QStringLiteral("大小：1MB"));
    DriverListItemWidget row(nullptr, info);
    QSignalSpy spy(&row, &DriverListItemWidget::signalDownload);
    auto* button = row.findChild<QPushButton*>(QStringLiteral("btnDownload"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // Each click emits once, and every emission carries the row's DownloadInfo unchanged.
    QCOMPARE(spy.count(), 2);
    for (const QList<QVariant>& args : spy) {
        const DownloadInfo sent = args.at(0).value<DownloadInfo>();
        QCOMPARE(sent.name, info.name);
        QCOMPARE(sent.size, info.size);
        QCOMPARE(sent.url, info.url);
    }
}

void TestDriverListItem::namesFromOutsideStayOnTheirRow_data()
{
    OutsideNames::addRowsAtScales();
}

void TestDriverListItem::namesFromOutsideStayOnTheirRow()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    // The scale is global. It is set before the list and row are built and laid out, then reset to
    // 1 before any check, so a failing check cannot leave it changed.
    QUIScale::m_scale = float(scale);
    // As the pages list their rows: the row's own size is its item's.
    QListWidget list;
    // The list grows with the scale: 700 by 300 at 1, 1050 by 450 at 1.5.
    list.resize(qRound(700 * scale), qRound(300 * scale));
    auto* item = new QListWidgetItem(&list);
    // The name also follows the full-width colon, so the size label has to fit the same text.
    auto* row = new DriverListItemWidget(item, driver(name, QStringLiteral("大小：") + name));
    // The item takes the row's own size as its hint, so the list lays the row out as the row sized
    // itself.
    item->setSizeHint(row->size());
    list.setItemWidget(item, row);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    OutsideNames::settle();
    QUIScale::m_scale = 1;

    for (const char* label : {"labelDriverName", "labelSize"}) {
        // An empty answer means the label shows the name acceptably. Otherwise the text describes
        // the problem and becomes the failure message.
        const QString problem = OutsideNames::labelProblem(row->findChild<QLabel*>(QLatin1String(label)), name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // The download button keeps its place on the row.
    const auto* download = row->findChild<QPushButton*>(QStringLiteral("btnDownload"));
    const QRect button(download->mapTo(row, QPoint()), download->size());
    // With proper set to true, the button must lie wholly inside the row without touching its
    // edges.
    QVERIFY2(row->rect().contains(button, true),
        qPrintable(QStringLiteral("button at %1, %2 on a row %3 px wide").arg(button.x()).arg(button.width()).arg(row->width())));
}

QTEST_MAIN(TestDriverListItem)
#include "tst_driverlistitem.moc"
