// The simulated machine's named mutex and top-level window registry.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include "Journal.h"
#include "Machine.h"
#include "Mutex.h"
#include "TestSupport.h"
#include "Windows.h"
#include "WinError.h"

using namespace WinSim;

namespace
{
HWND asHandle(WId id)
{
    return reinterpret_cast<HWND>(static_cast<quintptr>(id));
}
} // namespace

class TestNamedObjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void mutexNameLivesUntilLastHandleCloses();
    void mutexHeldByAnotherProcessExistsUntilItDies();
    void unnamedMutexNeverExists();
    void mutexFailureSwitchGivesNullHandle();

    void registeredWindowIsFoundByClassAndTitle();
    void titleChangeReachesTheRecord();
    void destroyedWindowIsNotFound();
    void showAndForegroundReachTheWindowAndTheJournal();
    void unknownHandleFails();
    void recordOfDeadProcessIsIgnored();
    void postedCloseClosesTheWindow();
    void widgetWindowIsShownActivatedAndClosed();

private:
    QTemporaryDir m_dir;
};

void TestNamedObjects::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString machine = m_dir.filePath(QStringLiteral("machine.json"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("WINSIM_MACHINE", QFile::encodeName(machine));
}

void TestNamedObjects::init()
{
    Journal::clear();
}

void TestNamedObjects::mutexNameLivesUntilLastHandleCloses()
{
    const wchar_t* name = L"{TEST-LIFETIME}";
    HMUTEX first = CreateMutexW(nullptr, 1, name);
    QVERIFY(first);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);

    HMUTEX second = CreateMutexW(nullptr, 0, name);
    QVERIFY(second);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);

    // The creator's handle goes; the second still holds the name.
    QVERIFY(CloseHandle(first));
    HMUTEX third = CreateMutexW(nullptr, 0, name);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(third);

    HMUTEX fresh = CreateMutexW(nullptr, 1, name);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(fresh);
}

void TestNamedObjects::mutexHeldByAnotherProcessExistsUntilItDies()
{
    const wchar_t* name = L"Global\\Test/Held by other";
    // Learn the lock file by creating the name once here.
    CloseHandle(CreateMutexW(nullptr, 1, name));
    const QDir folder(NamedObjectFolder(QStringLiteral("mutex")));
    const QStringList locks = folder.entryList({QStringLiteral("Global*.lock")}, QDir::Files);
    QCOMPARE(locks.size(), 1);

    // Another process holds the name the way a handle does: a shared lock on the file.
    QProcess holder;
    // The shell takes the lock on its descriptor and then becomes the sleeper, which keeps it.
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9<\"$0\"; flock -s 9 && exec sleep 60"),
                                        folder.filePath(locks.first())});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            HMUTEX probe = CreateMutexW(nullptr, 0, name);
            const bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
            CloseHandle(probe);
            return exists;
        }(),
        10000);

    holder.kill();
    QVERIFY(holder.waitForFinished());
    HMUTEX after = CreateMutexW(nullptr, 1, name);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(after);
}

void TestNamedObjects::unnamedMutexNeverExists()
{
    HMUTEX a = CreateMutexW(nullptr, 1, nullptr);
    QVERIFY(a);
    HMUTEX b = CreateMutexW(nullptr, 1, nullptr);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(a);
    CloseHandle(b);
}

void TestNamedObjects::mutexFailureSwitchGivesNullHandle()
{
    QVERIFY(Machine::setFailure(QStringLiteral("CreateMutexW"), ERROR_ACCESS_DENIED));
    QVERIFY(!CreateMutexW(nullptr, 1, L"{TEST-FAIL}"));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QVERIFY(Machine::setFailure(QStringLiteral("CreateMutexW"), 0));
}

void TestNamedObjects::registeredWindowIsFoundByClassAndTitle()
{
    QWindow window;
    window.setTitle(QStringLiteral("Alpha Window"));
    const HWND handle = RegisterWindow(&window, window.winId());
    QVERIFY(handle);

    QCOMPARE(FindWindowW(L"Qt5QWindowIcon", L"Alpha Window"), handle);
    QCOMPARE(FindWindowW(L"qt5qwindowicon", L"ALPHA WINDOW"), handle);
    QCOMPARE(FindWindowW(nullptr, L"Alpha Window"), handle);
    QVERIFY(!FindWindowW(L"Qt5QWindowToolSaveBits", L"Alpha Window"));
    QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    QVERIFY(!FindWindowW(L"Qt5QWindowIcon", L"Alpha"));
}

void TestNamedObjects::titleChangeReachesTheRecord()
{
    QWindow window;
    window.setTitle(QStringLiteral("Before"));
    const HWND handle = RegisterWindow(&window, window.winId());
    window.setTitle(QStringLiteral("After"));
    QCOMPARE(FindWindowW(nullptr, L"After"), handle);
    QVERIFY(!FindWindowW(nullptr, L"Before"));
}

void TestNamedObjects::destroyedWindowIsNotFound()
{
    auto* window = new QWindow;
    window->setTitle(QStringLiteral("Short lived"));
    RegisterWindow(window, window->winId());
    QVERIFY(FindWindowW(nullptr, L"Short lived"));
    delete window;
    QVERIFY(!FindWindowW(nullptr, L"Short lived"));
}

void TestNamedObjects::showAndForegroundReachTheWindowAndTheJournal()
{
    QWindow window;
    window.setTitle(QStringLiteral("Hidden one"));
    RegisterWindow(&window, window.winId());
    QVERIFY(!window.isVisible());

    // Qt code hands its own native id to the calls.
    QCOMPARE(ShowWindow(asHandle(window.winId()), SW_SHOW), 0);
    QVERIFY(window.isVisible());
    QCOMPARE(ShowWindow(asHandle(window.winId()), SW_SHOW), 1);
    QCOMPARE(SetForegroundWindow(FindWindowW(nullptr, L"Hidden one")), 1);

    const auto shows = Journal::entries(QStringLiteral("ShowWindow"));
    QCOMPARE(shows.size(), 2);
    QCOMPARE(shows.first().value(QStringLiteral("title")).toString(), QStringLiteral("Hidden one"));
    QCOMPARE(shows.first().value(QStringLiteral("command")).toInt(), SW_SHOW);
    const auto activations = Journal::entries(QStringLiteral("SetForegroundWindow"));
    QCOMPARE(activations.size(), 1);
    QCOMPARE(activations.first().value(QStringLiteral("className")).toString(), QStringLiteral("Qt5QWindowIcon"));
}

void TestNamedObjects::unknownHandleFails()
{
    QCOMPARE(ShowWindow(asHandle(987654), SW_SHOW), 0);
    QCOMPARE(SetForegroundWindow(asHandle(987654)), 0);
    QCOMPARE(SetForegroundWindow(nullptr), 0);
    QVERIFY(Journal::entries().isEmpty());
}

void TestNamedObjects::recordOfDeadProcessIsIgnored()
{
    // A record whose lock nobody holds: its process is gone.
    const QString folder = NamedObjectFolder(QStringLiteral("windows"));
    QDir().mkpath(folder);
    const QString base = folder + QStringLiteral("/999999-1");
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".json"),
                                   R"({"className":"Qt5QWindowIcon","title":"Ghost","pid":999999,"handle":"1"})"));
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".lock"), QByteArray()));
    QVERIFY(!FindWindowW(nullptr, L"Ghost"));
    QVERIFY(!QFile::exists(base + QStringLiteral(".json")));
}

void TestNamedObjects::postedCloseClosesTheWindow()
{
    QWindow window;
    window.setTitle(QStringLiteral("Closable"));
    window.show();
    RegisterWindow(&window, window.winId());
    QCOMPARE(PostMessageW(FindWindowW(nullptr, L"Closable"), WM_CLOSE, 0, 0), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
}

void TestNamedObjects::widgetWindowIsShownActivatedAndClosed()
{
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Widget window"));
    const HWND handle = RegisterWidgetWindow(&widget);
    QCOMPARE(FindWindowW(L"Qt5QWindowIcon", L"Widget window"), handle);
    QVERIFY(!widget.isVisible());
    QCOMPARE(ShowWindow(handle, SW_SHOW), 0);
    QVERIFY(widget.isVisible());
    QCOMPARE(SetForegroundWindow(asHandle(widget.winId())), 1);
    // Closed as by its close button: the widget itself closes.
    QCOMPARE(PostMessageW(handle, WM_CLOSE, 0, 0), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.isVisible(), 5000);
}

QTEST_MAIN(TestNamedObjects)
#include "tst_appcore_named.moc"
