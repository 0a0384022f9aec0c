// The main window starting the real companion program: its page loads, it shows its window and writes the
// show marker, the splash goes, and the companion ends with the window.
#include <QDirIterator>
#include <QPushButton>

#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "widgets/SimpleDialog.h"

using namespace MainWindowTest;

namespace {
constexpr int kShowWaitMs = 90000;

// The companion processes this test process started and that have not been reaped.
QList<qint64> companions()
{
    QList<qint64> found;
    const QString self = QString::number(QCoreApplication::applicationPid());
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        QFile stat(folder + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('(');
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.mid(open + 1, close - open - 1) != "Vistrel.exe" || fields.value(1) != self.toLatin1()
            || fields.value(0) == "Z")
            continue;
        found.append(QFileInfo(folder).fileName().toLongLong());
    }
    return found;
}
} // namespace

class TestVistrelLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void companionShowsAndEndsWithTheWindow();

private:
    QTemporaryDir m_home;
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<LogCapture> m_log;
};

void TestVistrelLaunch::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_log = std::make_unique<LogCapture>();
    initProgram(m_home);
    QApplication::setQuitOnLastWindowClosed(false);
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    // The companion's browser engine draws in software here, without a GPU or an OpenGL context.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    const QFileInfo companion(QCoreApplication::applicationDirPath() + QStringLiteral("/Vistrel.exe"));
    QVERIFY2(companion.isSymLink() && companion.isExecutable(), qPrintable(companion.filePath()));
}

void TestVistrelLaunch::cleanupTestCase()
{
    ThreadPool::instance()->stop();
    m_machine.reset();
    m_log.reset();
}

void TestVistrelLaunch::companionShowsAndEndsWithTheWindow()
{
    auto window = std::make_unique<MainWidget>();
    window->show();
    QTest::mouseClick(child<QPushButton>(window.get(), "btn_corvane"), Qt::LeftButton);
    QCOMPARE(window->findChildren<SimpleDialog*>().size(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(companions().size(), 1, kShowWaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<SimpleDialog*>().isEmpty(), kShowWaitMs);
    // The companion took the product id it was given: its data folder is named after it.
    QVERIFY(QFileInfo(m_home.filePath(QStringLiteral(".local/share/") + InitManager::instance()->softId())).isDir());
    QCOMPARE(m_log->messages(Zorvik::logger::Info).filter(QStringLiteral("loading dialog hide")).size(), 1);
    QCOMPARE(m_log->messages(Zorvik::logger::Error).filter(QStringLiteral("corvane")), QStringList());
    QCOMPARE(companions().size(), 1);

    window.reset();
    QVERIFY(companions().isEmpty());
}

QTEST_MAIN(TestVistrelLaunch)
#include "tst_vistrel_launch.moc"
