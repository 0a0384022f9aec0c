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
#include "NamedObjects.h"
#include "TestSupport.h"
#include "WindowRegistry.h"
#include "Windows.h"
#include "WinError.h"

using namespace WinSim;

namespace
{
// Tests the simulated named mutex and the window registry: CreateMutexW names stay alive while any
// handle or another process's shared file lock holds them, and window records are resolved by
// FindWindowW, ShowWindow, SetForegroundWindow and PostMessageW. initTestCase copies a sample
// machine file into a temporary folder and points WINSIM_MACHINE at it, so every test shares that
// one machine. init clears the Journal before each test so journal counts start from zero. Named
// objects are files under namedObjectFolder with a .lock beside each, and a record whose lock
// nobody holds counts as dead. asHandle turns a Qt native id into the HWND these calls take, going
// through quintptr so the integer keeps its full width.
HWND asHandle(WId id)
{
    return reinterpret_cast<HWND>(static_cast<quintptr>(id));
}
} // namespace

// QTest runs the private slots in declaration order and calls init before each one, so every test
// starts with an empty journal and the same machine file.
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
    void sameMachineBySymlinkOrOtherTempFolder_data();
    void sameMachineBySymlinkOrOtherTempFolder();

    void registeredWindowIsFoundByClassAndTitle();
    void titleChangeReachesTheRecord();
    void destroyedWindowIsNotFound();
    void showAndForegroundReachTheWindowAndTheJournal();
    void unknownHandleFails();
    void recordOfDeadProcessIsIgnored();
    void postedCloseClosesTheWindow();
    void widgetWindowIsShownActivatedAndClosed();
    void shownWindowJoinsTheDesktopByItself_data();
    void shownWindowJoinsTheDesktopByItself();
    void killedWritersHalfRecordIsCleanedUp();

private:
    // Held as a member so the copied machine file outlives every test; it is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestNamedObjects::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString machine = m_dir.filePath(QStringLiteral("machine.json"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    // QFile::copy carries over the source file's permissions, which may be read-only; owner read
    // and write lets the simulation change the machine file.
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    // The simulated calls find the machine through this variable;
    // sameMachineBySymlinkOrOtherTempFolder changes it mid-test and then sets it back.
    qputenv("WINSIM_MACHINE", QFile::encodeName(machine));
}

void TestNamedObjects::init()
{
    // Without this, entries from earlier tests would add to the counts checked later, such as the
    // two ShowWindow entries.
    Journal::clear();
}

void TestNamedObjects::mutexNameLivesUntilLastHandleCloses()
{
    const wchar_t* name = L"{TEST-LIFETIME}";
    // The second argument 1 asks for initial ownership, and the first creation of a name reports
    // ERROR_SUCCESS.
    HANDLE first = CreateMutexW(nullptr, 1, name);
    QVERIFY(first);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);

    // Opening an existing name still gives a non-null handle; ERROR_ALREADY_EXISTS is the only
    // sign that the name was already there.
    HANDLE second = CreateMutexW(nullptr, 0, name);
    QVERIFY(second);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);

    // The creator's handle goes; the second still holds the name.
    QVERIFY(CloseHandle(first));
    // With the creator's handle closed, second alone keeps the name alive, so a third open still
    // finds it.
    HANDLE third = CreateMutexW(nullptr, 0, name);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(third);

    // Once second and third are closed no handle is left, so the name is created anew and reports
    // ERROR_SUCCESS.
    HANDLE fresh = CreateMutexW(nullptr, 1, name);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(fresh);
}

void TestNamedObjects::mutexHeldByAnotherProcessExistsUntilItDies()
{
    const wchar_t* name = L"Global\\Test/Held by other";
    // Learn the lock file by creating the name once here.
    CloseHandle(CreateMutexW(nullptr, 1, name));
    const QDir folder(namedObjectFolder(QStringLiteral("mutex")));
    const QStringList locks = folder.entryList({QStringLiteral("Global*.lock")}, QDir::Files);
    // The name holds a backslash, a slash and spaces, yet it must map to exactly one lock file
    // starting with Global; a single match lets locks.first() name the file the holder locks.
    QCOMPARE(locks.size(), 1);

    // Another process holds the name the way a handle does: a shared lock on the file.
    QProcess holder;
    // The shell's descriptor takes the lock through flock, a child that shares the descriptor until it has ended:
    // once the shell says "held", flock is gone and the shell, which waits on its input, is the only holder.
    holder.start(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 9<\"$0\" && flock -s 9 && echo held && read -r _"),
            folder.filePath(locks.first())});
    QVERIFY(holder.waitForStarted(TestSupport::waitMs()));
    // Output can arrive in pieces, so the loop waits until a whole line is buffered or a wait
    // times out.
    while (!holder.canReadLine() && holder.waitForReadyRead(TestSupport::waitMs())) { }
    // Any line other than held means flock failed, and the holder's standard error goes into the
    // failure message.
    QVERIFY2(holder.readLine() == "held\n",
        qPrintable(
            QStringLiteral("the holder took no lock: ") + QString::fromLocal8Bit(holder.readAllStandardError())));
    // The handle created above is already closed, so only the holder's lock can make the name
    // exist here.
    HANDLE held = CreateMutexW(nullptr, 0, name);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(held);

    // Killing the shell drops its descriptor and with it the last shared lock on the file.
    holder.kill();
    QVERIFY(holder.waitForFinished(TestSupport::waitMs()));
    // With no lock left, the name is created afresh and reports ERROR_SUCCESS.
    HANDLE after = CreateMutexW(nullptr, 1, name);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(after);
}

void TestNamedObjects::unnamedMutexNeverExists()
{
    // A null name gives an anonymous mutex each time, so two of them never collide and the second
    // still reports ERROR_SUCCESS.
    HANDLE a = CreateMutexW(nullptr, 1, nullptr);
    QVERIFY(a);
    HANDLE b = CreateMutexW(nullptr, 1, nullptr);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(a);
    CloseHandle(b);
}

void TestNamedObjects::mutexFailureSwitchGivesNullHandle()
{
    // Arms the machine's failure switch for CreateMutexW, so the next call fails with the given
    // code.
    QVERIFY(Machine::setFailure(QStringLiteral("CreateMutexW"), ERROR_ACCESS_DENIED));
    QVERIFY(!CreateMutexW(nullptr, 1, L"{TEST-FAIL}"));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    // Zero disarms the switch, so later CreateMutexW calls in this run are not affected.
    QVERIFY(Machine::setFailure(QStringLiteral("CreateMutexW"), 0));
}

void TestNamedObjects::registeredWindowIsFoundByClassAndTitle()
{
    QWindow window;
    window.setTitle(QStringLiteral("Alpha Window"));
    // RegisterWindow files a record under the window's native id and returns the HWND that later
    // look-ups give back.
    const HWND handle = RegisterWindow(&window, window.winId());
    QVERIFY(handle);

    // Class and title match as whole strings that ignore case, and a null class matches any class.
    QCOMPARE(FindWindowW(L"Qt5QWindowIcon", L"Alpha Window"), handle);
    QCOMPARE(FindWindowW(L"qt5qwindowicon", L"ALPHA WINDOW"), handle);
    QCOMPARE(FindWindowW(nullptr, L"Alpha Window"), handle);
    // A wrong class fails with ERROR_FILE_NOT_FOUND; the next check shows that a title prefix such
    // as Alpha does not match Alpha Window.
    QVERIFY(!FindWindowW(L"Qt5QWindowToolSaveBits", L"Alpha Window"));
    QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    QVERIFY(!FindWindowW(L"Qt5QWindowIcon", L"Alpha"));
}

void TestNamedObjects::titleChangeReachesTheRecord()
{
    QWindow window;
    window.setTitle(QStringLiteral("Before"));
    const HWND handle = RegisterWindow(&window, window.winId());
    // The record follows the window's title after registration, so the old title no longer finds
    // it.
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
    // Deleting the QWindow removes its record without any unregister call.
    delete window;
    QVERIFY(!FindWindowW(nullptr, L"Short lived"));
}

void TestNamedObjects::showAndForegroundReachTheWindowAndTheJournal()
{
    QWindow window;
    window.setTitle(QStringLiteral("Hidden one"));
    RegisterWindow(&window, window.winId());
    // Registering a window does not show it.
    QVERIFY(!window.isVisible());

    // Qt code hands its own native id to the calls.
    QCOMPARE(ShowWindow(asHandle(window.winId()), SW_SHOW), 0);
    QVERIFY(window.isVisible());
    // ShowWindow returns the previous visibility: 0 while the window was hidden, and 1 on this
    // second call.
    QCOMPARE(ShowWindow(asHandle(window.winId()), SW_SHOW), 1);
    // The HWND from FindWindowW reaches the same window as the native id passed through asHandle.
    QCOMPARE(SetForegroundWindow(FindWindowW(nullptr, L"Hidden one")), 1);

    // Each ShowWindow call adds one entry, so two calls give two entries, each carrying the title
    // and the command.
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
    // Failed calls, including the one with a null handle, write nothing to the journal.
    QVERIFY(Journal::entries().isEmpty());
}

void TestNamedObjects::recordOfDeadProcessIsIgnored()
{
    // A record whose lock nobody holds: its process is gone.
    const QString folder = namedObjectFolder(QStringLiteral("windows"));
    // The folder may not exist yet when no window has been registered.
    QDir().mkpath(folder);
    const QString base = folder + QStringLiteral("/999999-1");
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".json"),
                                   R"({"className":"Qt5QWindowIcon","title":"Ghost","pid":999999,"handle":"1"})"));
    // An empty lock file that no process has locked marks the record's process as gone.
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".lock"), QByteArray()));
    // The look-up skips the dead record and deletes its .json as it passes.
    QVERIFY(!FindWindowW(nullptr, L"Ghost"));
    QVERIFY(!QFile::exists(base + QStringLiteral(".json")));
}

void TestNamedObjects::postedCloseClosesTheWindow()
{
    QWindow window;
    window.setTitle(QStringLiteral("Closable"));
    window.show();
    RegisterWindow(&window, window.winId());
    // PostMessageW returns 1 once the message is queued; the window closes later in the event
    // loop, so QTRY polls until it hides or waitMs runs out.
    QCOMPARE(PostMessageW(FindWindowW(nullptr, L"Closable"), WM_CLOSE, 0, 0), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), TestSupport::waitMs());
}

void TestNamedObjects::widgetWindowIsShownActivatedAndClosed()
{
    // A widget window joins the desktop when it is shown, with no call of its own, and stays on it
    // while hidden (to the tray, say), so a second start can bring it back.
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Widget window"));
    widget.show();
    // RegisterWindow is never called here; showing the widget is enough for the record to exist.
    const HWND handle = FindWindowW(L"Qt5QWindowIcon", L"Widget window");
    QVERIFY(handle);
    // Hiding keeps the record, so ShowWindow still finds the widget and returns 0 for its hidden
    // state.
    widget.hide();
    QCOMPARE(ShowWindow(handle, SW_SHOW), 0);
    QVERIFY(widget.isVisible());
    QCOMPARE(SetForegroundWindow(asHandle(widget.winId())), 1);
    // Closed as by its close button: the widget itself closes.
    QCOMPARE(PostMessageW(handle, WM_CLOSE, 0, 0), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.isVisible(), TestSupport::waitMs());
}

void TestNamedObjects::shownWindowJoinsTheDesktopByItself_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("joins");
    // Plain windows and dialogs join the registry when shown; popups and tooltips do not.
    QTest::newRow("window") << int(Qt::Window) << true;
    QTest::newRow("dialog") << int(Qt::Dialog) << true;
    QTest::newRow("popup") << int(Qt::Popup) << false;
    QTest::newRow("tooltip") << int(Qt::ToolTip) << false;
}

void TestNamedObjects::shownWindowJoinsTheDesktopByItself()
{
    QFETCH(int, type);
    QFETCH(bool, joins);
    // The flag value goes into the title so each row looks up only its own window.
    const QString title = QStringLiteral("Self joined %1").arg(type);
    const std::wstring wideTitle = title.toStdWString();
    QWindow window;
    window.setFlags(Qt::WindowFlags(type));
    window.setTitle(title);
    QVERIFY(!FindWindowW(nullptr, wideTitle.c_str()));
    window.show();
    const HWND found = FindWindowW(L"Qt5QWindowIcon", wideTitle.c_str());
    QCOMPARE(found != nullptr, joins);
    if (!joins)
        return;
    // Registering it again (as a test may) keeps the one record.
    QCOMPARE(RegisterWindow(&window, window.winId()), found);
    // Counting only .json files that start with this process's pid, exactly one shows that
    // registering again did not add a second record.
    QCOMPARE(QDir(namedObjectFolder(QStringLiteral("windows")))
                 .entryList({QStringLiteral("%1-*.json").arg(QCoreApplication::applicationPid())}, QDir::Files)
                 .size(),
             1);
}

void TestNamedObjects::killedWritersHalfRecordIsCleanedUp()
{
    // A window's process killed while it rewrote its record leaves the record and the half-written
    // copy beside it; the next look-up removes both with the rest of the dead window.
    const QString folder = namedObjectFolder(QStringLiteral("windows"));
    QDir().mkpath(folder);
    const QString base = folder + QStringLiteral("/999998-1");
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".json"), R"({"title":"Half"})"));
    // The extra suffix marks the half-written copy; its content stops partway through a key and
    // cannot be parsed.
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".json.Ab12Cd"), QByteArray("{\"tit")));
    QVERIFY(TestSupport::writeFile(base + QStringLiteral(".lock"), QByteArray()));
    // One look-up removes the record, the partial copy and the lock file together.
    QVERIFY(!FindWindowW(nullptr, L"Half"));
    QVERIFY(!QFile::exists(base + QStringLiteral(".json")));
    QVERIFY(!QFile::exists(base + QStringLiteral(".json.Ab12Cd")));
    QVERIFY(!QFile::exists(base + QStringLiteral(".lock")));
}

void TestNamedObjects::sameMachineBySymlinkOrOtherTempFolder_data()
{
    QTest::addColumn<bool>("throughSymlink");
    QTest::addColumn<bool>("otherTempFolder");
    QTest::newRow("machine path through a symlinked folder") << true << false;
    QTest::newRow("another TMPDIR") << false << true;
    QTest::newRow("both") << true << true;
}

void TestNamedObjects::sameMachineBySymlinkOrOtherTempFolder()
{
    QFETCH(bool, throughSymlink);
    QFETCH(bool, otherTempFolder);
    // Both variables are saved so they can be restored before the checks below, any of which could
    // return early.
    const QByteArray machine = qgetenv("WINSIM_MACHINE");
    const QByteArray tempFolder = qgetenv("TMPDIR");
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const QString link = other.filePath(QStringLiteral("machine-folder"));
    // The link points at m_dir, so link/machine.json is the same machine file reached by another
    // path.
    QVERIFY(QFile::link(m_dir.path(), link));

    const wchar_t* name = L"{TEST-ONE-MACHINE}";
    HANDLE first = CreateMutexW(nullptr, 1, name);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QWindow window;
    window.setTitle(QStringLiteral("One machine"));
    window.show();

    if (throughSymlink)
        qputenv("WINSIM_MACHINE", QFile::encodeName(link + QStringLiteral("/machine.json")));
    if (otherTempFolder)
        qputenv("TMPDIR", QFile::encodeName(other.path()));
    // The test expects the name and the window made under the original settings to be found
    // despite the changed paths.
    HANDLE second = CreateMutexW(nullptr, 0, name);
    const DWORD seen = GetLastError();
    const HWND found = FindWindowW(nullptr, L"One machine");
    // Restored before any QCOMPARE, because a failing check returns from the test and would
    // otherwise leave the variables changed for later tests.
    qputenv("WINSIM_MACHINE", machine);
    // isNull tells an unset TMPDIR apart from one set to an empty value, so an unset TMPDIR is
    // unset again.
    if (tempFolder.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tempFolder);

    QCOMPARE(seen, ERROR_ALREADY_EXISTS);
    QVERIFY(found);
    CloseHandle(second);
    CloseHandle(first);
}

QTEST_MAIN(TestNamedObjects)
#include "tst_appcore_named.moc"
