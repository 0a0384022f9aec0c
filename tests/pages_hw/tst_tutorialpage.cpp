#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLayout>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

#include "OutsideNames.h"
#include "PageMeasure.h"
#include "QUIScale.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "dialog/UiScale.h"
#include "tutorial/TutorialWidget.h"

namespace {
const int kPageMs = TestSupport::waitMs();
const QUrl kBlank(QStringLiteral("about:blank"));

QListWidget* listOf(QWidget& page)
{
    return page.findChild<QListWidget*>(QStringLiteral("listWidget"));
}

QWebEngineView* viewOf(QWidget& page)
{
    return page.findChild<QWebEngineView*>(QStringLiteral("TWebView"));
}

QString currentPage(QWidget& page)
{
    return page.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

QStringList rowTexts(QWidget& page)
{
    QStringList texts;
    QListWidget* list = listOf(page);
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->isHidden() ? QStringLiteral("<hidden>") : list->item(i)->text());
    return texts;
}

void clickRow(QWidget& page, int row)
{
    QListWidget* list = listOf(page);
    list->doItemsLayout();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}
} // namespace

class TestTutorialPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void formAndEmptyViewAtStart();
    void rowsFollowTheList_data();
    void rowsFollowTheList();
    void hugeCountIsBounded();
    void entryNumbersArePaddedToThreeDigits();
    void listBesideTheProgramNotInTheCurrentFolder();
    void shippedListNamesServedPages();
    void clickOpensTheEntryOverHttpAndHttps_data();
    void clickOpensTheEntryOverHttpAndHttps();
    void onlyWebAddressesLoad_data();
    void onlyWebAddressesLoad();
    void refusedPickStaysBlankWhateverLandsLater();
    void reloadNeverBringsBackThePreviousPage();
    void reloadOfAnEarlierPickNeverUndoesTheLaterOne();
    void returnLeadsBackToTheSameRows();
    void titlesShowAsOneLineOfText();
    void pageGrowsWithTheInterfaceScale_data();
    void pageGrowsWithTheInterfaceScale();

private:
    QString writeList(const QByteArray& text);
    // A list of two tutorials, "First" and "Second", at these addresses.
    static QByteArray twoTutorials(const QString& first, const QString& second);
    std::unique_ptr<TutorialWidget> laidOutPage(const QString& listFile);

    TestServices m_services;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTutorialPage::initTestCase()
{
    // HOME and its NSS database with the test CA must be in place before the browser engine starts.
    QVERIFY2(m_services.start(), qPrintable(m_services.errorString()));
}

void TestTutorialPage::cleanupTestCase()
{
    m_services.stop();
}

void TestTutorialPage::init()
{
    QUIScale::m_scale = 1;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QByteArray TestTutorialPage::twoTutorials(const QString& first, const QString& second)
{
    return "[tutorials]\nCount=2\ntext_001=First\nurl_001=" + first.toUtf8()
        + "\ntext_002=Second\nurl_002=" + second.toUtf8() + "\n";
}

QString TestTutorialPage::writeList(const QByteArray& text)
{
    const QString path = m_dir->filePath(QStringLiteral("common.ini"));
    return TestSupport::writeFile(path, text) ? path : QString();
}

std::unique_ptr<TutorialWidget> TestTutorialPage::laidOutPage(const QString& listFile)
{
    // Laid out but not shown, at the size of the form at the interface scale; a test that needs the page drawn
    // shows it (its browser view then draws without OpenGL, as the test's settings ask).
    auto page = std::make_unique<TutorialWidget>(listFile, nullptr);
    page->resize(UiScale::scaled(QSize(787, 629), QUIScale::m_scale));
    page->layout()->activate();
    return page;
}

void TestTutorialPage::formAndEmptyViewAtStart()
{
    TutorialWidget page(m_dir->filePath(QStringLiteral("missing.ini")), nullptr);
    QCOMPARE(currentPage(page), QStringLiteral("pageHome"));
    QCOMPARE(listOf(page)->count(), 0);
    QWebEngineView* view = viewOf(page);
    QVERIFY(view);
    QCOMPARE(view->parentWidget()->objectName(), QStringLiteral("frame_4"));
    QVERIFY(view->url().isEmpty());
    QVERIFY(page.styleSheet().contains(QStringLiteral("QPushButton#btnReturn")));
    QCOMPARE(listOf(page)->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

void TestTutorialPage::rowsFollowTheList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("no count") << QByteArray("[tutorials]\ntext_001=A\n") << QStringList();
    QTest::newRow("count not a number") << QByteArray("[tutorials]\nCount=three\ntext_001=A\n") << QStringList();
    QTest::newRow("count zero") << QByteArray("[tutorials]\nCount=0\ntext_001=A\n") << QStringList();
    QTest::newRow("count negative") << QByteArray("[tutorials]\nCount=-3\ntext_001=A\n") << QStringList();
    QTest::newRow("other group") << QByteArray("[other]\nCount=1\ntext_001=A\n") << QStringList();
    QTest::newRow("missing title keeps its row")
        << QByteArray("[tutorials]\nCount=3\ntext_001=A\ntext_003=C\n") << QStringList {"A", "<hidden>", "C"};
    QTest::newRow("count beyond the titles")
        << QByteArray("[tutorials]\nCount=2\ntext_001=A\n") << QStringList {"A", "<hidden>"};
    QTest::newRow("unquoted comma") << QByteArray("[tutorials]\nCount=2\ntext_001=A, B\ntext_002=\"C, D\"\n")
                                    << QStringList {"<hidden>", "C, D"};
    QTest::newRow("utf-8 titles") << QByteArray("[tutorials]\nCount=1\ntext_001=打印机脱机怎么办\n")
                                  << QStringList {"打印机脱机怎么办"};
}

void TestTutorialPage::rowsFollowTheList()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, rows);
    TutorialWidget page(writeList(list), nullptr);
    QCOMPARE(rowTexts(page), rows);
}

void TestTutorialPage::hugeCountIsBounded()
{
    TutorialWidget page(writeList("[tutorials]\nCount=2147483647\ntext_001=A\n"), nullptr);
    QCOMPARE(listOf(page)->count(), TutorialWidget::kMaxTutorials);
    QCOMPARE(listOf(page)->item(0)->text(), QStringLiteral("A"));

    // Numbers beyond the integer range are bounded too, not cut down to another number.
    for (const QByteArray& count : {QByteArray("4294967297"), QByteArray("99999999999999999999999")}) {
        TutorialWidget beyondInt(writeList("[tutorials]\nCount=" + count + "\ntext_001=A\n"), nullptr);
        QCOMPARE(listOf(beyondInt)->count(), TutorialWidget::kMaxTutorials);
    }
}

void TestTutorialPage::entryNumbersArePaddedToThreeDigits()
{
    QByteArray list = "[tutorials]\nCount=1000\ntext_7=never\ntext_007=Seven\ntext_1000=Thousand\n"
                      "url_1000=http://127.0.0.1/1000\n";
    TutorialWidget page(writeList(list), nullptr);
    QListWidget* rows = listOf(page);
    QCOMPARE(rows->count(), 1000);
    QCOMPARE(rows->item(6)->text(), QStringLiteral("Seven"));
    QCOMPARE(rows->item(999)->text(), QStringLiteral("Thousand"));
    int visible = 0;
    for (int i = 0; i < rows->count(); ++i)
        visible += rows->item(i)->isHidden() ? 0 : 1;
    QCOMPARE(visible, 2);
}

void TestTutorialPage::listBesideTheProgramNotInTheCurrentFolder()
{
    QCOMPARE(TutorialWidget::defaultListFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/common.ini"));
    QVERIFY(!QFile::exists(TutorialWidget::defaultListFile()));
    writeList("[tutorials]\nCount=1\ntext_001=From the current folder\n");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    TutorialWidget page;
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(listOf(page)->count(), 0);
}

void TestTutorialPage::shippedListNamesServedPages()
{
    const QString shipped = TestSupport::binDir() + QStringLiteral("/common.ini");
    TutorialWidget page(shipped, nullptr);
    QCOMPARE(listOf(page)->count(), 6);

    QSettings list(shipped, QSettings::IniFormat);
    list.setIniCodec("UTF-8");
    list.beginGroup(QStringLiteral("tutorials"));
    QNetworkAccessManager network;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(m_services.caFile()));
    QSet<QString> schemes;
    for (int i = 1; i <= 6; ++i) {
        QVERIFY(!listOf(page)->item(i - 1)->isHidden());
        const QUrl shippedUrl(list.value(QStringLiteral("url_%1").arg(i, 3, 10, QLatin1Char('0'))).toString());
        QCOMPARE(shippedUrl.host(), QStringLiteral("127.0.0.40"));
        schemes.insert(shippedUrl.scheme());
        // The same path on the test's own instance of the service of that scheme.
        const QString service = shippedUrl.scheme() == QLatin1String("https") ? "tutorials" : "tutorial";
        QUrl url(m_services.url(service));
        QCOMPARE(url.scheme(), shippedUrl.scheme());
        url.setPath(shippedUrl.path());
        QNetworkRequest request(url);
        request.setSslConfiguration(tls);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kPageMs);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        const QString body = QString::fromUtf8(reply->readAll());
        QVERIFY2(body.contains(listOf(page)->item(i - 1)->text()), qPrintable(url.toString()));
    }
    QCOMPARE(schemes, (QSet<QString> {"http", "https"}));
}

void TestTutorialPage::clickOpensTheEntryOverHttpAndHttps_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("http") << "tutorial";
    QTest::newRow("https") << "tutorials";
}

void TestTutorialPage::clickOpensTheEntryOverHttpAndHttps()
{
    QFETCH(QString, service);
    const QString base = m_services.url(service);
    // Entry 3 of 3; the second has no title, so the rows do not shift.
    const QByteArray list = "[tutorials]\nCount=3\ntext_001=Share\nurl_001=" + base.toUtf8()
        + "/tutorial/share.html\ntext_003=Offline\nurl_003=" + base.toUtf8() + "/tutorial/offline.html\n";
    auto page = laidOutPage(writeList(list));
    QWebEngineView* view = viewOf(*page);
    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    const QString path = QStringLiteral("/tutorial/offline.html");

    clickRow(*page, 2);
    QCOMPARE(currentPage(*page), QStringLiteral("pageContent"));
    QCOMPARE(view->url(), QUrl(base + path));
    QVERIFY(!view->page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kPageMs);
    QVERIFY(loads.last().at(0).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("打印机显示脱机怎么办"), kPageMs);
    const int requests = m_services.requests(service, path).size();
    QVERIFY(requests >= 1);

    // Clicking the same row again loads the address again.
    clickRow(*page, 2);
    QTRY_VERIFY_WITH_TIMEOUT(m_services.requests(service, path).size() > requests, kPageMs);
}

void TestTutorialPage::onlyWebAddressesLoad_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("file") << QStringLiteral("file://%1/secret.html");
    QTest::newRow("file without slashes") << QStringLiteral("file:%1/secret.html");
    QTest::newRow("javascript") << QStringLiteral("javascript:document.title='x'");
    QTest::newRow("data") << QStringLiteral("data:text/html,<title>x</title>");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.html");
    QTest::newRow("no host") << QStringLiteral("http:///tutorial.html");
    QTest::newRow("empty") << QString();
}

void TestTutorialPage::onlyWebAddressesLoad()
{
    QFETCH(QString, address);
    if (address.contains(QLatin1String("%1")))
        address = address.arg(m_dir->path());
    QVERIFY(TestSupport::writeFile(m_dir->filePath(QStringLiteral("secret.html")),
        "<html><head><title>secret</title></head><body>secret</body></html>"));
    // First a tutorial that loads, so a refused address is seen to replace it.
    const QString good = m_services.url(QStringLiteral("tutorial")) + QStringLiteral("/tutorial/jobs.html");
    const QByteArray list = "[tutorials]\nCount=2\ntext_001=Good\nurl_001=" + good.toUtf8()
        + "\ntext_002=Other\nurl_002=\"" + address.toUtf8() + "\"\n";
    auto page = laidOutPage(writeList(list));
    QWebEngineView* view = viewOf(*page);
    clickRow(*page, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("打印任务卡住无法删除怎么办"), kPageMs);

    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    clickRow(*page, 1);
    QCOMPARE(currentPage(*page), QStringLiteral("pageContent"));
    QCOMPARE(view->url(), kBlank);
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kPageMs);
    // The first page's reload may land after the click; the view goes back to blank then.
    // Bounded by the page wait itself: a view that stays on the earlier page fails at it, not at twice that.
    QVERIFY2(QTest::qWaitFor([&] { return view->url() == kBlank; }, kPageMs),
        qPrintable(QStringLiteral("the view stayed on %1").arg(view->url().toString())));
    QVERIFY(view->title() != QStringLiteral("secret"));
    QVERIFY(view->title() != QStringLiteral("x"));
}

void TestTutorialPage::refusedPickStaysBlankWhateverLandsLater()
{
    // An earlier page landing after a click on an entry that is no web address, as a reload that click's
    // predecessor began can: the view goes back to blank.
    const QString good = m_services.url(QStringLiteral("tutorial")) + QStringLiteral("/tutorial/jobs.html");
    const QByteArray list = "[tutorials]\nCount=2\ntext_001=Good\nurl_001=" + good.toUtf8()
        + "\ntext_002=Other\nurl_002=\"javascript:document.title='x'\"\n";
    auto page = laidOutPage(writeList(list));
    QWebEngineView* view = viewOf(*page);
    clickRow(*page, 1);
    QCOMPARE(view->url(), kBlank);
    QSignalSpy urls(view, &QWebEngineView::urlChanged);
    view->setUrl(QUrl(good));
    QTRY_VERIFY_WITH_TIMEOUT(urls.contains(QVariantList {QUrl(good)}), kPageMs);
    QVERIFY2(QTest::qWaitFor([&] { return view->url() == kBlank; }, kPageMs),
        qPrintable(QStringLiteral("the view stayed on %1").arg(view->url().toString())));
    // A later click on a web address is not taken back.
    clickRow(*page, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("打印任务卡住无法删除怎么办"), kPageMs);
    QCOMPARE(view->url(), QUrl(good));
}

void TestTutorialPage::reloadNeverBringsBackThePreviousPage()
{
    const QString base = m_services.url(QStringLiteral("tutorial"));
    const QString first = QStringLiteral("/tutorial/default.html");
    const QString second = QStringLiteral("/tutorial/driver.html");
    auto page = laidOutPage(writeList(twoTutorials(base + first, base + second)));
    QWebEngineView* view = viewOf(*page);
    clickRow(*page, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("如何设置默认打印机"), kPageMs);
    // The second page answers only after its reload time has passed.
    QVERIFY(m_services.addFault(
        QJsonObject {{"service", "tutorial"}, {"path", second}, {"kind", "stall"}, {"seconds", 1}, {"times", 1}}));
    clickRow(*page, 1);
    // Logged once the stall ends; the reload time passed long before.
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.requests(QStringLiteral("tutorial"), second).isEmpty(), kPageMs);
    // The failed second page stays; the first one does not come back.
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(base + second), kPageMs);
    QTRY_VERIFY_WITH_TIMEOUT(view->title() != QStringLiteral("如何设置默认打印机"), kPageMs);
}

void TestTutorialPage::reloadOfAnEarlierPickNeverUndoesTheLaterOne()
{
    const QString base = m_services.url(QStringLiteral("tutorial"));
    const QString first = QStringLiteral("/tutorial/default.html");
    const QString second = QStringLiteral("/tutorial/share.html");
    auto page = laidOutPage(writeList(twoTutorials(base + first, base + second)));
    QWebEngineView* view = viewOf(*page);
    clickRow(*page, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("如何设置默认打印机"), kPageMs);

    // The first page is picked again while it is shown, so its reload comes due with that page shown on a machine
    // of any speed; the second is picked at once and held on the server until that reload has had its time.
    QVERIFY(m_services.addFault(QJsonObject {{"service", "tutorial"}, {"path", second}, {"kind", "hold"},
        {"seconds", TestServices::HeldSeconds}, {"times", 1}}));
    clickRow(*page, 0);
    clickRow(*page, 1);
    // Timers of one length end in the order they started: this one ends after both picks' reloads.
    QTimer reloadTime;
    reloadTime.setSingleShot(true);
    reloadTime.setTimerType(Qt::PreciseTimer);
    QSignalSpy reloadTimePassed(&reloadTime, &QTimer::timeout);
    reloadTime.start(TutorialWidget::kReloadDelayMs);
    QTRY_VERIFY_WITH_TIMEOUT(!reloadTimePassed.isEmpty(), kPageMs);

    // A reload of the first page would have dropped the held second one for good. Until the second page comes, the
    // view may show the first one again, even its address: a reload the first pick began before the later picks
    // can still finish after them. So only the title the second page sets ends the wait.
    QVERIFY(m_services.releaseStalls());
    const QString secondTitle = QStringLiteral("如何在局域网中共享打印机");
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), secondTitle, kPageMs);
    QCOMPARE(view->url(), QUrl(base + second));
}

void TestTutorialPage::returnLeadsBackToTheSameRows()
{
    const QString base = m_services.url(QStringLiteral("tutorial"));
    const QByteArray list = "[tutorials]\nCount=2\ntext_001=Share\nurl_001=" + base.toUtf8()
        + "/tutorial/share.html\ntext_002=Blank\nurl_002=" + base.toUtf8() + "/tutorial/blank.html\n";
    auto page = laidOutPage(writeList(list));
    clickRow(*page, 1);
    QCOMPARE(currentPage(*page), QStringLiteral("pageContent"));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("btnReturn")), Qt::LeftButton);
    QCOMPARE(currentPage(*page), QStringLiteral("pageHome"));
    QCOMPARE(rowTexts(*page), (QStringList {"Share", "Blank"}));
    QCOMPARE(listOf(*page)->currentRow(), 1);
    // Going back leaves the view on its page.
    QCOMPARE(viewOf(*page)->url(), QUrl(base + QStringLiteral("/tutorial/blank.html")));
}

void TestTutorialPage::titlesShowAsOneLineOfText()
{
    // Written as the settings class writes them, so a line break in a title survives the file.
    const QList<OutsideNames::Name> names = OutsideNames::all();
    const QString path = m_dir->filePath(QStringLiteral("common.ini"));
    {
        QSettings list(path, QSettings::IniFormat);
        list.setIniCodec("UTF-8");
        list.beginGroup(QStringLiteral("tutorials"));
        list.setValue(QStringLiteral("Count"), names.size());
        for (int i = 0; i < names.size(); ++i)
            list.setValue(QStringLiteral("text_%1").arg(i + 1, 3, 10, QLatin1Char('0')), names.at(i).text);
        list.endGroup();
    }
    auto page = laidOutPage(path);
    QListWidget* rows = listOf(*page);
    QCOMPARE(rows->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QString line = names.at(i).line;
        QCOMPARE(rows->item(i)->text(), line);
        QCOMPARE(OutsideNames::shownToolTip(rows->item(i)->toolTip()), line);
    }
    // A long title ends in "…" within the list's width, with no sideways scrolling.
    rows->doItemsLayout();
    QCOMPARE(rows->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(rows->visualItemRect(rows->item(1)).width(), rows->viewport()->width());
}

void TestTutorialPage::pageGrowsWithTheInterfaceScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

void TestTutorialPage::pageGrowsWithTheInterfaceScale()
{
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    // Pages of two hosts, and back: the browser engine keeps a zoom of its own for each host.
    const QString tutorial = m_services.url(QStringLiteral("tutorial")) + QStringLiteral("/tutorial/share.html");
    const QString docs = m_services.url(QStringLiteral("docs")) + QStringLiteral("/web/#/654/3510");
    auto page = laidOutPage(writeList(twoTutorials(tutorial, docs)));
    // Shown, so that the page has the view's width to lay itself out in.
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QWebEngineView* view = viewOf(*page);
    const struct
    {
        int row;
        QString title;
    } picks[] = {{0, QStringLiteral("如何在局域网中共享打印机")}, {1, QStringLiteral("Windows 10 添加打印机教程")},
        {0, QStringLiteral("如何在局域网中共享打印机")}};
    for (const auto& pick : picks) {
        clickRow(*page, pick.row);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), pick.title, kPageMs);
        QString fault;
        QVERIFY2(PageMeasure::drawnAt(scale, view, &fault), qPrintable(fault));
    }
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --no-sandbox --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QApplication app(argc, argv);
    TestTutorialPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tutorialpage.moc"
