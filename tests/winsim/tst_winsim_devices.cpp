/*
 * Tests a simulated Windows layer that answers SetupAPI, print spooler, WMI, computer-name and
 * display-enumeration calls from a JSON description of a machine. Each test builds a TestMachine,
 * either from the sample or from a modified copy of its root object, then calls the ordinary Win32
 * functions. It checks their results, last-error codes, the stored JSON read back through
 * Machine::read() and the journal entries. The helpers in the anonymous namespace repeat the call
 * patterns the programs under test use: a prefilled property buffer, two-call enumeration, and
 * sharing through GetPrinter followed by SetPrinter. setFailure and setObjectFailure inject an
 * error code for one function, either everywhere or for one named device or printer.
 */
#include "Bstr.h"
#include "ComApi.h"
#include "IEnumWbemClassObject.h"
#include "IWbemClassObject.h"
#include "IWbemLocator.h"
#include "IWbemServices.h"
#include "Journal.h"
#include "Machine.h"
#include "SetupApi.h"
#include "Spooler.h"
#include "SystemInfo.h"
#include "TestMachine.h"
#include "WinError.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <QJsonArray>
#include <QtTest>

using namespace WinSim;

namespace {
// Class GUID stamped on every record built by device(); the class-filter checks pass its address
// to SetupDiGetClassDevsW and compare ClassGuid against it.
const QUuid kUsbClass(QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}"));
// Size in bytes, not characters, of the buffer readText hands to SetupAPI. That is 256 wide
// characters, so a property of at most 255 characters plus its terminator fits.
constexpr DWORD kPropertyBuffer = 512;

// Builds one device record in the machine's JSON shape, always with the class GUID above, PNPClass
// "USB" and two hardware ids. Passing QJsonValue::Null as friendly models a device that has no
// friendly-name property.
QJsonObject device(const QString& id, const QString& description, const QJsonValue& friendly, bool present = true)
{
    return QJsonObject {{QStringLiteral("DeviceID"), id}, {QStringLiteral("Description"), description},
        {QStringLiteral("FriendlyName"), friendly}, {QStringLiteral("ClassGuid"), kUsbClass.toString()},
        {QStringLiteral("PNPClass"), QStringLiteral("USB")},
        {QStringLiteral("HardwareID"), QJsonArray {QStringLiteral("USB\\VID_1&PID_2"), QStringLiteral("USB\\VID_1")}},
        {QStringLiteral("Present"), present}};
}

// The system's text for an error code, as the programs ask for it.
QString systemText(DWORD code)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text and store its address
    // through this pointer, hence the cast of &buffer below and the LocalFree afterwards.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // A zero length means the lookup failed; the caller can then read the reason from
    // GetLastError, as the NERR check at the end of setPrinterFailureSwitches does.
    const QString text = length ? QString::fromWCharArray(buffer, static_cast<int>(length)) : QString();
    LocalFree(buffer);
    return text;
}

// What the attached-printer query does: read into a 512-byte buffer that holds "<unknown>".
QString readText(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, BOOL* ok = nullptr, DWORD* error = nullptr)
{
    // The buffer is zero-filled and then seeded with "<unknown>" including its terminator. A
    // failed read that leaves the bytes untouched therefore returns that placeholder instead of
    // garbage.
    std::vector<BYTE> buffer(kPropertyBuffer, 0);
    const std::wstring unknown = L"<unknown>";
    std::memcpy(buffer.data(), unknown.c_str(), (unknown.size() + 1) * sizeof(wchar_t));
    // No required-size pointer is passed, so a property that is too long simply fails. The caller
    // only sees the placeholder unless it asks for ok or error.
    const BOOL result
        = SetupDiGetDeviceRegistryPropertyW(set, data, property, nullptr, buffer.data(), kPropertyBuffer, nullptr);
    if (ok)
        *ok = result;
    // GetLastError is read on success as well, so error is only meaningful when ok is false.
    if (error)
        *error = GetLastError();
    return QString::fromWCharArray(reinterpret_cast<const wchar_t*>(buffer.data()));
}

// Collects the friendly names of present devices whose description equals the USB print-support
// text. It returns the single entry "<failed>" when no device set can be built.
QStringList presentUsbPrintSupport()
{
    QStringList names;
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return {QStringLiteral("<failed>")};
    SP_DEVINFO_DATA data;
    // Enumeration stops at the first index SetupDiEnumDeviceInfo refuses. With the simulator that
    // is normally ERROR_NO_MORE_ITEMS one past the last device.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        const QString description = readText(set, &data, SPDRP_DEVICEDESC);
        const QString friendly = readText(set, &data, SPDRP_FRIENDLYNAME);
        // A friendly name that could not be read comes back as the placeholder. Such a device is
        // skipped, whether the property was missing, too long for 512 bytes or failed by a switch.
        if (friendly != QLatin1String("<unknown>") && description == QStringLiteral("USB 打印支持"))
            names << friendly;
    }
    // The set is destroyed on the success path only after the loop; the early return above has no
    // set to free.
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

// EnumPrintersW with the two-call pattern; the names and job counts in spooler order.
bool enumPrinters(DWORD flags, QStringList& names, QList<DWORD>* jobs = nullptr, DWORD* error = nullptr)
{
    // The first call passes no buffer and only learns the size. ERROR_INSUFFICIENT_BUFFER is the
    // expected failure here; any other error ends the helper. A success, as on a machine without
    // printers, leaves needed at 0.
    DWORD needed = 0;
    DWORD returned = 0;
    if (!EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            if (error)
                *error = GetLastError();
            return false;
        }
    }
    // With needed at 0 the vector is empty and data() may be null. The second call then succeeds
    // with nothing returned, which enumPrintersNeedsABigEnoughBuffer shows the simulator accepts.
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &returned)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    // Level 2 output is an array of PRINTER_INFO_2W at the start of the buffer. The strings they
    // point to live in the same buffer, so names must be copied before it goes out of scope.
    const auto* infos = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        names << QString::fromWCharArray(infos[i].pPrinterName);
        if (jobs)
            *jobs << infos[i].cJobs;
    }
    return true;
}

// Reads the printer record straight from the machine's stored JSON, bypassing the spooler. The
// name must match exactly, including case. An unknown name gives an empty object, so comparisons
// against a before-copy still work.
QJsonObject printerNamed(const QString& name)
{
    for (const QJsonValue& value : Machine::read().value(QStringLiteral("printers")).toArray()) {
        if (value.toObject().value(QStringLiteral("Name")).toString() == name)
            return value.toObject();
    }
    return QJsonObject();
}

// Shares a printer the way the sharing task does; returns the last error (0 on success).
DWORD share(const QString& printerName, const QString& shareName, DWORD access = PRINTER_ALL_ACCESS)
{
    // OpenPrinterW takes a non-const wide string, so the name is copied into a local std::wstring
    // whose data() stays valid for the call.
    std::wstring name = printerName.toStdWString();
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, access};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &defaults))
        return GetLastError();
    DWORD needed = 0;
    // Size query only; its return value is ignored. If it fails, needed stays 0 and the real
    // GetPrinterW below fails too, so its error is what gets returned.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    DWORD result = ERROR_SUCCESS;
    if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
        // Only the shared bit is added; every other attribute read back from level 2 is written
        // back unchanged. sharingKeepsOtherAttributes checks this on a printer with extra bits.
        info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
        std::wstring wanted = shareName.toStdWString();
        // pShareName points into wanted, which lives until the end of this block and so outlives
        // the SetPrinterW call that reads it.
        info->pShareName = wanted.data();
        // Command 0 means "apply the level-2 structure". The simulator validates the share name
        // here, so name errors arrive as this call's last error.
        if (!SetPrinterW(printer, 2, buffer.data(), 0))
            result = GetLastError();
    } else {
        result = GetLastError();
    }
    ClosePrinter(printer);
    return result;
}

// Builds count queued jobs with JobIds 1..count and documents "doc 1".."doc count", one page each.
// For example, jobs(3) gives ids 1, 2, 3.
QJsonArray jobs(int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(QJsonObject {{QStringLiteral("JobId"), i + 1},
            {QStringLiteral("Document"), QStringLiteral("doc %1").arg(i + 1)}, {QStringLiteral("TotalPages"), 1}});
    return out;
}
} // namespace

// Qt Test class; each private slot is one test, and a slot ending in _data supplies rows to the
// slot of the same name without it.
class TestWinSimDevices : public QObject
{
    Q_OBJECT

private slots:
    void presentUsbPrintingSupportOfTheSample();
    void deviceSetsFilterByPresenceClassAndEnumerator();
    void propertyBufferLimit_data();
    void propertyBufferLimit();
    void propertyReadsLikeSetupApi();
    void setupApiFailureSwitches();
    void deviceClasses();
    void enumPrintersListsLocalOrConnections();
    void enumPrintersNeedsABigEnoughBuffer();
    void jobCountsBeyond999();
    void enumJobsOfAnEmptyQueueNeedsNoBuffer();
    void openPrinterNamesAndFailures();
    void shareRules_data();
    void shareRules();
    void sharingKeepsOtherAttributes();
    void sharingNeedsAdministerAccess();
    void setPrinterFailureSwitches();
    void purgeRemovesAllJobs();
    void spoolerSeesWhatWmiSees();
    void workersAndGuiThreadShareTheMachine();
    void computerNameNeedsRoomForItsTerminator();
    void displayAdaptersThenTheirMonitors();
};

void TestWinSimDevices::presentUsbPrintingSupportOfTheSample()
{
    TestMachine machine;
    // The unplugged printer's support device is not present.
    QCOMPARE(presentUsbPrintSupport(), QStringList {QStringLiteral("EPSON L3150 Series")});
}

void TestWinSimDevices::deviceSetsFilterByPresenceClassAndEnumerator()
{
    // Four devices: a present and an absent one under the USB enumerator, a present one under
    // USBPRINT (all three in kUsbClass), and a present device of another class with no other
    // properties.
    QJsonObject root = TestMachine::sample();
    root.insert(QStringLiteral("devices"),
        QJsonArray {device(QStringLiteral("USB\\VID_1\\1"), QStringLiteral("USB 打印支持"), QStringLiteral("A")),
            device(QStringLiteral("USB\\VID_1\\2"), QStringLiteral("USB 打印支持"), QStringLiteral("B"), false),
            device(QStringLiteral("USBPRINT\\X\\3"), QStringLiteral("X"), QJsonValue::Null),
            QJsonObject {{QStringLiteral("DeviceID"), QStringLiteral("HID\\VID_1\\4")},
                {QStringLiteral("ClassGuid"), QStringLiteral("{745a17a0-74d3-11d0-b6fe-00a0c90f57da}")},
                {QStringLiteral("Present"), true}}});
    TestMachine machine(root);
    // Counts the devices in a set. It returns -1 when the set cannot be built, and -2 when
    // enumeration stops with any error other than ERROR_NO_MORE_ITEMS, so a premature stop cannot
    // pass as a smaller count.
    auto count = [](const QUuid* cls, const wchar_t* enumerator, DWORD flags) {
        HDEVINFO set = SetupDiGetClassDevsW(cls, enumerator, nullptr, flags);
        if (set == INVALID_HANDLE_VALUE)
            return -1;
        SP_DEVINFO_DATA data;
        int n = 0;
        while (SetupDiEnumDeviceInfo(set, static_cast<DWORD>(n), &data))
            ++n;
        const DWORD end = GetLastError();
        SetupDiDestroyDeviceInfoList(set);
        return end == ERROR_NO_MORE_ITEMS ? n : -2;
    };
    // Traced counts: all four; three present; of the present ones two in kUsbClass (the first and
    // the USBPRINT device); one under USBPRINT, matched regardless of case; two under USB. That
    // last count shows "USB" must match the whole first segment of the device id, not a prefix of
    // "USBPRINT".
    QCOMPARE(count(nullptr, nullptr, DIGCF_ALLCLASSES), 4);
    QCOMPARE(count(nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT), 3);
    QCOMPARE(count(&kUsbClass, nullptr, DIGCF_PRESENT), 2);
    QCOMPARE(count(nullptr, L"usbprint", DIGCF_ALLCLASSES), 1);
    QCOMPARE(count(nullptr, L"USB", DIGCF_ALLCLASSES), 2);
    // Without DIGCF_ALLCLASSES a class is needed.
    QCOMPARE(count(nullptr, nullptr, DIGCF_PRESENT), -1);
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);

    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USBPRINT", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data;
    QVERIFY(SetupDiEnumDeviceInfo(set, 0, &data));
    QCOMPARE(data.ClassGuid, kUsbClass);
    QCOMPARE(readText(set, &data, SPDRP_ENUMERATOR_NAME), QStringLiteral("USBPRINT"));
    QVERIFY(SetupDiDestroyDeviceInfoList(set));
    // A destroyed set handle is dead; a second destroy fails with ERROR_INVALID_HANDLE instead of
    // being ignored.
    QVERIFY(!SetupDiDestroyDeviceInfoList(set));
    QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
}

void TestWinSimDevices::propertyBufferLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    // 512 bytes / 2 = 256 wide characters. So 255 characters plus the terminator fill the buffer
    // exactly, and 256 need 514 bytes.
    const int wideChars = int(kPropertyBuffer / sizeof(wchar_t));
    QTest::newRow("short") << 20 << true;
    QTest::newRow("exactly fills the buffer") << wideChars - 1 << true;
    QTest::newRow("one character too long") << wideChars << false;
    QTest::newRow("far too long") << 300 << false;
}

void TestWinSimDevices::propertyBufferLimit()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    const QString name(length, QChar(0x6253)); // 打
    QJsonObject root = TestMachine::sample();
    root.insert(QStringLiteral("devices"),
        QJsonArray {device(QStringLiteral("USB\\VID_1\\1"), QStringLiteral("USB 打印支持"), name)});
    TestMachine machine(root);
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA data;
    QVERIFY(SetupDiEnumDeviceInfo(set, 0, &data));
    BOOL ok = 0;
    DWORD error = 0;
    const QString text = readText(set, &data, SPDRP_FRIENDLYNAME, &ok, &error);
    QCOMPARE(ok != 0, fits);
    if (fits) {
        QCOMPARE(text, name);
    } else {
        QCOMPARE(error, ERROR_INSUFFICIENT_BUFFER);
        // The buffer is left as it was.
        QCOMPARE(text, QStringLiteral("<unknown>"));
        // With no buffer and zero size the call reports the full size in bytes, terminator
        // included. For 256 characters that is (256 + 1) * 2 = 514.
        DWORD required = 0;
        QVERIFY(!SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0, &required));
        QCOMPARE(required, DWORD((length + 1) * sizeof(wchar_t)));
    }
    SetupDiDestroyDeviceInfoList(set);
    // Such a device is not named by the attached-printer search.
    QCOMPARE(presentUsbPrintSupport().isEmpty(), !fits);
}

void TestWinSimDevices::propertyReadsLikeSetupApi()
{
    QJsonObject root = TestMachine::sample();
    root.insert(QStringLiteral("devices"),
        QJsonArray {device(QStringLiteral("USB\\VID_1\\1"), QStringLiteral("USB 打印支持"), QJsonValue::Null)});
    TestMachine machine(root);
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data;
    QVERIFY(SetupDiEnumDeviceInfo(set, 0, &data));
    BOOL ok = 1;
    DWORD error = 0;
    // A device whose friendly name is null has no such property. The read fails with
    // ERROR_INVALID_DATA and the prefilled placeholder survives.
    QCOMPARE(readText(set, &data, SPDRP_FRIENDLYNAME, &ok, &error), QStringLiteral("<unknown>"));
    QVERIFY(!ok);
    QCOMPARE(error, ERROR_INVALID_DATA);

    // Hardware ids come as a double-terminated list.
    DWORD type = 0;
    DWORD required = 0;
    std::vector<BYTE> buffer(kPropertyBuffer);
    QVERIFY(SetupDiGetDeviceRegistryPropertyW(
        set, &data, SPDRP_HARDWAREID, &type, buffer.data(), kPropertyBuffer, &required));
    QCOMPARE(type, REG_MULTI_SZ);
    const auto* text = reinterpret_cast<const wchar_t*>(buffer.data());
    QStringList ids;
    // REG_MULTI_SZ walk: each string is followed by its terminator, and an empty string, a second
    // terminator, ends the list.
    while (*text) {
        ids << QString::fromWCharArray(text);
        text += ids.last().size() + 1;
    }
    QCOMPARE(ids, QStringList({QStringLiteral("USB\\VID_1&PID_2"), QStringLiteral("USB\\VID_1")}));
    // Required size counts each id's terminator plus the final one. Joining with one separator
    // gives 15 + 1 + 9 = 25 characters, plus 2 gives 27 wide characters, 54 bytes.
    QCOMPARE(required, DWORD((ids.join(QLatin1Char('#')).size() + 2) * sizeof(wchar_t)));

    // The narrow call gives UTF-8.
    std::vector<BYTE> narrow(260);
    QVERIFY(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_CLASS, &type, narrow.data(), 260, nullptr));
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(narrow.data())), QStringLiteral("USB"));
    QVERIFY(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DEVICEDESC, &type, narrow.data(), 260, nullptr));
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(narrow.data())), QStringLiteral("USB 打印支持"));

    SP_DEVINFO_DATA wrong;
    // cbSize must be set before SetupDiEnumDeviceInfo accepts the structure; 0 is rejected.
    wrong.cbSize = 0;
    QVERIFY(!SetupDiEnumDeviceInfo(set, 0, &wrong));
    // The set holds one device, so index 1 is past the end.
    QVERIFY(!SetupDiEnumDeviceInfo(set, 1, &data));
    QCOMPARE(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(set);
}

void TestWinSimDevices::setupApiFailureSwitches()
{
    TestMachine machine;
    // The failure code 5 surfaces as ERROR_ACCESS_DENIED. presentUsbPrintSupport then takes its
    // early return and yields its "<failed>" marker.
    QVERIFY(machine.setFailure(QStringLiteral("SetupDiGetClassDevs"), 5));
    QCOMPARE(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QCOMPARE(presentUsbPrintSupport(), QStringList {QStringLiteral("<failed>")});
    // Setting code 0 clears the switch again.
    QVERIFY(machine.setFailure(QStringLiteral("SetupDiGetClassDevs"), 0));

    // One device refusing its properties reads as "<unknown>" and is skipped.
    QVERIFY(machine.setObjectFailure(QStringLiteral("devices"),
        QStringLiteral("USB\\VID_04B8&PID_1143&MI_01\\6&1C3A2E4B&0&0001"),
        QStringLiteral("SetupDiGetDeviceRegistryProperty"), 5));
    QVERIFY(presentUsbPrintSupport().isEmpty());

    // Replaces the stored machine with unparsable JSON; building a device set then fails.
    QVERIFY(machine.writeRaw("{"));
    QCOMPARE(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
}

void TestWinSimDevices::deviceClasses()
{
    TestMachine machine;
    SP_CLASSIMAGELIST_DATA images;
    QVERIFY(SetupDiGetClassImageList(&images));
    int index = -1;
    // The sample maps kUsbClass to image index 22; a freshly generated GUID has no entry.
    QVERIFY(SetupDiGetClassImageIndex(&images, &kUsbClass, &index));
    QCOMPARE(index, 22);
    const QUuid unknown = QUuid::createUuid();
    QVERIFY(!SetupDiGetClassImageIndex(&images, &unknown, &index));
    QVERIFY(SetupDiDestroyClassImageList(&images));
    // Like device sets, a destroyed image list cannot be destroyed a second time.
    QVERIFY(!SetupDiDestroyClassImageList(&images));

    DWORD required = 0;
    // Two-call pattern; required comes back in characters, which is why the second buffer is a
    // wchar_t vector of that length.
    QVERIFY(!SetupDiGetClassDescriptionW(&kUsbClass, nullptr, 0, &required));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<wchar_t> text(required);
    QVERIFY(SetupDiGetClassDescriptionW(&kUsbClass, text.data(), required, &required));
    QCOMPARE(QString::fromWCharArray(text.data()), QStringLiteral("通用串行总线控制器"));
}

void TestWinSimDevices::enumPrintersListsLocalOrConnections()
{
    TestMachine machine;
    QStringList local;
    QList<DWORD> jobCounts;
    // Local enumeration lists the five sample printers in stored order. The first one has two
    // queued jobs, which is also the base count in workersAndGuiThreadShareTheMachine.
    QVERIFY(enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, local, &jobCounts));
    QCOMPARE(local,
        QStringList({QStringLiteral("HP LaserJet Pro M404n"), QStringLiteral("OneNote for Windows 10"),
            QStringLiteral("Microsoft XPS Document Writer"), QStringLiteral("Microsoft Print to PDF"),
            QStringLiteral("Fax")}));
    QCOMPARE(jobCounts.first(), DWORD(2));
    QStringList connections;
    // PRINTER_ENUM_CONNECTIONS returns only the network printer, named as \\server\printer.
    QVERIFY(enumPrinters(PRINTER_ENUM_CONNECTIONS, connections));
    QCOMPARE(connections, QStringList {QStringLiteral("\\\\PRINTSRV01\\Canon iR-ADV C3520")});

    // The switch fails the first, size-only call. enumPrinters sees an error other than
    // ERROR_INSUFFICIENT_BUFFER and hands it out through error.
    QVERIFY(machine.setFailure(QStringLiteral("EnumPrinters"), int(ERROR_RPC_S_SERVER_UNAVAILABLE)));
    QStringList none;
    DWORD error = 0;
    QVERIFY(!enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, none, nullptr, &error));
    QCOMPARE(error, ERROR_RPC_S_SERVER_UNAVAILABLE);
}

void TestWinSimDevices::enumPrintersNeedsABigEnoughBuffer()
{
    TestMachine machine;
    DWORD needed = 0;
    // returned starts at 7 to prove a failed call resets it to 0.
    DWORD returned = 7;
    QVERIFY(!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // needed covers five structures plus the strings stored after them, so it must exceed five
    // bare structures.
    QVERIFY(needed > 5 * sizeof(PRINTER_INFO_2W));
    QCOMPARE(returned, DWORD(0));
    // One byte short is still too small; the size check is exact.
    std::vector<BYTE> small(needed - 1);
    QVERIFY(!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, small.data(), needed - 1, &needed, &returned));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Level 1 is refused with ERROR_INVALID_LEVEL, which is why every helper here asks for level
    // 2.
    QVERIFY(!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));
    QCOMPARE(GetLastError(), ERROR_INVALID_LEVEL);
    // A machine without printers needs no buffer at all.
    QVERIFY(machine.modify([](QJsonObject& root) {
        root.insert(QStringLiteral("printers"), QJsonArray());
        return true;
    }));
    QVERIFY(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    QCOMPARE(needed, DWORD(0));
    QCOMPARE(returned, DWORD(0));
}

void TestWinSimDevices::jobCountsBeyond999()
{
    QJsonObject root = TestMachine::sample();
    // cJobs is the number of listed jobs plus extraJobs: 3 + 1497 = 1500.
    QJsonObject busy {{QStringLiteral("Name"), QStringLiteral("Busy")}, {QStringLiteral("Attributes"), 0x240},
        {QStringLiteral("jobs"), jobs(3)}, {QStringLiteral("extraJobs"), 1497}};
    root.insert(QStringLiteral("printers"), QJsonArray {busy});
    TestMachine machine(root);
    QStringList names;
    QList<DWORD> counts;
    QVERIFY(enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, names, &counts));
    QCOMPARE(counts, QList<DWORD> {1500});

    std::wstring name = L"Busy";
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, PRINTER_ACCESS_USE};
    QVERIFY(OpenPrinterW(name.data(), &printer, &defaults));
    DWORD needed = 0;
    DWORD returned = 0;
    // Asks for 999 jobs starting at index 0; the size-only call fails with
    // ERROR_INSUFFICIENT_BUFFER like the printer enumeration.
    QVERIFY(!EnumJobsW(printer, 0, 999, 1, nullptr, 0, &needed, &returned));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    QVERIFY(EnumJobsW(printer, 0, 999, 1, buffer.data(), needed, &needed, &returned));
    QCOMPARE(returned, DWORD(999));
    const auto* infos = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    QCOMPARE(QString::fromWCharArray(infos[0].pDocument), QStringLiteral("doc 1"));
    QCOMPARE(QString::fromWCharArray(infos[0].pPrinterName), QStringLiteral("Busy"));
    // Positions are 1-based, so the 999th entry at index 998 has Position 999.
    QCOMPARE(infos[998].Position, DWORD(999));
    // The tail of the queue.
    QVERIFY(!EnumJobsW(printer, 1499, 10, 1, nullptr, 0, &needed, &returned));
    buffer.assign(needed, 0);
    QVERIFY(EnumJobsW(printer, 1499, 10, 1, buffer.data(), needed, &needed, &returned));
    QCOMPARE(returned, DWORD(1));
    QVERIFY(ClosePrinter(printer));
    // A closed printer handle is dead; closing it again fails with ERROR_INVALID_HANDLE.
    QVERIFY(!ClosePrinter(printer));
    QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
}

void TestWinSimDevices::enumJobsOfAnEmptyQueueNeedsNoBuffer()
{
    TestMachine machine;
    std::wstring name = L"Fax";
    HANDLE printer = nullptr;
    QVERIFY(OpenPrinterW(name.data(), &printer, nullptr));
    // needed and returned start at 1 to prove an empty queue resets both to 0 and succeeds without
    // any buffer.
    DWORD needed = 1;
    DWORD returned = 1;
    QVERIFY(EnumJobsW(printer, 0, 999, 1, nullptr, 0, &needed, &returned));
    QCOMPARE(needed, DWORD(0));
    QCOMPARE(returned, DWORD(0));
    // Object failures apply to a handle that is already open: the next EnumJobs on it fails with
    // ERROR_ACCESS_DENIED.
    QVERIFY(machine.setObjectFailure(QStringLiteral("printers"), QStringLiteral("Fax"), QStringLiteral("EnumJobs"), 5));
    QVERIFY(!EnumJobsW(printer, 0, 999, 1, nullptr, 0, &needed, &returned));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    ClosePrinter(printer);
}

void TestWinSimDevices::openPrinterNamesAndFailures()
{
    TestMachine machine;
    HANDLE printer = nullptr;
    std::wstring unknown = L"No Such Printer";
    QVERIFY(!OpenPrinterW(unknown.data(), &printer, nullptr));
    QCOMPARE(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // On failure the output handle stays null.
    QVERIFY(!printer);
    std::wstring otherCase = L"microsoft print to pdf";
    // Names match regardless of case; GetPrinterW then reports the stored spelling.
    QVERIFY(OpenPrinterW(otherCase.data(), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    QVERIFY(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    QCOMPARE(QString::fromWCharArray(info->pPrinterName), QStringLiteral("Microsoft Print to PDF"));
    QCOMPARE(QString::fromWCharArray(info->pPortName), QStringLiteral("PORTPROMPT:"));
    // An unshared local printer has neither a share name nor a server name, only null pointers.
    QVERIFY(!info->pShareName);
    QVERIFY(!info->pServerName);
    QCOMPARE(info->Attributes, DWORD(0x240));
    ClosePrinter(printer);

    std::wstring network = L"\\\\PRINTSRV01\\Canon iR-ADV C3520";
    QVERIFY(OpenPrinterW(network.data(), &printer, nullptr));
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    buffer.assign(needed, 0);
    QVERIFY(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    // For a connection the server name is the part of the printer name before the second backslash
    // group.
    QCOMPARE(QString::fromWCharArray(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pServerName),
        QStringLiteral("\\\\PRINTSRV01"));
    QVERIFY(machine.setObjectFailure(QStringLiteral("printers"), QStringLiteral("\\\\PRINTSRV01\\Canon iR-ADV C3520"),
        QStringLiteral("GetPrinter"), int(ERROR_RPC_S_SERVER_UNAVAILABLE)));
    QVERIFY(!GetPrinterW(printer, 2, nullptr, 0, &needed));
    QCOMPARE(GetLastError(), ERROR_RPC_S_SERVER_UNAVAILABLE);
    ClosePrinter(printer);

    QVERIFY(
        machine.setObjectFailure(QStringLiteral("printers"), QStringLiteral("Fax"), QStringLiteral("OpenPrinter"), 5));
    std::wstring fax = L"Fax";
    QVERIFY(!OpenPrinterW(fax.data(), &printer, nullptr));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    // 1801 is reported as ERROR_INVALID_PRINTER_NAME, as the next check shows; the global switch
    // hits even a name that opened above.
    QVERIFY(machine.setFailure(QStringLiteral("OpenPrinter"), 1801));
    QVERIFY(!OpenPrinterW(otherCase.data(), &printer, nullptr));
    QCOMPARE(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

void TestWinSimDevices::shareRules_data()
{
    QTest::addColumn<QString>("shareName");
    QTest::addColumn<int>("error");
    // Valid share names may contain spaces and non-ASCII text and are at most 80 characters long.
    // Empty names, longer names and any of the nine forbidden characters are rejected with
    // ERROR_INVALID_SHARENAME.
    QTest::newRow("spooler name and suffix") << "HP LaserJet Pro M404n_share" << 0;
    QTest::newRow("80 characters") << QString(80, QLatin1Char('s')) << 0;
    QTest::newRow("81 characters") << QString(81, QLatin1Char('s')) << int(ERROR_INVALID_SHARENAME);
    QTest::newRow("empty") << "" << int(ERROR_INVALID_SHARENAME);
    QTest::newRow("chinese") << "行政部打印机" << 0;
    const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : forbidden)
        QTest::newRow(qPrintable(QStringLiteral("contains %1").arg(c)))
            << QStringLiteral("a%1b").arg(c) << int(ERROR_INVALID_SHARENAME);
    // The network printer's name contains backslashes, so its name plus suffix fails the
    // forbidden-character rule.
    QTest::newRow("network name and suffix")
        << "\\\\PRINTSRV01\\Canon iR-ADV C3520_share" << int(ERROR_INVALID_SHARENAME);
    // A name already used by another shared printer is a duplicate whatever its case. A name left
    // on a printer without the shared bit (0x240 instead of 0x248) does not block reuse.
    QTest::newRow("another printer's share") << "Shared One" << int(NERR_DUPLICATE_SHARE);
    QTest::newRow("another printer's share, other case") << "SHARED one" << int(NERR_DUPLICATE_SHARE);
    QTest::newRow("share of an unshared printer") << "Old Share" << 0;
}

void TestWinSimDevices::shareRules()
{
    QFETCH(QString, shareName);
    QFETCH(int, error);
    QJsonObject root = TestMachine::sample();
    QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
    printers.append(QJsonObject {{QStringLiteral("Name"), QStringLiteral("Other")},
        {QStringLiteral("Attributes"), 0x248}, {QStringLiteral("ShareName"), QStringLiteral("Shared One")}});
    printers.append(QJsonObject {{QStringLiteral("Name"), QStringLiteral("Unshared")},
        {QStringLiteral("Attributes"), 0x240}, {QStringLiteral("ShareName"), QStringLiteral("Old Share")}});
    root.insert(QStringLiteral("printers"), printers);
    TestMachine machine(root);
    const QString target = QStringLiteral("HP LaserJet Pro M404n");
    const QJsonObject before = printerNamed(target);

    // The target is the first sample printer; share() adds its suffix only if the row's name
    // carries one.
    QCOMPARE(int(share(target, shareName)), error);
    const QJsonObject after = printerNamed(target);
    if (error != 0) {
        // A rejected name leaves the stored record unchanged and writes no journal entry.
        QCOMPARE(after, before);
        QVERIFY(machine.journal(QStringLiteral("spooler.setPrinter")).isEmpty());
        return;
    }
    QCOMPARE(after.value(QStringLiteral("ShareName")).toString(), shareName);
    // The sample value 0x244 with PRINTER_ATTRIBUTE_SHARED (0x8) added; no other bit changes.
    QCOMPARE(after.value(QStringLiteral("Attributes")).toInt(), 0x244 | 0x8);
    // Each successful SetPrinter records one journal entry naming the printer and the share name
    // that was set.
    const QVector<QJsonObject> entries = machine.journal(QStringLiteral("spooler.setPrinter"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().value(QStringLiteral("printer")).toString(), target);
    QCOMPARE(entries.first().value(QStringLiteral("shareName")).toString(), shareName);
}

void TestWinSimDevices::sharingKeepsOtherAttributes()
{
    TestMachine machine;
    QCOMPARE(share(QStringLiteral("Fax"), QStringLiteral("Fax_share")), ERROR_SUCCESS);
    // The stored attributes keep all of the fax printer's other bits and gain only the shared bit.
    QCOMPARE(printerNamed(QStringLiteral("Fax")).value(QStringLiteral("Attributes")).toInt(), 0x4248);
    // Sharing the same printer again under its own share name is no duplicate.
    QCOMPARE(share(QStringLiteral("Fax"), QStringLiteral("fax_SHARE")), ERROR_SUCCESS);
}

void TestWinSimDevices::sharingNeedsAdministerAccess()
{
    TestMachine machine;
    // With only PRINTER_ACCESS_USE the share attempt fails with ERROR_ACCESS_DENIED and no share
    // name is stored.
    QCOMPARE(share(QStringLiteral("Fax"), QStringLiteral("Fax_share"), PRINTER_ACCESS_USE), ERROR_ACCESS_DENIED);
    QVERIFY(printerNamed(QStringLiteral("Fax")).value(QStringLiteral("ShareName")).isNull());
}

void TestWinSimDevices::setPrinterFailureSwitches()
{
    TestMachine machine;
    // The object failure is tied to one printer, so another printer still shares successfully
    // afterwards.
    QVERIFY(machine.setObjectFailure(QStringLiteral("printers"), QStringLiteral("Fax"), QStringLiteral("SetPrinter"),
        int(ERROR_INVALID_PRINTER_STATE)));
    // The failed SetPrinter must not touch the stored record.
    const QJsonObject before = printerNamed(QStringLiteral("Fax"));
    QCOMPARE(share(QStringLiteral("Fax"), QStringLiteral("Fax_share")), ERROR_INVALID_PRINTER_STATE);
    QCOMPARE(printerNamed(QStringLiteral("Fax")), before);
    QCOMPARE(share(QStringLiteral("Microsoft Print to PDF"), QStringLiteral("pdf")), ERROR_SUCCESS);
    // The switches are set in reverse call order. Each later one fails an earlier step of share(),
    // so the reported error moves from SetPrinter to GetPrinter to OpenPrinter. 5, 6 and 1801 come
    // back as the named errors compared here.
    QVERIFY(machine.setFailure(QStringLiteral("SetPrinter"), 5));
    QCOMPARE(share(QStringLiteral("Microsoft XPS Document Writer"), QStringLiteral("xps")), ERROR_ACCESS_DENIED);
    QVERIFY(machine.setFailure(QStringLiteral("GetPrinter"), 6));
    QCOMPARE(share(QStringLiteral("Microsoft XPS Document Writer"), QStringLiteral("xps")), ERROR_INVALID_HANDLE);
    QVERIFY(machine.setFailure(QStringLiteral("OpenPrinter"), 1801));
    QCOMPARE(share(QStringLiteral("Microsoft XPS Document Writer"), QStringLiteral("xps")), ERROR_INVALID_PRINTER_NAME);
    // FormatMessageW returns the system's own text for this error, including the trailing CRLF.
    QCOMPARE(systemText(ERROR_INVALID_PRINTER_NAME), QStringLiteral("打印机名无效。\r\n"));
    // NERR codes have no text in the system message table; the lookup fails with
    // ERROR_MR_MID_NOT_FOUND.
    QVERIFY(systemText(NERR_DUPLICATE_SHARE).isEmpty());
    QCOMPARE(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

void TestWinSimDevices::purgeRemovesAllJobs()
{
    TestMachine machine;
    std::wstring name = L"HP LaserJet Pro M404n";
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    QVERIFY(OpenPrinterW(name.data(), &printer, &defaults));
    // Level 0 with a null buffer carries just a command; the purge empties the stored job list.
    QVERIFY(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PURGE));
    QVERIFY(printerNamed(QStringLiteral("HP LaserJet Pro M404n")).value(QStringLiteral("jobs")).toArray().isEmpty());
    // Another command value is rejected with ERROR_INVALID_PRINTER_COMMAND, and the journal
    // afterwards holds only the one purge.
    QVERIFY(!SetPrinterW(printer, 0, nullptr, 1));
    QCOMPARE(GetLastError(), ERROR_INVALID_PRINTER_COMMAND);
    ClosePrinter(printer);
    QCOMPARE(machine.journal(QStringLiteral("spooler.purge")).size(), 1);
}

void TestWinSimDevices::spoolerSeesWhatWmiSees()
{
    // One list: a printer added to the machine is at once in the spooler's enumeration, and a
    // printer removed while a handle is open fails the next call on that handle.
    TestMachine machine;
    std::wstring name = L"Fax";
    HANDLE printer = nullptr;
    QVERIFY(OpenPrinterW(name.data(), &printer, nullptr));
    // Removes the printer whose handle is open and adds a new one in the stored JSON. The spooler
    // view follows on the very next call.
    QVERIFY(machine.modify([](QJsonObject& root) {
        QJsonArray printers;
        for (const QJsonValue& p : root.value(QStringLiteral("printers")).toArray()) {
            if (p.toObject().value(QStringLiteral("Name")).toString() != QLatin1String("Fax"))
                printers.append(p);
        }
        printers.append(
            QJsonObject {{QStringLiteral("Name"), QStringLiteral("Office")}, {QStringLiteral("Attributes"), 0x240}});
        root.insert(QStringLiteral("printers"), printers);
        return true;
    }));
    QStringList names;
    QVERIFY(enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, names));
    QVERIFY(names.contains(QStringLiteral("Office")));
    QVERIFY(!names.contains(QStringLiteral("Fax")));
    DWORD needed = 0;
    QVERIFY(!GetPrinterW(printer, 2, nullptr, 0, &needed));
    QCOMPARE(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    ClosePrinter(printer);
}

void TestWinSimDevices::workersAndGuiThreadShareTheMachine()
{
    // Three pool workers and the GUI thread at once: each queues test pages through WMI while
    // it enumerates printers and devices; no page may get lost and no call may fail.
    TestMachine machine;
    // The current thread runs work() too, so three extra threads plus this one make four workers.
    constexpr int threads = 4;
    constexpr int rounds = 25;
    // Shared by all threads; every failed step adds one, so any lost or failed call shows up in
    // the final check.
    std::atomic<int> failures {0};
    auto work = [&] {
        // Each thread needs its own COM initialisation. If it fails there is nothing to
        // uninitialise, so the thread returns at once.
        if (FAILED(CoInitialize(nullptr))) {
            ++failures;
            return;
        }
        IWbemLocator* locator = nullptr;
        IWbemServices* services = nullptr;
        // If creating the locator or connecting fails, that counts once and all rounds are
        // skipped. The releases below handle whichever pointers were set.
        if (FAILED(CoCreateInstance(
                CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, reinterpret_cast<void**>(&locator)))
            || FAILED(locator->ConnectServer(
                _bstr_t(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) {
            ++failures;
        } else {
            for (int i = 0; i < rounds; ++i) {
                IWbemClassObject* out = nullptr;
                // Each successful PrintTestPage call queues one job on the first sample printer,
                // so the queue size at the end counts the calls that really reached the machine.
                if (FAILED(services->ExecMethod(_bstr_t(L"Win32_Printer.DeviceID=\"HP LaserJet Pro M404n\""),
                        _bstr_t(L"PrintTestPage"), 0, nullptr, nullptr, &out, nullptr)))
                    ++failures;
                else
                    out->Release();
                IEnumWbemClassObject* enumerator = nullptr;
                if (FAILED(services->ExecQuery(_bstr_t(L"WQL"),
                        _bstr_t(L"SELECT * FROM Win32_PnPEntity WHERE Present = TRUE"), 0, nullptr, &enumerator)))
                    ++failures;
                else
                    enumerator->Release();
                QStringList names;
                // The counts must stay at five printers and one print-support device, since no
                // round adds printers or devices.
                if (!enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, names) || names.size() != 5)
                    ++failures;
                if (presentUsbPrintSupport() != QStringList {QStringLiteral("EPSON L3150 Series")})
                    ++failures;
            }
        }
        if (services)
            services->Release();
        if (locator)
            locator->Release();
        CoUninitialize();
    };
    std::vector<std::thread> workers;
    // Start at 1 because the current thread is worker number 0.
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    QCOMPARE(failures.load(), 0);
    const QJsonArray queued
        = printerNamed(QStringLiteral("HP LaserJet Pro M404n")).value(QStringLiteral("jobs")).toArray();
    // The two sample jobs plus one per call: 2 + 4 * 25 = 102. Unique JobIds show that concurrent
    // calls never handed out the same id.
    QCOMPARE(queued.size(), 2 + threads * rounds);
    QSet<int> ids;
    for (const QJsonValue& job : queued)
        ids.insert(job.toObject().value(QStringLiteral("JobId")).toInt());
    QCOMPARE(ids.size(), queued.size());
    QCOMPARE(machine.journal(QStringLiteral("wmi.method")).size(), threads * rounds);
}

// The macro defines main; the slots defined after it are already declared in the class, so their
// position does not matter.
QTEST_GUILESS_MAIN(TestWinSimDevices)
void TestWinSimDevices::computerNameNeedsRoomForItsTerminator()
{
    TestMachine machine;
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    std::fill(std::begin(buffer), std::end(buffer), L'x');
    DWORD size = 15; // "DESKTOP-7H2K9QF" is 15 characters long
    // Size must count the terminator. On ERROR_BUFFER_OVERFLOW it is set to the needed 16 and the
    // buffer is not touched, so the first character is still 'x'.
    QVERIFY(!GetComputerNameW(buffer, &size));
    QCOMPARE(GetLastError(), ERROR_BUFFER_OVERFLOW);
    QCOMPARE(size, DWORD(16));
    QCOMPARE(buffer[0], L'x');
    size = 16;
    QVERIFY(GetComputerNameW(buffer, &size));
    // On success size counts characters without the terminator.
    QCOMPARE(size, DWORD(15));
    QCOMPARE(QString::fromWCharArray(buffer), QStringLiteral("DESKTOP-7H2K9QF"));

    QVERIFY(machine.setFailure(QStringLiteral("GetComputerNameW"), int(ERROR_ACCESS_DENIED)));
    size = 16;
    QVERIFY(!GetComputerNameW(buffer, &size));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
}

void TestWinSimDevices::displayAdaptersThenTheirMonitors()
{
    TestMachine machine;
    DISPLAY_DEVICEW device;
    // DISPLAY_DEVICEW must carry its own size in cb; the uninitialised structure is rejected.
    QVERIFY(!EnumDisplayDevicesW(nullptr, 0, &device, 0)); // cb not set
    device.cb = sizeof(device);
    QVERIFY(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    QCOMPARE(QString::fromWCharArray(device.DeviceName), QStringLiteral("\\\\.\\DISPLAY1"));
    QCOMPARE(QString::fromWCharArray(device.DeviceString), QStringLiteral("Intel(R) UHD Graphics 630"));
    QCOMPARE(device.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
    QVERIFY(!EnumDisplayDevicesW(nullptr, 1, &device, 0));
    QCOMPARE(GetLastError(), ERROR_NO_MORE_ITEMS);

    // Passing an adapter name lists that adapter's monitors; the name matches regardless of case.
    // The adapter has one monitor, and an unknown adapter has none.
    QVERIFY(EnumDisplayDevicesW(L"\\\\.\\display1", 0, &device, 0));
    QCOMPARE(QString::fromWCharArray(device.DeviceName), QStringLiteral("\\\\.\\DISPLAY1\\Monitor0"));
    QCOMPARE(QString::fromWCharArray(device.DeviceString), QStringLiteral("通用即插即用监视器"));
    QVERIFY(!EnumDisplayDevicesW(L"\\\\.\\DISPLAY1", 1, &device, 0));
    QVERIFY(!EnumDisplayDevicesW(L"\\\\.\\DISPLAY9", 0, &device, 0));

    // A text longer than its field is cut, terminator included.
    QVERIFY(machine.modify([](QJsonObject& root) {
        QJsonObject system = root.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("displays"),
                      QJsonArray{QJsonObject{{QStringLiteral("DeviceName"), QString(40, QLatin1Char('n'))}}});
        root.insert(QStringLiteral("system"), system);
        return true;
    }));
    QVERIFY(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    // DeviceName holds 32 wide characters, so a 40-character name keeps 31 and ends in the
    // terminator.
    QCOMPARE(QString::fromWCharArray(device.DeviceName), QString(31, QLatin1Char('n')));
}

#include "tst_winsim_devices.moc"
