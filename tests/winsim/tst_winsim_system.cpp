// The simulated machine's system calls: automation strings, system folders, free space, version
// and processor.
#include "Bstr.h"
#include "Processes.h"
#include "SystemInfo.h"
#include "TestMachine.h"
#include "TestSupport.h"
#include "Variant.h"
#include "WinError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

#include <unistd.h>

using namespace WinSim;

namespace {
// Buffer size in wide characters handed to the folder calls; folderOf treats a returned length at
// or above it as not fitting.
constexpr UINT kPathLength = 260;

// Calls one of the folder functions with a zeroed buffer and returns the result as a QString. The
// result is empty when the call returns 0, or when it returns kPathLength or more, which is how a
// folder call reports that the buffer was too small (see smallBufferGetsTheSizeNeeded).
QString folderOf(UINT (*call)(LPWSTR, UINT))
{
    wchar_t buffer[kPathLength] = {};
    const UINT length = call(buffer, kPathLength);
    // The returned length does not count the terminating null, so exactly that many characters are
    // copied.
    return length > 0 && length < kPathLength ? QString::fromWCharArray(buffer, static_cast<int>(length)) : QString();
}
} // namespace

class TestWinSimSystem : public QObject
{
    Q_OBJECT

private slots:
    void automationStringsKeepTheirLength();
    void arraysOwnTheirTexts();
    void systemFolderHoldsTheSystemPrograms();
    void smallBufferGetsTheSizeNeeded();
    void diskFreeSpace_data();
    void diskFreeSpace();
    void versionAndProcessor_data();
    void versionAndProcessor();
    void sessionIsTheMachines();
};

// A BSTR made with SysAllocStringLen keeps an embedded null within its length, a null BSTR acts as
// empty for length and freeing, and copies of a _bstr_t own separate buffers.
void TestWinSimSystem::automationStringsKeepTheirLength()
{
    const wchar_t withNull[] = {L'a', L'\0', L'b'};
    // The length comes from the count passed in, not from a scan for a terminator, so the null in
    // the middle stays inside the string.
    BSTR text = SysAllocStringLen(withNull, 3);
    QCOMPARE(SysStringLen(text), 3u);
    QCOMPARE(SysStringByteLen(text), 3u * UINT(sizeof(wchar_t)));
    QCOMPARE(text[1], L'\0');
    // Index 3 is one past the counted characters, and a terminator is still written there.
    QCOMPARE(text[3], L'\0');
    SysFreeString(text);
    // A null source gives no string. A null BSTR measures 0 and may be passed to SysFreeString.
    QVERIFY(!SysAllocString(nullptr));
    QCOMPARE(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    _bstr_t first(L"ROOT\\CIMV2");
    _bstr_t copy(first);
    // The copy must point at its own buffer, so reassigning first below leaves the copy's text
    // intact.
    QVERIFY(static_cast<const wchar_t*>(copy) != static_cast<const wchar_t*>(first));
    first = _bstr_t(L"WQL");
    QCOMPARE(QString::fromWCharArray(copy, static_cast<int>(copy.length())), QStringLiteral("ROOT\\CIMV2"));
    QCOMPARE(first.length(), 3u);
}

// Copying a VARIANT that holds a BSTR array makes a deep copy: after the original is cleared, the
// copy's strings are still readable.
void TestWinSimSystem::arraysOwnTheirTexts()
{
    // A two-element vector with lower bound 0. Only element 0 gets a string, so element 1 stays
    // null in the copy too.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    QVERIFY(array);
    static_cast<BSTR*>(array->pvData)[0] = SysAllocString(L"USB\\VID_04B8");
    VARIANT value;
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = array;
    VARIANT copy;
    QCOMPARE(VariantCopy(&copy, &value), S_OK);
    QVERIFY(copy.parray != value.parray);
    // Clearing the source frees its array and resets its type to VT_EMPTY. The copy is read
    // afterwards to show that the two share no strings.
    QCOMPARE(VariantClear(&value), S_OK);
    QCOMPARE(int(value.vt), int(VT_EMPTY));
    const BSTR kept = static_cast<BSTR*>(copy.parray->pvData)[0];
    QCOMPARE(QString::fromWCharArray(kept, static_cast<int>(SysStringLen(kept))), QStringLiteral("USB\\VID_04B8"));
    QVERIFY(!static_cast<BSTR*>(copy.parray->pvData)[1]);
    LONG upper = 0;
    QCOMPARE(SafeArrayGetUBound(copy.parray, 1, &upper), S_OK);
    // An upper bound of 1 follows from lower bound 0 and two elements: 0 + 2 - 1.
    QCOMPARE(upper, 1);
    void* data = nullptr;
    // SafeArrayAccessData locks the array until the matching SafeArrayUnaccessData, so the destroy
    // below is refused.
    QCOMPARE(SafeArrayAccessData(copy.parray, &data), S_OK);
    // A locked array is not destroyed under its user.
    QCOMPARE(SafeArrayDestroy(copy.parray), DISP_E_ARRAYISLOCKED);
    QCOMPARE(SafeArrayUnaccessData(copy.parray), S_OK);
    // With the lock released, clearing the copy frees its array and string.
    QCOMPARE(VariantClear(&copy), S_OK);
    // VT_EMPTY is not accepted as an element type, so no vector is created.
    QVERIFY(!SafeArrayCreateVector(VT_EMPTY, 0, 1));
}

// The simulated Windows folder lives under the test machine's directory. Its System32 holds
// symbolic links for four programs, and each link's target file name must equal its standIn entry.
void TestWinSimSystem::systemFolderHoldsTheSystemPrograms()
{
    TestMachine machine;
    const QString windows = folderOf(GetWindowsDirectoryW);
    QCOMPARE(windows, machine.dir() + QStringLiteral("/winroot/C/Windows"));
    const QString system = folderOf(GetSystemDirectoryW);
    QCOMPARE(system, windows + QStringLiteral("/System32"));
    const QString programs = TestSupport::binDir();
    // Pairs each link name in System32 with the file name its target must have.
    const struct
    {
        const char* name;
        const char* standIn;
    } expected[]
        = {{"cmd.exe", "cmd"}, {"tasklist.exe", "tasklist"}, {"rundll32.exe", "rundll32"}, {"printui.exe", "printui"}};
    for (const auto& program : expected) {
        const QFileInfo link(system + QLatin1Char('/') + QLatin1String(program.name));
        QVERIFY2(link.isSymLink(), program.name);
        QCOMPARE(QFileInfo(link.symLinkTarget()).fileName(), QLatin1String(program.standIn));
    }
    // A second call finds everything in place; another program folder is followed.
    QCOMPARE(folderOf(GetSystemDirectoryW), system);
    // The variable is saved so it can be restored after the call and does not reach later tests.
    const QByteArray previous = qgetenv("WINSIM_PROGRAMS");
    qputenv("WINSIM_PROGRAMS", QFile::encodeName(machine.dir()));
    // With WINSIM_PROGRAMS set to the machine directory, this call points the links at files in
    // that directory.
    folderOf(GetSystemDirectoryW);
    if (previous.isNull())
        qunsetenv("WINSIM_PROGRAMS");
    else
        qputenv("WINSIM_PROGRAMS", previous);
    // The link keeps its new target after the variable is restored, so the change came from the
    // call made while it was set.
    QCOMPARE(QFileInfo(system + QStringLiteral("/tasklist.exe")).symLinkTarget(),
        machine.dir() + QStringLiteral("/tasklist"));
    // Exactly four entries remain: neither the repeated call nor the changed program folder adds
    // files.
    QCOMPARE(QDir(system).entryList(QDir::System | QDir::Files).size(), 4);
}

// When the buffer is too small, GetWindowsDirectoryW returns the size it needs including the
// terminating null, which is the folder length plus 1. A null buffer with size 0 gives the same
// answer; for a 40-character folder, both calls return 41.
void TestWinSimSystem::smallBufferGetsTheSizeNeeded()
{
    TestMachine machine;
    const UINT length = static_cast<UINT>(folderOf(GetWindowsDirectoryW).size());
    wchar_t small[4] = {};
    QCOMPARE(GetWindowsDirectoryW(small, 4), length + 1);
    QCOMPARE(GetWindowsDirectoryW(nullptr, 0), length + 1);
}

// Each row sets the freeSpace overrides and names one folder to ask about. An override has a path,
// where %1 later becomes a temporary directory, and either bytes or ready false.
void TestWinSimSystem::diskFreeSpace_data()
{
    QTest::addColumn<QJsonArray>("overrides");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<uint>("error");
    const QJsonArray overrides {
        QJsonObject {{QStringLiteral("path"), QStringLiteral("%1/card")}, {QStringLiteral("ready"), false}},
        QJsonObject {{QStringLiteral("path"), QStringLiteral("%1/data")}, {QStringLiteral("bytes"), 1024}},
        QJsonObject {{QStringLiteral("path"), QStringLiteral("%1/data/big")}, {QStringLiteral("bytes"), 5e9}}};
    QTest::newRow("overridden folder") << overrides << "%1/data" << true << qint64(1024) << 0u;
    QTest::newRow("below it") << overrides << "%1/data/x/y" << true << qint64(1024) << 0u;
    // data/big wins over data because the longest matching override path is the one used; 5e9
    // equals the qint64 5000000000.
    QTest::newRow("longest override wins") << overrides << "%1/data/big" << true << qint64(5000000000) << 0u;
    QTest::newRow("drive not ready") << overrides << "%1/card" << false << qint64(0) << uint(ERROR_NOT_READY);
    // With no overrides and a folder that does not exist, the call fails with
    // ERROR_PATH_NOT_FOUND.
    QTest::newRow("no volume") << QJsonArray() << "%1/nowhere/at/all" << false << qint64(0)
                               << uint(ERROR_PATH_NOT_FOUND);
}

void TestWinSimSystem::diskFreeSpace()
{
    QFETCH(QJsonArray, overrides);
    QFETCH(QString, folder);
    QFETCH(bool, answers);
    QFETCH(qint64, bytes);
    QFETCH(uint, error);
    QTemporaryDir root;
    // Fills %1 in each override path with the temporary directory.
    for (int i = 0; i < overrides.size(); ++i) {
        QJsonObject entry = overrides.at(i).toObject();
        entry.insert(QStringLiteral("path"), entry.value(QStringLiteral("path")).toString().arg(root.path()));
        overrides.replace(i, entry);
    }
    // The sample machine is kept as it is, except that system.freeSpace receives the overrides.
    QJsonObject sample = TestMachine::sample();
    QJsonObject system = sample.value(QStringLiteral("system")).toObject();
    system.insert(QStringLiteral("freeSpace"), overrides);
    sample.insert(QStringLiteral("system"), system);
    TestMachine machine(sample);
    const std::wstring path = folder.arg(root.path()).toStdWString();
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    ULARGE_INTEGER free;
    QCOMPARE(GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free) != 0, answers);
    // On failure only the last error is checked; the three outputs are not read.
    if (!answers) {
        QCOMPARE(GetLastError(), DWORD(error));
        return;
    }
    // Both the caller's available bytes and the free bytes must equal the override. The total is
    // not compared.
    QCOMPARE(qint64(available.QuadPart), bytes);
    QCOMPARE(qint64(free.QuadPart), bytes);
}

// Rows give the machine's system section. processorArchitecture is reported as it stands, while
// is64Bit true yields 9 and false yields 0.
void TestWinSimSystem::versionAndProcessor_data()
{
    QTest::addColumn<QJsonObject>("system");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("architecture");
    QTest::newRow("named") << QJsonObject {{QStringLiteral("osVersion"), QStringLiteral("6.1.7601")},
        {QStringLiteral("processorArchitecture"), 6}}
                           << "6.1.7601" << 6;
    QTest::newRow("64-bit flag") << QJsonObject {{QStringLiteral("osVersion"), QStringLiteral("10.0.19045")},
        {QStringLiteral("is64Bit"), true}}
                                 << "10.0.19045" << 9;
    QTest::newRow("32-bit") << QJsonObject {{QStringLiteral("osVersion"), QStringLiteral("10.0.19045")},
        {QStringLiteral("is64Bit"), false}}
                            << "10.0.19045" << 0;
}

void TestWinSimSystem::versionAndProcessor()
{
    QFETCH(QJsonObject, system);
    QFETCH(QString, version);
    QFETCH(int, architecture);
    TestMachine machine(QJsonObject {{QStringLiteral("system"), system}});
    OSVERSIONINFOW info;
    // GetVersionExW must refuse the structure until dwOSVersionInfoSize holds its size, and it
    // reports ERROR_INSUFFICIENT_BUFFER.
    QVERIFY(!GetVersionExW(&info));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    info.dwOSVersionInfoSize = sizeof(info);
    QVERIFY(GetVersionExW(&info));
    // The version is rebuilt from major, minor and build; "6.1.7601" means 6, 1 and 7601.
    QCOMPARE(
        QStringLiteral("%1.%2.%3").arg(info.dwMajorVersion).arg(info.dwMinorVersion).arg(info.dwBuildNumber), version);
    QCOMPARE(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    SYSTEM_INFO processor;
    GetNativeSystemInfo(&processor);
    QCOMPARE(int(processor.wProcessorArchitecture), architecture);
}

// Session ids belong to the test machine: processes of one machine share a non-zero id, and a
// second machine gives a different one.
void TestWinSimSystem::sessionIsTheMachines()
{
    // Returns 0 on failure, so the non-zero checks below also prove that the call succeeded.
    const auto sessionOf = [](DWORD processId) {
        DWORD session = 0;
        return ProcessIdToSessionId(processId, &session) ? session : DWORD(0);
    };
    const DWORD self = DWORD(QCoreApplication::applicationPid());
    {
        TestMachine machine;
        const DWORD first = sessionOf(self);
        QVERIFY(first != 0);
        // Every process on the machine shares it: the parent (the test runner) too.
        QCOMPARE(sessionOf(DWORD(::getppid())), first);
        // other is created while machine is still alive, so both exist when the id is read.
        TestMachine other;
        // Another machine, another namespace for named objects.
        const DWORD second = sessionOf(self);
        QVERIFY(second != 0);
        QVERIFY(second != first);
    }
    DWORD session = 0;
    // These argument checks run after both machines are gone. A null output pointer fails with
    // ERROR_INVALID_PARAMETER.
    QVERIFY(!ProcessIdToSessionId(self, nullptr));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // No process has this id (above the system's largest).
    QVERIFY(!ProcessIdToSessionId(DWORD(0x7ffffff0), &session));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

QTEST_GUILESS_MAIN(TestWinSimSystem)
#include "tst_winsim_system.moc"
