/*
 * Tests the model help dialog, the install guide dialog and the single add-printer guide window
 * that ManualGuideDialog keeps, whose tabs show documentation pages in a web view. DownloadTestEnv
 * runs local services; initTestCase points the docsSite setting at its docs service, init resets
 * it and notes how long the request log is, and docsRequests counts only requests made after that
 * mark. Dialogs run with exec block in a nested event loop, so whenModal installs a polling timer
 * beforehand that answers the modal once it appears. cleanup resets the scale, releases the guide
 * and waits until no guide window remains, so each test builds a fresh one.
 */
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "DownloadTestEnv.h"
#include "ModalAnswer.h"
#include "PageMeasure.h"
#include "help/GuideDialog.h"
#include "help/GuidePage.h"
#include "help/HelpDialog.h"
#include "help/ManualGuideDialog.h"
#include "QUIScale.h"
#include "TestSupport.h"

namespace {
// Time allowed for a page, its article or its pictures to arrive.
const int kPageMs = TestSupport::waitMs();
// Poll interval for whenModal, short so the answer comes soon after the modal shows.
constexpr int kPollMs = 5;
// Titles the web view reports once each tab's article has loaded.
const QString kWin7Title = QStringLiteral("Windows 7 添加打印机教程");
const QString kWin10Title = QStringLiteral("Windows 10 添加打印机教程");
const QString kWin11Title = QStringLiteral("Windows 11 添加打印机教程");

// Searches descendants recursively by object name; null when none matches or the match is not a T.
template <typename T = QWidget> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Runs action on the next modal window that opens; the code under test runs it in a nested event loop. The action is
// the test's answer: a window it does not end fails the test.
void whenModal(std::function<void(QWidget*)> action, QWidget* notThis = nullptr)
{
    // Heap-allocated with no parent so it outlives this call; it keeps polling until it finds its
    // modal, then deletes itself through deleteLater.
    auto* timer = new QTimer;
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, [timer, action, notThis] {
        QWidget* modal = QApplication::activeModalWidget();
        // Skips ticks with no modal, with the excluded one, or with one not yet shown, so the
        // answer goes only to a visible new modal.
        if (!modal || modal == notThis || !modal->isVisible())
            return;
        // Stopped before answering so no later tick hands the action to another modal.
        timer->stop();
        timer->deleteLater();
        // The action receives the modal; the message names its class if the answer leaves it open.
        TestSupport::answerModal(modal, std::bind(action, modal),
            QStringLiteral("the test's answer did not end the %1").arg(modal->metaObject()->className()));
    });
    timer->start();
}

// Whether every picture of the page has loaded (and there are some).
bool picturesLoaded(QWebEnginePage* page)
{
    // Shared with the callback, which may come after a wait that gave up.
    auto answer = std::make_shared<QVariant>();
    // True only when the page has at least one image and every image is complete with a nonzero
    // natural width, which a broken picture lacks.
    page->runJavaScript(QStringLiteral("(function(){var i=Array.from(document.images);"
                                       "return i.length>0&&i.every(function(x){return x.complete&&x.naturalWidth>0;});})()"),
        [answer](const QVariant& value) { *answer = value.isValid() ? value : QVariant(false); });
    // Gives false if no answer arrives within the wait.
    return QTest::qWaitFor([answer] { return answer->isValid(); }, TestSupport::waitMs()) && answer->toBool();
}

// Counts existing guide windows, hidden ones included, since topLevelWidgets lists hidden windows
// too.
int guideWindows()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<ManualGuideDialog*>(widget))
            ++count;
    }
    return count;
}
} // namespace

// Each test builds its dialogs anew; only the guide window is shared, through ManualGuideDialog's
// static accessors.
class TestHelpDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void helpDialogForm();
    void helpDialogCloses_data();
    void helpDialogCloses();
    void guideDialogForm();
    void guideDialogResults_data();
    void guideDialogResults();
    void guideLinksOpenTheMakersPages_data();
    void guideLinksOpenTheMakersPages();
    void modelHelpRunsOverTheGuide();
    void addPrinterRunsTheWizardThenOneGuide();
    void guideOpenedTwiceIsOneWindow();
    void guideTabsLoadOnceEach();
    void guideSitsTopRightAtEveryShow_data();
    void guideSitsTopRightAtEveryShow();
    void releasedGuideIsBuiltAgain();
    void guideTabAddresses_data();
    void guideTabAddresses();
    void guidePagesRefuseOtherSchemes_data();
    void guidePagesRefuseOtherSchemes();
    void guidePagesGrowWithTheInterfaceScale_data();
    void guidePagesGrowWithTheInterfaceScale();

private:
    // Requests for a path of the documentation site since this test began.
    int docsRequests(const QString& path);

    // Local services with a request log, a config store and a journal of actions such as opened
    // addresses and started programs.
    DownloadTestEnv m_env;
    // Size of the request log when the current test began.
    int m_logMark = 0;
};

void TestHelpDialogs::initTestCase()
{
    // Tests that compare sizes in unscaled pixels need scale 1 from the start.
    QUIScale::m_scale = 1;
    QVERIFY(m_env.start(true));
    // Guide pages are then fetched from the local docs service.
    QVERIFY(m_env.services().setConfigValue(
        QStringLiteral("docsSite"), m_env.services().url(QStringLiteral("docs"))));
}

void TestHelpDialogs::cleanupTestCase()
{
    // Release, then flush deferred deletions, so the guide and its web pages are gone before the
    // services stop.
    ManualGuideDialog::releaseGuide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.stop();
}

void TestHelpDialogs::init()
{
    QVERIFY(m_env.reset());
    // Taken after the reset, so docsRequests ignores requests of earlier tests.
    m_logMark = m_env.services().requests().size();
}

int TestHelpDialogs::docsRequests(const QString& path)
{
    int count = 0;
    // mid skips entries logged before m_logMark; each entry names the service and the path
    // requested.
    for (const QJsonObject& request : m_env.services().requests().mid(m_logMark)) {
        if (request.value(QStringLiteral("service")).toString() == QLatin1String("docs")
            && request.value(QStringLiteral("path")).toString() == path)
            ++count;
    }
    return count;
}

void TestHelpDialogs::cleanup()
{
    // Tests change the scale; resetting it keeps the next guide at normal size.
    QUIScale::m_scale = 1;
    ManualGuideDialog::releaseGuide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The release may finish only after events run, so the count is retried until it is zero or
    // the wait ends.
    QTRY_COMPARE_WITH_TIMEOUT(guideWindows(), 0, TestSupport::waitMs());
}

void TestHelpDialogs::helpDialogForm()
{
    HelpDialog dialog;
    QCOMPARE(dialog.size(), QSize(340, 325));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(child<QLabel>(&dialog, "label")->text(), QStringLiteral("如何查看打印机型号"));
    // The label text carries no-break spaces after punctuation, so the expected string builds them
    // from U+00A0.
    const QString nbsp(QChar(0x00A0));
    QCOMPARE(child<QLabel>(&dialog, "label_3")->text(),
        QStringLiteral("打印机前面或背面通常有产品标签, 请仔细查看.") + nbsp
            + QStringLiteral(" 型号格式通常为品牌+型号, 如: 惠普M1005,") + nbsp + QStringLiteral(" 佳能 G3800") + nbsp);
    QCOMPARE(child<QPushButton>(&dialog, "btnClose")->geometry(), QRect(286, 8, 30, 24));
    QCOMPARE(child<QLabel>(&dialog, "label_2")->minimumHeight(), 157);
    // The example picture is drawn through the style sheet, not set on a label.
    QVERIFY(dialog.styleSheet().contains(QStringLiteral(":/Images/example.png")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestSupport::waitMs()));
    // Screenshot saved for inspection; an empty path means saving failed.
    QVERIFY(!DownloadTestEnv::saveShot(&dialog, QStringLiteral("help-dialog")).isEmpty());
}

void TestHelpDialogs::helpDialogCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("close button") << "button" << int(QDialog::Rejected);
    QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("return") << "return" << int(QDialog::Accepted);
}

void TestHelpDialogs::helpDialogCloses()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    HelpDialog dialog;
    // Installed before exec, whose nested loop runs the timer; Escape and the close button reject,
    // Return accepts.
    whenModal([how](QWidget* modal) {
        if (how == QLatin1String("button"))
            child<QPushButton>(modal, "btnClose")->click();
        else
            QTest::keyClick(modal, how == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
    });
    QCOMPARE(dialog.exec(), result);
    // Ending the dialog also hides it.
    QVERIFY(!dialog.isVisible());
}

void TestHelpDialogs::guideDialogForm()
{
    GuideDialog dialog;
    QCOMPARE(dialog.size(), QSize(723, 804));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("安装教程"));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    // Qt::Tool spans several flag bits, so the masked flags must equal it rather than merely
    // overlap it.
    QVERIFY((dialog.windowFlags() & Qt::Tool) == Qt::Tool);
    QCOMPARE(dialog.pos(), QPoint(0, 0));
    QCOMPARE(child<QWidget>(&dialog, "frameImage")->maximumSize(), QSize(601, 321));
    QCOMPARE(child<QPushButton>(&dialog, "btnChatWithUs2")->geometry(), QRect(2, 260, 160, 38));
    QCOMPARE(child<QPushButton>(&dialog, "btnTandrel")->text(), QStringLiteral("一键添加打印机"));
    QVERIFY(!child<QPushButton>(&dialog, "btnOpenDir")->icon().isNull());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestSupport::waitMs()));
    QVERIFY(!DownloadTestEnv::saveShot(&dialog, QStringLiteral("guide-dialog")).isEmpty());
}

void TestHelpDialogs::guideDialogResults_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("search again") << "btnResearch" << int(QDialog::Accepted);
    QTest::newRow("close") << "btnClose" << int(QDialog::Rejected);
}

void TestHelpDialogs::guideDialogResults()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    GuideDialog dialog;
    // btnResearch ends the dialog with Accepted, btnClose with Rejected.
    whenModal([button](QWidget* modal) { child<QPushButton>(modal, qPrintable(button))->click(); });
    QCOMPARE(dialog.exec(), result);
}

void TestHelpDialogs::guideLinksOpenTheMakersPages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::newRow("troubleshooting") << "btnGetGuide" << "tutorial";
    QTest::newRow("customer service") << "btnChatWithUs1" << "chatwithus";
    QTest::newRow("customer service on the picture") << "btnChatWithUs2" << "chatwithus";
}

void TestHelpDialogs::guideLinksOpenTheMakersPages()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    GuideDialog dialog;
    dialog.show();
    // Each click records one journal entry holding the key of the address to open.
    child<QPushButton>(&dialog, qPrintable(button))->click();
    const auto opened = m_env.journal(QStringLiteral("halvorn.openUrl"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(QStringLiteral("key")).toString(), key);
    // Opening a link leaves the guide dialog open.
    QVERIFY(dialog.isVisible());
}

void TestHelpDialogs::modelHelpRunsOverTheGuide()
{
    GuideDialog dialog;
    dialog.show();
    // The QPointer becomes null when the help dialog is destroyed.
    QPointer<QWidget> seen;
    whenModal([&seen](QWidget* modal) {
        seen = modal;
        QVERIFY(qobject_cast<HelpDialog*>(modal));
        child<QPushButton>(modal, "btnClose")->click();
    });
    // Blocks until the help dialog ends, which happens when the whenModal answer clicks its close
    // button.
    child<QPushButton>(&dialog, "btnGetModel")->click();
    // The model help ran modally and is gone; the guide stays open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions were flushed just above, so a dialog freed with deleteLater is already
    // gone here.
    QVERIFY(seen.isNull());
    QVERIFY(dialog.isVisible());
}

void TestHelpDialogs::addPrinterRunsTheWizardThenOneGuide()
{
    GuideDialog dialog;
    dialog.show();
    auto* button = child<QPushButton>(&dialog, "btnTandrel");
    button->click();
    // The first click shows the guide window.
    QVERIFY(ManualGuideDialog::guide());
    QVERIFY(ManualGuideDialog::guide()->isVisible());
    button->click();
    // A second click reuses the existing guide window instead of opening another.
    QCOMPARE(guideWindows(), 1);
    const auto wizard = m_env.journal(QStringLiteral("program.start"), {{QStringLiteral("program"), "printui"}});
    // Each click starts the printui wizard, so two clicks give two starts though only one guide
    // exists.
    QCOMPARE(wizard.size(), 2);
    QVERIFY(dialog.isVisible());
}

void TestHelpDialogs::guideOpenedTwiceIsOneWindow()
{
    ManualGuideDialog::showGuide();
    ManualGuideDialog* first = ManualGuideDialog::guide();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    // Closing only hides the guide; the object stays alive for reuse.
    first->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    QVERIFY(!first->isVisible());
    ManualGuideDialog::showGuide();
    // guide() still returns the same window, shown again rather than rebuilt.
    QCOMPARE(ManualGuideDialog::guide(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(guideWindows(), 1);
}

void TestHelpDialogs::guideTabsLoadOnceEach()
{
    ManualGuideDialog::showGuide();
    ManualGuideDialog* guide = ManualGuideDialog::guide();
    QWebEngineView* view = guide->webView();
    // Only the Windows 7 page exists at first, and it loads its article with its pictures.
    QVERIFY(guide->page(ManualGuideDialog::Win7));
    QVERIFY(!guide->page(ManualGuideDialog::Win10));
    QVERIFY(!guide->page(ManualGuideDialog::Win11));
    QVERIFY(child<QPushButton>(guide, "btnWin7")->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), kWin7Title, kPageMs);
    // The Win7 article's picture is fetched from the docs service exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(docsRequests("/web/images/3511-4.svg"), 1, kPageMs);
    QTRY_VERIFY_WITH_TIMEOUT(picturesLoaded(view->page()), kPageMs);
    QVERIFY(!DownloadTestEnv::saveShot(guide, QStringLiteral("add-printer-guide-win7")).isEmpty());

    QTest::mouseClick(child<QPushButton>(guide, "btnWin10"), Qt::LeftButton);
    QVERIFY(child<QPushButton>(guide, "btnWin10")->isChecked());
    QVERIFY(!child<QPushButton>(guide, "btnWin7")->isChecked());
    // The view switches to the tab's own page object, created on the tab's first click.
    QCOMPARE(view->page(), guide->page(ManualGuideDialog::Win10));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), kWin10Title, kPageMs);
    QTest::mouseClick(child<QPushButton>(guide, "btnWin7"), Qt::LeftButton);
    // No wait here: returning to a loaded tab shows its page at once, without reloading.
    QCOMPARE(view->title(), kWin7Title);
    QTest::mouseClick(child<QPushButton>(guide, "btnWin10"), Qt::LeftButton);
    QCOMPARE(view->title(), kWin10Title);
    QTest::mouseClick(child<QPushButton>(guide, "btnWin11"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), kWin11Title, kPageMs);
    QTRY_COMPARE_WITH_TIMEOUT(docsRequests("/web/images/3512-1.svg"), 1, kPageMs);
    QTRY_VERIFY_WITH_TIMEOUT(picturesLoaded(view->page()), kPageMs);
    QVERIFY(!DownloadTestEnv::saveShot(guide, QStringLiteral("add-printer-guide-win11")).isEmpty());

    // Each article was fetched once, over https.
    QCOMPARE(docsRequests("/web/api/page/653/3511"), 1);
    QCOMPARE(docsRequests("/web/api/page/654/3510"), 1);
    QCOMPARE(docsRequests("/web/api/page/655/3512"), 1);
    QCOMPARE(guide->page(ManualGuideDialog::Win10)->url().scheme(), QStringLiteral("https"));
}

void TestHelpDialogs::guideSitsTopRightAtEveryShow_data()
{
    // The test's screen is 800 pixels wide: the guide fits on it at half the scale only.
    QTest::addColumn<double>("scale");
    // At 0.5 the guide is 408 × 298; at 1 it is 816 × 596, wider than the 800-pixel screen.
    QTest::newRow("narrower than the screen") << 0.5;
    QTest::newRow("wider than the screen") << 1.0;
    QTest::newRow("wider than the screen at scale 2") << 2.0;
}

void TestHelpDialogs::guideSitsTopRightAtEveryShow()
{
    QFETCH(double, scale);
    // The scale is read when the guide is built; setting it back to 1 right after shows the size
    // stays as built.
    QUIScale::m_scale = float(scale);
    ManualGuideDialog::showGuide();
    QUIScale::m_scale = 1;
    ManualGuideDialog* guide = ManualGuideDialog::guide();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(guide->size(), QSize(qRound(816 * scale), qRound(596 * scale)));
    // Its right edge at the screen's, unless that would put its top-left corner and title bar off the screen.
    const QPoint topRight(qMax(screen.left(), screen.right() + 1 - guide->width()), screen.top());
    QCOMPARE(guide->pos(), topRight);
    // Moved and hidden, then shown again: the position is set anew on each show, not only when the
    // guide is built.
    guide->move(10, 200);
    guide->close();
    ManualGuideDialog::showGuide();
    QCOMPARE(guide->pos(), topRight);
}

void TestHelpDialogs::releasedGuideIsBuiltAgain()
{
    ManualGuideDialog::releaseGuide(); // nothing to release: nothing happens
    QVERIFY(!ManualGuideDialog::guide());
    ManualGuideDialog::showGuide();
    QPointer<ManualGuideDialog> first = ManualGuideDialog::guide();
    QTest::mouseClick(child<QPushButton>(first, "btnWin11"), Qt::LeftButton);
    // Releasing with the Win11 tab chosen lets the rebuilt guide show that no tab state carries
    // over.
    ManualGuideDialog::releaseGuide();
    // guide() is null at once, while the window itself goes at the next deferred deletion.
    QVERIFY(!ManualGuideDialog::guide());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    ManualGuideDialog::showGuide();
    ManualGuideDialog* second = ManualGuideDialog::guide();
    QVERIFY(second);
    // The rebuilt guide starts on Win7 with no Win11 page made.
    QVERIFY(child<QPushButton>(second, "btnWin7")->isChecked());
    QVERIFY(!second->page(ManualGuideDialog::Win11));
}

void TestHelpDialogs::guideTabAddresses_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("win10");
    // The Win10 address is the site plus /web/#/654/3510; a trailing slash on the site is not
    // doubled.
    QTest::newRow("https") << "https://127.0.0.41:8443" << "https://127.0.0.41:8443/web/#/654/3510";
    QTest::newRow("trailing slash") << "https://docs.test/" << "https://docs.test/web/#/654/3510";
    QTest::newRow("http") << "http://docs.test" << "http://docs.test/web/#/654/3510";
    // Sites that are not http or https, have no host, or are empty give an empty address.
    QTest::newRow("local file") << "file:///etc" << "";
    QTest::newRow("script") << "javascript:alert(1)//" << "";
    QTest::newRow("no host") << "https://" << "";
    QTest::newRow("unset") << "" << "";
}

void TestHelpDialogs::guideTabAddresses()
{
    QFETCH(QString, site);
    QFETCH(QString, win10);
    const QString served = m_env.services().url(QStringLiteral("docs"));
    // Changed for this row only; the served docs address is set back at the end.
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("docsSite"), site));
    const QUrl url = ManualGuideDialog::tabUrl(ManualGuideDialog::Win10);
    if (!win10.isEmpty()) {
        QCOMPARE(url.toString(), win10);
    } else {
        QVERIFY(url.isEmpty());
        // Nothing loads in the guide then.
        ManualGuideDialog::showGuide();
        // The Win7 page exists but has no URL, since the guide loads nothing for an empty address.
        QCOMPARE(ManualGuideDialog::guide()->page(ManualGuideDialog::Win7)->url(), QUrl());
    }
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("docsSite"), served));
}

void TestHelpDialogs::guidePagesRefuseOtherSchemes_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << QUrl("https://127.0.0.41:8443/web/#/653/3511") << true;
    QTest::newRow("http") << QUrl("http://127.0.0.41/web/") << true;
    QTest::newRow("local file") << QUrl::fromLocalFile("/etc/hostname") << false;
    QTest::newRow("script") << QUrl("javascript:alert(1)") << false;
    QTest::newRow("data") << QUrl("data:text/html,<b>x</b>") << false;
    QTest::newRow("ftp") << QUrl("ftp://127.0.0.41/x") << false;
}

void TestHelpDialogs::guidePagesRefuseOtherSchemes()
{
    // Whatever leads a guide page elsewhere (a link, a script, a redirect) passes this check.
    struct Probe : GuidePage
    {
        using GuidePage::acceptNavigationRequest;
    };
    QFETCH(QUrl, url);
    QFETCH(bool, accepted);
    // Probe only re-exposes the protected check so it can be called directly, with no view around
    // it.
    Probe page;
    // Link clicks and redirects in the main frame get the same answer: http and https accepted,
    // file, javascript, data and ftp refused.
    QCOMPARE(page.acceptNavigationRequest(url, QWebEnginePage::NavigationTypeLinkClicked, true), accepted);
    QCOMPARE(page.acceptNavigationRequest(url, QWebEnginePage::NavigationTypeRedirect, true), accepted);
}

void TestHelpDialogs::guidePagesGrowWithTheInterfaceScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

void TestHelpDialogs::guidePagesGrowWithTheInterfaceScale()
{
    QFETCH(double, scale);
    // Set before showGuide so the guide is built at this scale; cleanup sets it back.
    QUIScale::m_scale = float(scale);
    ManualGuideDialog::showGuide();
    ManualGuideDialog* guide = ManualGuideDialog::guide();
    QWebEngineView* view = guide->webView();
    // The first tab's page, and the page a later tab makes.
    QString fault;
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), kWin7Title, kPageMs);
    // PageMeasure checks the page is drawn at the scale and writes a reason into fault when it is
    // not.
    QVERIFY2(PageMeasure::drawnAt(scale, view, &fault), qPrintable(fault));
    // The Win10 page is made only now, so this checks that a page made after the guide was built
    // also gets the scale.
    QTest::mouseClick(child<QPushButton>(guide, "btnWin10"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), kWin10Title, kPageMs);
    QVERIFY2(PageMeasure::drawnAt(scale, view, &fault), qPrintable(fault));
}

// QTEST_MAIN makes the QApplication that the dialogs and web views need and runs this class's
// slots.
QTEST_MAIN(TestHelpDialogs)
#include "tst_helpdialogs.moc"
