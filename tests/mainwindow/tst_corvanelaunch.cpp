// The launch of the companion program from the main window, against a stand-in companion beside the test
// that writes its show marker whole, split over two writes, never, or ends at once.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimer>

#include <memory>

#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "widgets/SimpleDialog.h"

using namespace MainWindowTest;

namespace {
const int kWaitMs = TestSupport::waitMs();
// The window gives up on a companion that shows nothing after 101 polls. A test that waits for the marker polls
// slowly enough that only a hang runs out of polls; one that waits for the give-up polls quickly (its child never
// writes the marker, so nothing but the poll count decides).
const int kMarkerPollMs = kWaitMs / 100;
constexpr int kGiveUpPollMs = 20;

struct Start
{
    qint64 pid = 0;
    QString folder;
    QStringList arguments;
};

// A process that exists and is not a zombie waiting to be reaped.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

QList<SimpleDialog*> boxes(QWidget* window)
{
    return window->findChildren<SimpleDialog*>();
}

// The processes this test process started and that have not ended: the companions its windows started.
int runningChildren()
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and brackets, the fields after it do not.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z")
            ++count;
    }
    return count;
}

// A clock that starts at the first poll of the companion wait that a click began: the first time the window's
// poll timer fires with more children running than before the click. The window starts the child and its polls in
// one go, so the first poll that sees the child is the first poll of the new wait. Call it after the click, with
// the children counted before it.
std::shared_ptr<QElapsedTimer> clockFromFirstPoll(QWidget* window, int pollMs, int childrenBefore)
{
    auto clock = std::make_shared<QElapsedTimer>();
    for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::connect(timer, &QTimer::timeout, window, [=] {
            if (!clock->isValid() && timer->interval() == pollMs && runningChildren() > childrenBefore)
                clock->start();
        });
    }
    return clock;
}

bool pollTimerRuns(QWidget* window, int pollMs)
{
    for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == pollMs && timer->isActive())
            return true;
    }
    return false;
}
} // namespace

class TestCorvaneLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void markerTakesBoxAway_data();
    void markerTakesBoxAway();
    void childThatEndsTakesBoxAway();
    void childThatCannotStartTakesBoxAway();
    void silentChildTimesOutOnce();
    void secondClickRestartsTheWaitAndBothChildrenEnd();
    // Last: it quits the application's event loops.
    void quitFromTrayEndsEveryChild();

private:
    std::unique_ptr<MainWidget> makeWindow(int pollMs = kMarkerPollMs);
    QList<Start> starts() const;
    void click(MainWidget* window);

    QTemporaryDir m_home;
    std::unique_ptr<TestMachine> m_machine;
    // One for the whole run: the pool's workers may log at any time, so it outlives them.
    std::unique_ptr<LogCapture> m_log;
    QString m_record;
    QString m_companion;
};

void TestCorvaneLaunch::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_log = std::make_unique<LogCapture>();
    initProgram(m_home);
    QApplication::setQuitOnLastWindowClosed(false);
    m_record = m_home.filePath(QStringLiteral("starts.txt"));
    qputenv("FAKE_VISTREL_RECORD", QFile::encodeName(m_record));
    m_companion = QCoreApplication::applicationDirPath() + QStringLiteral("/Vistrel.exe");
    QVERIFY2(QFileInfo(m_companion).isExecutable(), qPrintable(m_companion));
}

void TestCorvaneLaunch::init()
{
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    QFile::remove(m_record);
}

void TestCorvaneLaunch::cleanup()
{
    QFile(m_companion)
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    m_machine.reset();
}

void TestCorvaneLaunch::cleanupTestCase()
{
    ThreadPool::instance()->stop();
    m_log.reset();
}

std::unique_ptr<MainWidget> TestCorvaneLaunch::makeWindow(int pollMs)
{
    auto window = std::make_unique<MainWidget>();
    window->setCorvanePollInterval(pollMs);
    window->show();
    return window;
}

QList<Start> TestCorvaneLaunch::starts() const
{
    QList<Start> result;
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QLatin1Char('\t'));
        Start start;
        start.pid = fields.takeFirst().toLongLong();
        start.folder = fields.takeFirst();
        start.arguments = fields;
        result.append(start);
    }
    return result;
}

void TestCorvaneLaunch::click(MainWidget* window)
{
    QTest::mouseClick(child<QPushButton>(window, "btn_corvane"), Qt::LeftButton);
}

void TestCorvaneLaunch::markerTakesBoxAway_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("runsOn");
    QTest::newRow("marker among other output") << QByteArray("marker") << true;
    QTest::newRow("marker split over two writes") << QByteArray("split") << true;
    QTest::newRow("marker, then the child ends") << QByteArray("markerexit") << false;
}

void TestCorvaneLaunch::markerTakesBoxAway()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, runsOn);
    qputenv("FAKE_VISTREL_MODE", mode);
    LogCapture& log = *m_log;
    log.clear();
    auto window = makeWindow();
    auto* stack = child<QStackedWidget>(window.get(), "stackedWidget");
    QWidget* page = stack->currentWidget();

    click(window.get());
    // The box shows at once, inside the window and centred in it.
    QCOMPARE(boxes(window.get()).size(), 1);
    SimpleDialog* box = boxes(window.get()).first();
    QVERIFY(box->isVisible());
    QVERIFY(!box->isWindow());
    QCOMPARE(box->pos(), QPoint((window->width() - box->width()) / 2, (window->height() - box->height()) / 2));
    QVERIFY(starts().isEmpty()); // the child comes a moment later

    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, kWaitMs);
    const Start start = starts().first();
    QCOMPARE(start.arguments, QStringList {InitManager::instance()->softId()});
    QCOMPARE(start.folder, QDir::currentPath());

    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);
    QVERIFY(!pollTimerRuns(window.get(), kMarkerPollMs));
    QCOMPARE(log.messages(Zorvik::logger::Info).filter(QStringLiteral("loading dialog hide")).size(), 1);
    QCOMPARE(log.messages(Zorvik::logger::Error), QStringList());
    QCOMPARE(stack->currentWidget(), page);

    // A child that ends after its marker may still be on its way out when the box goes.
    QTRY_COMPARE_WITH_TIMEOUT(alive(start.pid), runsOn, kWaitMs);
    window.reset();
    QVERIFY(!alive(start.pid));
}

void TestCorvaneLaunch::childThatEndsTakesBoxAway()
{
    qputenv("FAKE_VISTREL_MODE", "exit");
    LogCapture& log = *m_log;
    log.clear();
    auto window = makeWindow();
    click(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);
    QCOMPARE(starts().size(), 1);
    QVERIFY(!pollTimerRuns(window.get(), kMarkerPollMs));
    QCOMPARE(log.messages(Zorvik::logger::Error),
        QStringList {QStringLiteral("corvane ended before its window showed, exit code 0")});

    // A later click shows the box again and starts another child.
    click(window.get());
    QCOMPARE(boxes(window.get()).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);
}

void TestCorvaneLaunch::childThatCannotStartTakesBoxAway()
{
    QVERIFY(QFile(m_companion).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    LogCapture& log = *m_log;
    log.clear();
    auto window = makeWindow();
    click(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);
    QVERIFY(starts().isEmpty());
    const QStringList errors = log.messages(Zorvik::logger::Error);
    QCOMPARE(errors.size(), 2);
    QVERIFY(!errors.first().isEmpty()); // the system's reason
    QCOMPARE(errors.last(), QStringLiteral("corvane did not start"));
}

void TestCorvaneLaunch::silentChildTimesOutOnce()
{
    qputenv("FAKE_VISTREL_MODE", "silent");
    LogCapture& log = *m_log;
    log.clear();
    auto window = makeWindow(kGiveUpPollMs);
    const int childrenBefore = runningChildren();
    click(window.get());
    const auto sinceFirstPoll = clockFromFirstPoll(window.get(), kGiveUpPollMs, childrenBefore);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, kWaitMs);
    const qint64 pid = starts().first().pid;

    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);
    // The wait ends at the 102nd poll, 101 periods after the first (coarse timers may fire a little early).
    QVERIFY2(sinceFirstPoll->isValid(), "the box went before the wait's first poll");
    QVERIFY2(sinceFirstPoll->elapsed() >= 101 * kGiveUpPollMs * 9 / 10,
        qPrintable(QStringLiteral("the box went %1 ms after the first poll").arg(sinceFirstPoll->elapsed())));
    QVERIFY(!pollTimerRuns(window.get(), kGiveUpPollMs));
    QCOMPARE(log.messages(Zorvik::logger::Error), QStringList {QStringLiteral("corvane start time out")});
    // The child itself is left running, until the window goes.
    QVERIFY(alive(pid));
    window.reset();
    QVERIFY(!alive(pid));
}

void TestCorvaneLaunch::secondClickRestartsTheWaitAndBothChildrenEnd()
{
    qputenv("FAKE_VISTREL_MODE", "silent");
    LogCapture& log = *m_log;
    log.clear();
    auto window = makeWindow(kGiveUpPollMs);
    click(window.get());
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, kWaitMs);
    const int childrenBefore = runningChildren();
    click(window.get());
    const auto sinceFirstPoll = clockFromFirstPoll(window.get(), kGiveUpPollMs, childrenBefore);
    QCOMPARE(boxes(window.get()).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, kWaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);
    // The second child's wait counts its polls afresh.
    QVERIFY2(sinceFirstPoll->isValid(), "the box went before the second wait's first poll");
    QVERIFY2(sinceFirstPoll->elapsed() >= 101 * kGiveUpPollMs * 9 / 10,
        qPrintable(
            QStringLiteral("the box went %1 ms after the second wait's first poll").arg(sinceFirstPoll->elapsed())));
    QCOMPARE(log.messages(Zorvik::logger::Error), QStringList {QStringLiteral("corvane start time out")});

    const QList<Start> children = starts();
    QVERIFY(alive(children.at(0).pid));
    QVERIFY(alive(children.at(1).pid));
    window.reset();
    QVERIFY(!alive(children.at(0).pid));
    QVERIFY(!alive(children.at(1).pid));
}

void TestCorvaneLaunch::quitFromTrayEndsEveryChild()
{
    qputenv("FAKE_VISTREL_MODE", "marker");
    auto window = makeWindow();
    click(window.get());
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, kWaitMs);
    click(window.get());
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(boxes(window.get()).isEmpty(), kWaitMs);

    // The program's own loop stands in for the event loop of start-up: the quit entry ends it.
    QEventLoop loop;
    QTimer::singleShot(0, window.get(), [&] {
        whenMenuOpensChoose(QStringLiteral("退出"));
        window->onTrayIconActivated(QSystemTrayIcon::Context);
    });
    QTimer::singleShot(kWaitMs, &loop, [&] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);

    for (const Start& start : starts())
        QTRY_VERIFY_WITH_TIMEOUT(!alive(start.pid), kWaitMs);
}

QTEST_MAIN(TestCorvaneLaunch)
#include "tst_corvanelaunch.moc"
