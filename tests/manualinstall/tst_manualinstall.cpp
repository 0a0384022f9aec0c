/*
 * Exercises the manual-install page end to end against local test services run by DownloadTestEnv.
 * Each test builds a Fixture window, types or clicks, then polls the page's widgets by object name
 * and the services' request log until the expected state shows. init records m_logMark so
 * requests() sees only the current test's traffic, and cleanup releases held answers and clears
 * injected faults so they cannot reach the next test. Modal windows that the page runs in nested
 * event loops are answered by polling timers, which must be armed before the click that opens
 * them. A message handler installed once records every debug line, so tests can check for reports
 * the page drops.
 */
#include <QtTest>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringListModel>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "app/AppStartup.h"
#include "autoinstall/DriverListItemWidget.h"
#include "BoxWatcher.h"
#include "download/DownloadDialog.h"
#include "download/InstallFinshDialog.h"
#include "DownloadTestEnv.h"
#include "help/HelpDialog.h"
#include "HRequest.h"
#include "JsonReader.h"
#include "manualinstall/ManualInstallWidget.h"
#include "ModalAnswer.h"
#include "net/HttpRequestSender.h"
#include "OutsideNames.h"
#include "QHttpClient.h"
#include "QUIScale.h"
#include "TestSupport.h"

namespace {
// Wait bounds come from TestSupport. kInstallMs passes 120000 ms through scaledMs and bounds a
// whole download plus install, which takes far longer than a search.
const int kSearchMs = TestSupport::waitMs();
const int kInstallMs = TestSupport::scaledMs(120000);
// How often the modal-watching timers look for the active modal window. It is kept short so the
// answer lands soon after the window appears.
constexpr int kPollMs = 5;
// Used both as the fixture window's title and as the key for finding that window's
// SetForegroundWindow entry in the journal, so the two places must stay equal.
const QString kWindowTitle = QStringLiteral("Tevrano 手动安装测试");
// The row the download test clicks, and also the first suggestion expected for the "model"
// keyword.
const QString kSignedDriver = QStringLiteral("EPSON L3150 Series 打印机驱动 (Win10/11 64位)");
// What both stand-in driver sites list for any ordinary keyword (the second "Same" repeats the first).
const QStringList kSiteRows = {"Alpha", "Alpha Driver", "Beta", "Beta Driver", "Same"};

// findChild searches all descendants, so a name only has to be unique under parent. It returns
// null when nothing matches or the match is not a T.
template <typename T = QWidget> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Runs action on the next modal window of type T that opens (the code under test runs it in a nested loop). The
// action is the test's answer: a window it does not end fails the test.
template <typename T> void whenModal(std::function<void(T*)> action)
{
    // The timer has no parent. whenModal returns at once and the timer keeps polling inside the
    // nested loop the click starts, so it must outlive the caller's frame; it deletes itself once
    // it has found the window.
    auto* timer = new QTimer;
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // qobject_cast yields null for a modal of another type, so an unrelated modal that opens
        // first is ignored and polling goes on.
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        // Stopped before answering so the action runs only once, even if answerModal spins an
        // event loop in which the timer could fire again.
        timer->stop();
        timer->deleteLater();
        // std::bind turns the action into a call with no arguments. The failure text names the
        // class from its meta object, e.g. "the test's answer did not end the HelpDialog".
        TestSupport::answerModal(modal, std::bind(action, modal),
            QStringLiteral("the test's answer did not end the %1").arg(T::staticMetaObject.className()));
    });
    timer->start();
}

// Debug lines of the program, for the reports that it drops.
QMutex debugLock;
// Grows for the whole run and is never cleared. Tests take a debugMark to look only at lines
// logged after a point.
QStringList debugLines;
QtMessageHandler previousHandler = nullptr;

// Records every message whatever its type, then chains to the handler that was installed before so
// output still appears as usual.
void captureDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock sits in an inner scope so it is released before the previous handler runs.
        QMutexLocker locker(&debugLock);
        debugLines.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Matches a whole line exactly, not a substring, across everything logged since the run began.
bool debugSaid(const QString& text)
{
    QMutexLocker locker(&debugLock);
    return debugLines.contains(text);
}

// The count returned is the index the next logged line will get.
int debugMark()
{
    QMutexLocker locker(&debugLock);
    return debugLines.size();
}

bool debugSaidSince(int mark, const QString& text)
{
    QMutexLocker locker(&debugLock);
    return debugLines.indexOf(text, mark) >= 0;
}

// The page in a top-level window of its own, as in the main window.
struct Fixture
{
    // Owns the layout and the page through Qt parenting, so the page is destroyed along with the
    // fixture at the end of each test.
    QWidget window;
    ManualInstallWidget* page = nullptr;

    Fixture()
    {
        window.setWindowTitle(kWindowTitle);
        auto* layout = new QVBoxLayout(&window);
        // Zero margins let the page fill the window. namesFromOutsideShowAsText later scales the
        // 1000x560 size by the UI scale.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ManualInstallWidget;
        layout->addWidget(page);
        window.resize(1000, 560);
        // Shown at once because visibility checks, completer pop-ups and modal windows all need a
        // visible window.
        window.show();
    }
};

// Reads each row's name from its item widget in list order. An item without a DriverListItemWidget
// yields "<no row>", so the count still matches the list.
QStringList rowNames(ManualInstallWidget* page)
{
    QStringList names;
    auto* list = child<QListWidget>(page, "listWidget");
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<DriverListItemWidget*>(list->itemWidget(list->item(i)));
        names.append(row ? row->driverInfo().name : QStringLiteral("<no row>"));
    }
    return names;
}

// Returns the first row whose name matches exactly, or null. Tests use it both as a wait condition
// and as a click target.
DriverListItemWidget* rowNamed(ManualInstallWidget* page, const QString& name)
{
    auto* list = child<QListWidget>(page, "listWidget");
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<DriverListItemWidget*>(list->itemWidget(list->item(i)));
        if (row && row->driverInfo().name == name)
            return row;
    }
    return nullptr;
}

QStringList suggestionsOf(QLineEdit* edit)
{
    // Assumes the completer's model is a QStringListModel; for any other model qobject_cast yields
    // null.
    return qobject_cast<QStringListModel*>(edit->completer()->model())->stringList();
}

QString shownPage(ManualInstallWidget* page)
{
    // Gives the current stacked page's object name, such as "pageStart" or "pageResult".
    return child<QStackedWidget>(page, "stackedWidget")->currentWidget()->objectName();
}

// "result", "noResult", "searching" or "none": the panel the result page shows.
QString shownPanel(ManualInstallWidget* page)
{
    QStringList shown;
    // Each frame is checked on its own. When several are visible the names are joined, e.g.
    // "noResult+searching", so a test expecting one panel fails if two show. isHidden reflects the
    // frame's own state even while its window is hidden.
    if (!child<QFrame>(page, "frame_5")->isHidden())
        shown << "noResult";
    if (!child<QFrame>(page, "frame_6")->isHidden())
        shown << "searching";
    if (!child<QFrame>(page, "frame_8")->isHidden())
        shown << "result";
    return shown.isEmpty() ? QStringLiteral("none") : shown.join('+');
}

// A keyword service answer that suggests the given texts.
QJsonObject suggestionAnswer(const QStringList& suggestions)
{
    // Each suggestion is wrapped as {"key": text} and serialised compactly into the "keyword"
    // string, so the page has to parse JSON nested inside a JSON string. For example "A" becomes
    // {"keyword":"{\"key\":\"A\"}"}, inside an envelope with code 0.
    QJsonArray data;
    for (const QString& suggestion : suggestions) {
        const QJsonObject key {{QStringLiteral("key"), suggestion}};
        data.append(QJsonObject {{QStringLiteral("keyword"),
            QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact))}});
    }
    return QJsonObject {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("success")},
        {QStringLiteral("data"), data}};
}

// Each logged request holds its query under "params" and its form body under "form", as [name,
// value] pairs. Query pairs are searched first and the first match wins; a missing name gives a
// null QString.
QString paramOf(const QJsonObject& request, const QString& name)
{
    for (const QJsonValue& pair : request.value(QStringLiteral("params")).toArray()) {
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    }
    for (const QJsonValue& pair : request.value(QStringLiteral("form")).toArray()) {
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    }
    return QString();
}
} // namespace

// Each private slot is one test that Qt Test runs in declaration order, with init before and
// cleanup after each. Data functions feed the same test one row at a time.
class TestManualInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formAtStart();
    void suggestionsInOrder_data();
    void suggestionsInOrder();
    void suggestionReplies_data();
    void suggestionReplies();
    void knownSuggestionOrEmptyBoxSendsNothing();
    void brandChipsFilter_data();
    void brandChipsFilter();
    void quoteInKeyword();
    void searchWhileSearchingChangesNothing();
    void emptyKeywordLeadsBackToStart();
    void siteThatNeverAnswersEndsAsNoResult();
    void silentSearchEndsAndItsLateReportsAreDropped();
    void helpButtonShowsModelHelp();
    void rowChosenDownloadsAndInstalls();
    void closingPageClosesDownloadDialog();
    void namesFromOutsideShowAsText_data();
    void namesFromOutsideShowAsText();
    void manySuggestionsStayOnTheScreen();

private:
    // Requests that reached a service since this test began.
    QList<QJsonObject> requests(const QString& service, const QString& path);
    // The keyword parameter of each suggestion request in this test, in the order the requests
    // were made.
    QStringList keywordsAsked();
    // A null keyword lists every search. Results list all searches of the first site, then all of
    // the second, not interleaved by arrival.
    QStringList siteSearches(const QString& keyword);
    // Types into whichever search box the shown page has, then clicks its button.
    void searchFor(ManualInstallWidget* page, const QString& keyword);

    // Started once for the whole run and reset before each test.
    DownloadTestEnv m_env;
    // Watches message boxes for one test; it is recreated in init and deleted in cleanup.
    BoxWatcher* m_boxes = nullptr;
    // Size of the service request log when the test began, so requests() can skip earlier tests'
    // traffic.
    int m_logMark = 0;
};

void TestManualInstall::initTestCase()
{
    // Installed first so debug lines from the setup below are captured too.
    previousHandler = qInstallMessageHandler(captureDebug);
    // Scale 1 makes the fixed pixel geometries checked in formAtStart hold.
    QUIScale::m_scale = 1;
    registerMetaTypes(); // as start-up does: suggestions arrive as queued JSON values
    // A failure in initTestCase makes Qt Test skip every test, so there are no runs against
    // services that never started.
    QVERIFY(m_env.start(true));
    QHttpClient::Instance()->start(1);
    HttpRequestSender::setSoftId(QStringLiteral("tevrano_win"));
    // The page's download dialog ends with the post-install checks; nothing here must end the program.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestManualInstall::cleanupTestCase()
{
    QHttpClient::Instance()->close();
    m_env.stop();
}

void TestManualInstall::init()
{
    // A failure in init skips this test's body but lets the run go on.
    QVERIFY(m_env.reset());
    m_boxes = new BoxWatcher(this);
    // Taken after the reset, so nothing the reset itself sent counts as this test's traffic.
    m_logMark = m_env.services().requests().size();
}

void TestManualInstall::cleanup()
{
    // Deleted first so its box handler, which may refer to the finished test's locals, cannot fire
    // later.
    delete m_boxes;
    m_boxes = nullptr;
    // Held answers are let go and faults cleared, so a stalled response cannot answer into the
    // next test and no injected fault applies there.
    m_env.services().releaseStalls();
    m_env.services().clearFaults();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Post-install dialogs are top-level windows not owned by the fixture. deleteLater removes
        // them once the event loop next runs.
        if (qobject_cast<InstallFinshDialog*>(widget))
            widget->deleteLater();
    }
}

QList<QJsonObject> TestManualInstall::requests(const QString& service, const QString& path)
{
    QList<QJsonObject> found;
    // mid(m_logMark) drops entries logged before this test began. Each entry names the service and
    // path it reached.
    for (const QJsonObject& request : m_env.services().requests().mid(m_logMark)) {
        if (request.value(QStringLiteral("service")).toString() == service
            && request.value(QStringLiteral("path")).toString() == path)
            found.append(request);
    }
    return found;
}

QStringList TestManualInstall::keywordsAsked()
{
    QStringList asked;
    for (const QJsonObject& request : requests("driverapi", "/api/search-keyword"))
        asked << paramOf(request, "keyword");
    return asked;
}

// The keyword searches that reached the two sites ("drvsky:<k>", "dyjqd:<q>").
QStringList TestManualInstall::siteSearches(const QString& keyword)
{
    QStringList found;
    for (const QJsonObject& request : requests("drvsky", "/search")) {
        // A null keyword accepts every search, while an empty but non-null one only matches an
        // empty parameter.
        if (keyword.isNull() || paramOf(request, "k") == keyword)
            found << "drvsky:" + paramOf(request, "k");
    }
    for (const QJsonObject& request : requests("dyjqd", "/search")) {
        if (keyword.isNull() || paramOf(request, "q") == keyword)
            found << "dyjqd:" + paramOf(request, "q");
    }
    return found;
}

void TestManualInstall::searchFor(ManualInstallWidget* page, const QString& keyword)
{
    // On the start page the first box and button are used, on any other page the second pair. The
    // click runs the page's handler before returning.
    if (shownPage(page) == QLatin1String("pageStart")) {
        child<QLineEdit>(page, "lineEditSearch")->setText(keyword);
        QTest::mouseClick(child<QPushButton>(page, "btnSearch"), Qt::LeftButton);
    } else {
        child<QLineEdit>(page, "lineEditSearch_2")->setText(keyword);
        QTest::mouseClick(child<QPushButton>(page, "btnSearch_2"), Qt::LeftButton);
    }
}

void TestManualInstall::formAtStart()
{
    Fixture f;
    ManualInstallWidget* page = f.page;
    QCOMPARE(shownPage(page), QStringLiteral("pageStart"));
    QCOMPARE(shownPanel(page), QStringLiteral("none"));
    // No search has begun yet, so the start page shows no result panel.
    QVERIFY(!page->isSearching());
    QCOMPARE(child<QLineEdit>(page, "lineEditSearch")->placeholderText(),
        QStringLiteral("请输入打印机的品牌或型号，例如惠普M100S"));
    QCOMPARE(child<QLabel>(page, "label_3")->text(), QStringLiteral("正在搜索中，请稍候..."));
    // These sizes are in unscaled pixels and hold because initTestCase set the scale to 1.
    QCOMPARE(child<QLabel>(page, "labelBackground")->geometry(), QRect(120, 120, 280, 217));
    QCOMPARE(child<QLabel>(page, "label")->size(), QSize(213, 80));
    QCOMPARE(child<QPushButton>(page, "btnSearch")->minimumSize(), QSize(186, 46));
    const QStringList brands = {"惠普", "佳能", "爱普生", "三星", "联想"};
    for (int i = 0; i < brands.size(); ++i) {
        // The chips are named btnRecommand1 to btnRecommand5 and carry the brands in this order,
        // each tagged with the "recommand" type property.
        auto* chip = child<QPushButton>(page, qPrintable(QStringLiteral("btnRecommand%1").arg(i + 1)));
        QCOMPARE(chip->text(), brands.at(i));
        QCOMPARE(chip->property("type").toString(), QStringLiteral("recommand"));
    }
    // MatchContains makes a suggestion match wherever the typed text appears in it, not only at
    // its start.
    QCOMPARE(child<QLineEdit>(page, "lineEditSearch")->completer()->filterMode(), Qt::MatchContains);
    // saveShot returns the path it wrote, and an empty path means the screenshot failed.
    QVERIFY(!DownloadTestEnv::saveShot(&f.window, QStringLiteral("page-start")).isEmpty());
}

void TestManualInstall::suggestionsInOrder_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected");
    // Rows check that suggestions keep the service's order and that a quote in the keyword reaches
    // the service and comes back unchanged.
    QTest::newRow("model") << "L3150"
                           << QStringList {kSignedDriver, "EPSON L3150 Series 扫描仪驱动",
                                  "EPSON L3150 Series 打印机驱动 (未签名测试版)", "EPSON L3150 Series 打印机驱动 (旧版)"};
    QTest::newRow("brand") << "佳能"
                           << QStringList {"佳能", "佳能 Canon LBP2900 驱动", "佳能 Canon PIXMA G3800 驱动"};
    QTest::newRow("quote") << "2206\"N" << QStringList {"Canon iR 2206\"N\" 复印打印一体机"};
}

void TestManualInstall::suggestionsInOrder()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    Fixture f;
    auto* box = child<QLineEdit>(f.page, "lineEditSearch");
    box->setText(keyword);
    // The wait ends once the completer holds exactly the service's list in order.
    QTRY_COMPARE_WITH_TIMEOUT(suggestionsOf(box), expected, kSearchMs);
    // setText changes the text once, so exactly one suggestion request is expected.
    QCOMPARE(keywordsAsked(), QStringList {keyword});
    QCompleter* completer = box->completer();
    QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), TestSupport::waitMs());
    QCOMPARE(completer->completionPrefix(), keyword);
    QCOMPARE(completer->completionCount(), expected.size());
    // The pop-up is at least as wide as the box and 22 pixels tall per suggestion; four
    // suggestions give 88.
    QCOMPARE(completer->popup()->minimumWidth(), box->width());
    QCOMPARE(completer->popup()->minimumHeight(), 22 * expected.size());
    if (QTest::currentDataTag() == QLatin1String("model"))
        QVERIFY(!DownloadTestEnv::saveShot(completer->popup(), QStringLiteral("suggestions")).isEmpty());
    completer->popup()->hide();
}

void TestManualInstall::suggestionReplies_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QStringList>("expected");
    // The second entry's key decodes to B "x" with its quotes, testing that escaped quotes survive
    // both levels of JSON.
    const QByteArray two = R"([{"keyword":"{\"key\":\"A x\"}"},{"keyword":"{\"key\":\"B \\\"x\\\"\"}"}])";
    QTest::newRow("in order, quotes kept") << true << two << "x" << QStringList {"A x", "B \"x\""};
    // Every row expecting only "old" checks that the reply was ignored and the earlier suggestions
    // kept: an empty list, a failed request, a box emptied meanwhile and a top level that is not a
    // list.
    QTest::newRow("finds nothing") << true << QByteArray("[]") << "x" << QStringList {"old"};
    // An entry whose keyword is not JSON is skipped while the entries after it are still used.
    QTest::newRow("unparsable entry skipped")
        << true << QByteArray(R"([{"keyword":"not json"},{"keyword":"{\"key\":\"C x\"}"}])") << "x"
        << QStringList {"C x"};
    QTest::newRow("request failed") << false << two << "x" << QStringList {"old"};
    QTest::newRow("box emptied meanwhile") << true << two << "" << QStringList {"old"};
    QTest::newRow("not a list") << true << QByteArray(R"({"keyword":"{\"key\":\"A x\"}"})") << "x"
                                << QStringList {"old"};
}

void TestManualInstall::suggestionReplies()
{
    QFETCH(bool, ok);
    QFETCH(QByteArray, reply);
    QFETCH(QString, boxText);
    QFETCH(QStringList, expected);
    Fixture f;
    auto* box = child<QLineEdit>(f.page, "lineEditSearch");
    {
        // Set without asking the service, which would answer on its own.
        const QSignalBlocker blocker(box);
        box->setText(QStringLiteral("old"));
    }
    // Replies are fed to the page's handler directly, bypassing the network. The first call seeds
    // "old" so an ignored reply can be told from a cleared list.
    QValue value;
    QVERIFY(Json::Reader().parse(QByteArray(R"([{"keyword":"{\"key\":\"old\"}"}])"), value));
    f.page->onSearchResultReceived(true, value, QString());
    QCOMPARE(suggestionsOf(box), QStringList {"old"});
    {
        const QSignalBlocker blocker(box);
        // The text in the box when the reply arrives decides its fate; with an empty box the reply
        // is dropped.
        box->setText(boxText);
    }
    QVERIFY(Json::Reader().parse(reply, value));
    f.page->onSearchResultReceived(ok, value, QStringLiteral("stand-in failure"));
    QCOMPARE(suggestionsOf(box), expected);
}

void TestManualInstall::knownSuggestionOrEmptyBoxSendsNothing()
{
    Fixture f;
    auto* box = child<QLineEdit>(f.page, "lineEditSearch");
    box->setText(QStringLiteral("L3150"));
    // Waits for the four suggestions the service gives for this model before checking what
    // follows.
    QTRY_COMPARE_WITH_TIMEOUT(suggestionsOf(box).size(), 4, kSearchMs);
    // Picking a suggestion and emptying the box ask nothing; the next new text asks again.
    box->setText(suggestionsOf(box).at(1));
    box->clear();
    box->setText(QStringLiteral("XP-3100"));
    QTRY_VERIFY_WITH_TIMEOUT(keywordsAsked().contains(QStringLiteral("XP-3100")), kSearchMs);
    // The chosen suggestion and the cleared box added no requests, so only the two typed keywords
    // were asked.
    QCOMPARE(keywordsAsked(), (QStringList {"L3150", "XP-3100"}));
}

void TestManualInstall::brandChipsFilter_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QStringList>("serviceRows");
    QTest::newRow("惠普") << "btnRecommand1" << "惠普"
                        << QStringList {"HP LaserJet Pro M1136 MFP 全功能驱动 (Win10/11 64位)",
                               "HP LaserJet Pro M1136 MFP 基本驱动", "HP LaserJet Pro M1132 MFP 驱动",
                               "HP LaserJet P1108 驱动", "HP DeskJet 2130 驱动", "HP LaserJet P1007 驱动",
                               "HP LaserJet Pro M404n 驱动 (PCL-6)"};
    QTest::newRow("佳能") << "btnRecommand2" << "佳能" << QStringList {"Canon LBP2900 驱动", "Canon PIXMA G3800 驱动"};
    QTest::newRow("爱普生") << "btnRecommand3" << "爱普生"
                         << QStringList {kSignedDriver, "EPSON L3150 Series 扫描仪驱动", "Epson XP-3100 Series 驱动",
                                "EPSON L3150 Series 打印机驱动 (未签名测试版)", "EPSON L3150 Series 打印机驱动 (旧版)"};
    // These brands have no drivers at the service, so only the five rows from the sites are
    // expected.
    QTest::newRow("三星") << "btnRecommand4" << "三星" << QStringList();
    QTest::newRow("联想") << "btnRecommand5" << "联想" << QStringList();
}

void TestManualInstall::brandChipsFilter()
{
    QFETCH(QString, chip);
    QFETCH(QString, brand);
    QFETCH(QStringList, serviceRows);
    Fixture f;
    ManualInstallWidget* page = f.page;
    // The chip's click fills both boxes, switches to the result page and starts the search before
    // it returns.
    QTest::mouseClick(child<QPushButton>(page, qPrintable(chip)), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(page, "lineEditSearch")->text(), brand);
    QCOMPARE(child<QLineEdit>(page, "lineEditSearch_2")->text(), brand);
    QCOMPARE(shownPage(page), QStringLiteral("pageResult"));
    QCOMPARE(shownPanel(page), QStringLiteral("searching"));
    QVERIFY(page->isSearching());

    // The brand's drivers come first, in the service's order; both sites add theirs. An article about drivers
    // and a name listed before are left out.
    QTRY_VERIFY_WITH_TIMEOUT(siteSearches(brand).size() == 2 && rowNames(page).size() == serviceRows.size() + 5,
        kSearchMs);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching(), kSearchMs);
    const QStringList names = rowNames(page);
    QCOMPARE(names.mid(0, serviceRows.size()), serviceRows);
    // The two sites answer in no fixed order, so their rows are sorted before being compared.
    QStringList fromSites = names.mid(serviceRows.size());
    fromSites.sort();
    QCOMPARE(fromSites, kSiteRows);
    QCOMPARE(shownPanel(page), QStringLiteral("result"));
    for (const QString& name : names)
        QVERIFY2(!name.contains(QStringLiteral("教程")), qPrintable(name));

    // One driver query with the brand as its name, and one search on each site.
    const auto queries = requests("driverapi", "/api/Tevrano/query");
    QCOMPARE(queries.size(), 1);
    QCOMPARE(paramOf(queries.first(), "name"), brand);
    QCOMPARE(siteSearches(QString()), (QStringList {"drvsky:" + brand, "dyjqd:" + brand}));
    // A chip's text is searched, never sent for suggestions.
    QCOMPARE(keywordsAsked(), QStringList());
    if (brand == QStringLiteral("惠普"))
        QVERIFY(!DownloadTestEnv::saveShot(&f.window, QStringLiteral("page-results")).isEmpty());
}

void TestManualInstall::quoteInKeyword()
{
    const QString keyword = QStringLiteral("HP \"M1136\" 's");
    Fixture f;
    ManualInstallWidget* page = f.page;
    searchFor(page, keyword);
    // Two service rows plus the five rows the sites list.
    QTRY_VERIFY_WITH_TIMEOUT(siteSearches(keyword).size() == 2 && rowNames(page).size() == 2 + 5, kSearchMs);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching(), kSearchMs);
    QCOMPARE(rowNames(page).mid(0, 2),
        (QStringList {"HP LaserJet Pro M1136 MFP 全功能驱动 (Win10/11 64位)", "HP LaserJet Pro M1136 MFP 基本驱动"}));
    // The keyword reached the service and both sites exactly as typed.
    QCOMPARE(paramOf(requests("driverapi", "/api/Tevrano/query").first(), "name"), keyword);
    QCOMPARE(siteSearches(QString()), (QStringList {"drvsky:" + keyword, "dyjqd:" + keyword}));
    QVERIFY(keywordsAsked().contains(keyword));
}

void TestManualInstall::searchWhileSearchingChangesNothing()
{
    // The service holds its answer, so the search stays under way.
    QVERIFY(m_env.services().addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "stall"},
        {"after", 5}, {"times", 1}, {"seconds", TestServices::HeldSeconds}}));
    Fixture f;
    ManualInstallWidget* page = f.page;
    searchFor(page, QStringLiteral("P1108"));
    QVERIFY(page->isSearching());
    // A second search and a scan started while the first is under way must both be ignored.
    searchFor(page, QStringLiteral("M404"));
    f.page->onStartScan();
    QVERIFY(page->isSearching());
    // Nothing has ended yet, so no site is counted as having found nothing.
    QCOMPARE(page->noResults(), 0);
    QCOMPARE(shownPanel(page), QStringLiteral("searching"));
    QVERIFY(m_env.services().releaseStalls());
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching(), kSearchMs);
    const auto queries = requests("driverapi", "/api/Tevrano/query");
    // Only the first keyword was ever sent, showing the later requests started nothing.
    QCOMPARE(queries.size(), 1);
    QCOMPARE(paramOf(queries.first(), "name"), QStringLiteral("P1108"));
}

void TestManualInstall::emptyKeywordLeadsBackToStart()
{
    Fixture f;
    ManualInstallWidget* page = f.page;
    // Searching with an empty box shows a message box that BoxWatcher records and the page stays
    // on the start page.
    QTest::mouseClick(child<QPushButton>(page, "btnSearch"), Qt::LeftButton);
    QCOMPARE(m_boxes->texts(), QStringList {"输入不能为空！"});
    QCOMPARE(shownPage(page), QStringLiteral("pageStart"));
    QVERIFY(!page->isSearching());

    // From the result page: the list goes, the start page comes back and keeps its text. The second site holds
    // its answer, so the first site ends the search and the second answers only while the box runs its loop.
    QVERIFY(m_env.services().addFault({{"service", "dyjqd"}, {"path", "/search"}, {"kind", "hold"},
        {"seconds", TestServices::HeldSeconds}, {"times", 1}}));
    searchFor(page, QStringLiteral("L3150"));
    QTRY_VERIFY_WITH_TIMEOUT(
        siteSearches(QString()) == QStringList {"drvsky:L3150"} && !page->isSearching(), kSearchMs);
    QVERIFY(rowNames(page).contains(QStringLiteral("EPSON L3150 Series 打印驱动")));
    // Lines before this mark cannot count as proof that the late answer was dealt with.
    const int mark = debugMark();
    bool lateAnswerDealtWith = false;
    // This runs while the second empty-input box is open. The held answer is let go then, so it
    // arrives during the box's event loop.
    m_boxes->onBox([&](QWidget*, const BoxWatcher::Box&) {
        QVERIFY(m_env.services().releaseStalls());
        // Dealt with once its row is listed, or dropped, or its site's scanner has gone (it says "control destroy").
        QTRY_VERIFY_WITH_TIMEOUT(!rowNames(page).isEmpty()
                || debugSaidSince(mark, QStringLiteral("report of an earlier search dropped"))
                || debugSaidSince(mark, QStringLiteral("control destroy")),
            kSearchMs);
        lateAnswerDealtWith = true;
    });
    child<QLineEdit>(page, "lineEditSearch_2")->clear();
    QTest::mouseClick(child<QPushButton>(page, "btnSearch_2"), Qt::LeftButton);
    // Proves the box opened and the held answer was dealt with before the click returned.
    QVERIFY(lateAnswerDealtWith);
    QCOMPARE(m_boxes->texts(), (QStringList {"输入不能为空！", "输入不能为空！"}));
    QCOMPARE(shownPage(page), QStringLiteral("pageStart"));
    QCOMPARE(rowNames(page), QStringList());
    QCOMPARE(child<QLineEdit>(page, "lineEditSearch")->text(), QStringLiteral("L3150"));
    // Going back to the start page sent no further driver query.
    QCOMPARE(requests("driverapi", "/api/Tevrano/query").size(), 1);
}

void TestManualInstall::siteThatNeverAnswersEndsAsNoResult()
{
    // The limit is given in seconds, as the reset at the end shows, e.g. a 30000 ms wait bound
    // sets it back to 30.
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("webPageTimeout"), 2));
    // Every request to either site is held without end, so both sites can only end by the page's
    // time limit.
    for (const char* site : {"drvsky", "dyjqd"}) {
        QVERIFY(m_env.services().addFault({{"service", site}, {"path", "/"}, {"kind", "stall"}, {"after", -1},
            {"times", -1}, {"seconds", TestServices::HeldSeconds}}));
    }
    Fixture f;
    ManualInstallWidget* page = f.page;
    searchFor(page, QStringLiteral("nothing like it"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching(), kSearchMs);
    QCOMPARE(shownPanel(page), QStringLiteral("noResult"));
    // Both sites, having timed out, are counted once each.
    QCOMPARE(page->noResults(), 2);
    QVERIFY(!DownloadTestEnv::saveShot(&f.window, QStringLiteral("page-no-result")).isEmpty());
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000));
}

void TestManualInstall::silentSearchEndsAndItsLateReportsAreDropped()
{
    // The service never answers the first search within the page's limit.
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("manualSearchTimeout"), 2));
    QVERIFY(m_env.services().addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "stall"},
        {"after", -1}, {"times", 1}, {"seconds", TestServices::HeldSeconds}}));
    Fixture f;
    ManualInstallWidget* page = f.page;
    searchFor(page, QStringLiteral("M1136"));
    QVERIFY(page->isSearching());
    // The page's own limit ends the search, since the service never answers it.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching(), TestSupport::waitMs());
    QCOMPARE(shownPanel(page), QStringLiteral("noResult"));

    // A new search runs; then the first one's service answers (a failure, which would start its site searches).
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("manualSearchTimeout"), 0));
    searchFor(page, QStringLiteral("L3150"));
    QVERIFY(page->isSearching());
    QVERIFY(m_env.services().releaseStalls());
    // The first search's late failure is logged as dropped instead of starting site searches.
    QTRY_VERIFY_WITH_TIMEOUT(debugSaid(QStringLiteral("report of an earlier search dropped")), kSearchMs);
    QTRY_VERIFY_WITH_TIMEOUT(siteSearches(QStringLiteral("L3150")).size() == 2 && !page->isSearching(), kSearchMs);
    QTRY_VERIFY_WITH_TIMEOUT(rowNames(page).contains(QStringLiteral("EPSON L3150 Series 打印驱动")), kSearchMs);
    // The dropped report started no site searches for the earlier keyword.
    QCOMPARE(siteSearches(QStringLiteral("M1136")), QStringList());
    for (const QString& name : rowNames(page))
        QVERIFY2(name.contains(QStringLiteral("L3150")), qPrintable(name));
    QCOMPARE(shownPanel(page), QStringLiteral("result"));
}

void TestManualInstall::helpButtonShowsModelHelp()
{
    Fixture f;
    QPointer<HelpDialog> seen;
    // Armed before the click, since the click does not return until the help's modal run ends.
    whenModal<HelpDialog>([&seen](HelpDialog* help) {
        seen = help;
        QVERIFY(!DownloadTestEnv::saveShot(help, QStringLiteral("page-model-help")).isEmpty());
        child<QPushButton>(help, "btnClose")->click();
    });
    QTest::mouseClick(child<QPushButton>(f.page, "btnHelp"), Qt::LeftButton);
    // The help ran modally and was destroyed when it closed.
    QVERIFY(seen.isNull());
    QVERIFY(f.page->isVisible());
}

void TestManualInstall::rowChosenDownloadsAndInstalls()
{
    Fixture f;
    ManualInstallWidget* page = f.page;
    searchFor(page, QStringLiteral("L3150"));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page, kSignedDriver) && !page->isSearching(), kSearchMs);

    // The user starts the download, then the installation once the package is in.
    bool started = false;
    bool installing = false;
    QTimer user;
    user.setInterval(kPollMs);
    connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<DownloadDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (!started) {
            started = true;
            // From here the download and the install end the dialog's run, within a bound of their own.
            const auto startDownload = [dialog] {
                QVERIFY(!DownloadTestEnv::saveShot(dialog, QStringLiteral("page-download-dialog")).isEmpty());
                QTest::mouseClick(child<QPushButton>(dialog, "btnStartDownload"), Qt::LeftButton);
            };
            // answerModal waits for the dialog to end within kInstallMs. Polling continues
            // meanwhile and drives the install step below.
            TestSupport::answerModal(dialog, startDownload,
                QStringLiteral("the download and the install did not end the download dialog"), kInstallMs);
        } else if (!installing && child<QPushButton>(dialog, "btnStartInstall")->isVisible()) {
            installing = true;
            QVERIFY(!DownloadTestEnv::saveShot(dialog, QStringLiteral("page-download-dialog-downloaded")).isEmpty());
            QTest::mouseClick(child<QPushButton>(dialog, "btnStartInstall"), Qt::LeftButton);
        }
    });
    user.start();
    // Returns once the download dialog has hidden: after the install, when the post-install checks take over.
    QTest::mouseClick(child<QPushButton>(rowNamed(page, kSignedDriver), "btnDownload"), Qt::LeftButton);
    // The dialog ended only after the install was started, not by a failed download.
    QVERIFY(installing);

    QVERIFY(!m_env.journal(QStringLiteral("driver.install")).isEmpty());
    // The lambda is called anew on each try, so the wait sees windows that appear later.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<InstallFinshDialog*>(widget) && widget->isVisible())
                    return true;
            }
            return false;
        }(),
        TestSupport::waitMs());
    // The page's window comes forward; the page itself stays a plain child widget.
    const auto forward = m_env.journal(QStringLiteral("SetForegroundWindow"), {{"title", kWindowTitle}});
    // Exactly one SetForegroundWindow call was made, for the fixture window's title.
    QCOMPARE(forward.size(), 1);
    QVERIFY(!page->testAttribute(Qt::WA_NativeWindow));
    // The page never got a native window handle of its own.
    QCOMPARE(page->internalWinId(), WId(0));
}

void TestManualInstall::closingPageClosesDownloadDialog()
{
    Fixture f;
    ManualInstallWidget* page = f.page;
    searchFor(page, QStringLiteral("P1108"));
    QTRY_VERIFY_WITH_TIMEOUT(!rowNames(page).isEmpty() && !page->isSearching(), kSearchMs);
    // Closing the page from inside the dialog's run must end that run.
    whenModal<DownloadDialog>([page](DownloadDialog*) { page->close(); });
    QTest::mouseClick(child<QPushButton>(rowNamed(page, "HP LaserJet P1108 驱动"), "btnDownload"), Qt::LeftButton);
    // The dialog's modal run ended with the page's close.
    QVERIFY(!QApplication::activeModalWidget());
    // The download was cut short, so no install was recorded.
    QCOMPARE(m_env.journal(QStringLiteral("driver.install")).size(), 0);
}

void TestManualInstall::namesFromOutsideShowAsText_data()
{
    // Rows give a name, the one-line text expected for it and a UI scale.
    OutsideNames::addRowsAtScales();
}

void TestManualInstall::namesFromOutsideShowAsText()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    // The guard resets the scale even when a failed check returns early, so later tests see scale
    // 1.
    const auto restoreScale = qScopeGuard([] { QUIScale::m_scale = 1; });
    // The driver service lists a driver and suggests a keyword under the name.
    const QJsonObject driver {{QStringLiteral("name"), name},
        {QStringLiteral("download_url"),
            m_env.services().url(QStringLiteral("filehost")) + QStringLiteral("/drivers/HP_LaserJet_P1108.zip")}};
    // From here the driver query and the suggestion request answer with this name every time.
    QVERIFY(m_env.services().addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "json"},
        {"body", QJsonObject {{"code", 0}, {"msg", "success"}, {"data", QJsonArray {driver}}}}, {"times", -1}}));
    QVERIFY(m_env.services().addFault({{"service", "driverapi"}, {"path", "/api/search-keyword"}, {"kind", "json"},
        {"body", suggestionAnswer({name})}, {"times", -1}}));
    Fixture f;
    // A scale of 1.5, for instance, makes the window 1500x840.
    f.window.resize(qRound(1000 * scale), qRound(560 * scale));
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // Taken before any name is shown, so widthProblem can tell whether a long name widened the
    // window.
    const int formWidth = f.window.width();

    // The suggestion, on one line: what the box gets when the user picks it.
    auto* box = child<QLineEdit>(f.page, "lineEditSearch");
    // Any text fetches the injected suggestion; one character keeps the request small.
    box->setText(name.left(1));
    QTRY_COMPARE_WITH_TIMEOUT(suggestionsOf(box), QStringList {line}, kSearchMs);
    box->completer()->popup()->hide();

    // Any keyword works, since the service now always answers with the injected driver.
    searchFor(f.page, QStringLiteral("P1108"));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(f.page, name) && !f.page->isSearching(), kSearchMs);
    OutsideNames::settle();
    DownloadTestEnv::saveShot(&f.window, QStringLiteral("names-") + OutsideNames::shotTag());
    QString problem = OutsideNames::labelProblem(child<QLabel>(rowNamed(f.page, name), "labelDriverName"), name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = OutsideNames::widthProblem(&f.window, formWidth);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestManualInstall::manySuggestionsStayOnTheScreen()
{
    QStringList many;
    // Far more suggestions than a screen can show at 22 pixels each.
    for (int i = 1; i <= 400; ++i)
        many.append(QStringLiteral("HP LaserJet %1").arg(i));
    QVERIFY(m_env.services().addFault({{"service", "driverapi"}, {"path", "/api/search-keyword"}, {"kind", "json"},
        {"body", suggestionAnswer(many)}, {"times", -1}}));
    Fixture f;
    auto* box = child<QLineEdit>(f.page, "lineEditSearch");
    box->setText(QStringLiteral("HP"));
    QTRY_COMPARE_WITH_TIMEOUT(suggestionsOf(box).size(), 400, kSearchMs);
    QAbstractItemView* popup = box->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    // availableGeometry leaves out areas such as the taskbar, so the pop-up must fit in the usable
    // area.
    const QRect screen = box->screen()->availableGeometry();
    // The pop-up's own rectangle is mapped to global coordinates to be compared with the screen.
    const QRect shown(popup->mapToGlobal(QPoint()), popup->size());
    QVERIFY2(screen.contains(shown), qPrintable(QStringLiteral("pop-up at %1,%2 %3x%4 on a screen of %5x%6")
                                                    .arg(shown.x())
                                                    .arg(shown.y())
                                                    .arg(shown.width())
                                                    .arg(shown.height())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
    // The rest is reached by scrolling.
    QVERIFY(popup->verticalScrollBar()->maximum() > 0);
    popup->hide();
}

// Creates the QApplication and runs every private slot, with the moc output included below for the
// Q_OBJECT class.
QTEST_MAIN(TestManualInstall)
#include "tst_manualinstall.moc"
