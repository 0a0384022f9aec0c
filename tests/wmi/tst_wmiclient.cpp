/*
 * Checks WmiClient against the WinSim COM layer, whose data comes from a JSON machine file held by
 * the shared m_machine. Small helpers build VARIANTs of each type to test the two conversion rules
 * directly: variantToText rewrites one text in place, and appendVariantText appends to a list. The
 * query tests load queryMachine() with use(), connect a fresh client, and check both the returned
 * flag and what each call appends. Failures are injected through withFailure or by corrupting or
 * deleting the machine file. After each client is destroyed, the tests check whether COM is still
 * initialised.
 */
#include <QtTest>

#include "Bstr.h"
#include "ComApi.h"
#include "ComSupport.h"
#include "platform/WmiClient.h"
#include "Variant.h"
#include "WmiTestMachine.h"

using WinSim::VARIANT;
using Texts = WmiClient::Texts;

// Registers VARIANT with Qt's metatype system so it can be a QTest data column through addColumn
// and QFETCH.
Q_DECLARE_METATYPE(WinSim::VARIANT)

namespace
{
// Sets only the type tag; callers fill the union member that matches it.
VARIANT makeVariant(WinSim::VARTYPE vt)
{
    VARIANT v;
    v.vt = vt;
    return v;
}

// Builds a signed 32-bit value, which the row rule and the list rule are expected to print
// differently.
VARIANT i4(std::int32_t value)
{
    VARIANT v = makeVariant(WinSim::VT_I4);
    v.lVal = value;
    return v;
}

// The value owns its text; the rule that takes the value over frees it.
VARIANT bstr(const std::wstring& text)
{
    VARIANT v = makeVariant(WinSim::VT_BSTR);
    v.bstrVal = WinSim::SysAllocStringLen(text.c_str(), static_cast<WinSim::UINT>(text.size()));
    return v;
}

// Builds a zero-based one-dimensional array whose elements are BSTRs allocated through bstr(); the
// array's elements hold those strings.
VARIANT bstrArray(const std::vector<std::wstring>& texts)
{
    VARIANT v = makeVariant(WinSim::VT_ARRAY | WinSim::VT_BSTR);
    v.parray = WinSim::SafeArrayCreateVector(WinSim::VT_BSTR, 0, static_cast<WinSim::ULONG>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        static_cast<WinSim::BSTR*>(v.parray->pvData)[i] = bstr(texts[i]).bstrVal;
    return v;
}

// Converts the calendar fields to an OLE date with SystemTimeToVariantTime, so the rule under test
// must convert it back.
VARIANT date(int year, int month, int day, int hour, int minute, int second)
{
    WinSim::SYSTEMTIME time;
    time.wYear = static_cast<WinSim::WORD>(year);
    time.wMonth = static_cast<WinSim::WORD>(month);
    time.wDay = static_cast<WinSim::WORD>(day);
    time.wHour = static_cast<WinSim::WORD>(hour);
    time.wMinute = static_cast<WinSim::WORD>(minute);
    time.wSecond = static_cast<WinSim::WORD>(second);
    VARIANT v = makeVariant(WinSim::VT_DATE);
    WinSim::SystemTimeToVariantTime(&time, &v.date);
    return v;
}

// Every class the query tests read, in the machine file's value form.
QJsonObject queryMachine()
{
    // Classes under "wmi" map to arrays of objects, and QJsonValue() makes a property null. The
    // tests read Win32_Printer rows from "printers" and Win32_PnPEntity rows from "devices";
    // CancelAllJobs empties a printer's "jobs".
    QJsonObject wmi;
    wmi.insert("Win32_SoundDevice", QJsonArray{QJsonObject{{"Name", "Realtek Audio"}, {"Manufacturer", "Realtek"}},
                                               QJsonObject{{"Name", "Virtual Audio"}, {"Manufacturer", QJsonValue()}},
                                               QJsonObject{{"Name", "NVIDIA Audio"}, {"Manufacturer", "NVIDIA"}}});
    wmi.insert("Win32_BaseBoard",
               QJsonArray{QJsonObject{{"Manufacturer", "ASUS"}, {"Product", QJsonValue()}, {"Version", "Rev 1.xx"}}});
    QJsonObject root;
    root.insert("wmi", wmi);
    root.insert("printers",
                QJsonArray{QJsonObject{{"Name", "Office"}, {"Attributes", 0x48}, {"PortName", "USB001"},
                                       {"ServerName", QJsonValue()}, {"jobs", QJsonArray{QJsonObject{{"JobId", 1}}}}},
                           QJsonObject{{"Name", "Plain"}, {"Attributes", 0x40}, {"PortName", "LPT1:"},
                                       {"ServerName", QJsonValue()}}});
    root.insert("devices", QJsonArray{QJsonObject{{"Name", "USB Printing Support"},
                                                  {"PNPClass", "USB"},
                                                  {"DeviceID", "USB\\VID_04B8&PID_0005\\1"},
                                                  {"HardwareID", QJsonArray{"USB\\VID_04B8&PID_0005", "USB\\Class_07"}}}});
    return root;
}
} // namespace

// Every test replaces m_machine's content with use() or useBytes() before connecting, so no test
// depends on the machine an earlier test left behind.
class TestWmiClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rowRuleTextPerType_data();
    void rowRuleTextPerType();
    void listRuleTextPerType_data();
    void listRuleTextPerType();

    void queryColumnLeavesOutNullValues();
    void queryColumnsFlattensAndSkipsNull();
    void queryRowsHasOneTextPerProperty();
    void listValuedPropertyGivesNothing();
    void queryListRowsKeepsGapsPerObject();
    void queryNeverClearsOutList();
    void unknownClassOrFailedQueryReturnsFalse_data();
    void unknownClassOrFailedQueryReturnsFalse();

    void execMethodWithoutMatchesIsTrueAndEmpty();
    void execMethodReturnsValuePerObject();
    void execMethodFailureGivesEmptyTextsAndDebugLines();

    void connectFails_data();
    void connectFails();
    void unconnectedClientFailsAndLeavesComAlone();
    void connectedClientGivesComBack();
    void pnpIdAndNameNumbersFromLastCharacter();

private:
    WmiTestMachine m_machine;
};

// Stops the run early if the machine file could not be set up, since every other test relies on
// it.
void TestWmiClient::initTestCase()
{
    QVERIFY(m_machine.isValid());
}

// Each row presets the text to "before" and expects "expected" afterwards. Where the two match,
// the rule left the text alone for that type.
void TestWmiClient::rowRuleTextPerType_data()
{
    QTest::addColumn<VARIANT>("value");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("expected");

    VARIANT ui2 = makeVariant(WinSim::VT_UI2);
    ui2.uiVal = 65535;
    VARIANT ui4 = makeVariant(WinSim::VT_UI4);
    ui4.ulVal = 4294967295u;
    VARIANT ui8 = makeVariant(WinSim::VT_UI8);
    ui8.ullVal = 18446744073709551615ull;
    VARIANT yes = makeVariant(WinSim::VT_BOOL);
    yes.boolVal = WinSim::VARIANT_TRUE;
    VARIANT no = makeVariant(WinSim::VT_BOOL);
    no.boolVal = WinSim::VARIANT_FALSE;
    VARIANT i8 = makeVariant(WinSim::VT_I8);
    i8.llVal = 42;
    VARIANT i2 = makeVariant(WinSim::VT_I2);
    i2.iVal = 7;
    VARIANT ui1 = makeVariant(WinSim::VT_UI1);
    ui1.bVal = 7;
    VARIANT r8 = makeVariant(WinSim::VT_R8);
    r8.dblVal = 1.5;
    VARIANT badDate = makeVariant(WinSim::VT_DATE);
    badDate.date = -1.0e7; // before the year 100: no conversion
    const VARIANT array = bstrArray({L"a", L"b"});

    // Empty and null clear the text even when it held something.
    QTest::newRow("empty") << makeVariant(WinSim::VT_EMPTY) << "x" << "";
    QTest::newRow("null") << makeVariant(WinSim::VT_NULL) << "x" << "";
    QTest::newRow("i4") << i4(3600) << "" << "3600";
    QTest::newRow("i4 negative") << i4(-5) << "" << "-5";
    // The row rule reads VT_I4 as signed, unlike the list rule, which reads the same bits
    // unsigned.
    QTest::newRow("i4 wrapped uint32 reads signed") << i4(INT32_MIN) << "" << "-2147483648";
    QTest::newRow("ui2") << ui2 << "" << "65535";
    QTest::newRow("ui4") << ui4 << "" << "4294967295";
    QTest::newRow("ui8") << ui8 << "" << "18446744073709551615";
    // The rule writes the stored boolean number, so VARIANT_TRUE appears as -1.
    QTest::newRow("bool true") << yes << "" << "-1";
    QTest::newRow("bool false") << no << "" << "0";
    QTest::newRow("bstr") << bstr(L"HP LaserJet \\\\srv") << "" << "HP LaserJet \\\\srv";
    QTest::newRow("bstr chinese") << bstr(L"虚拟打印机") << "" << "虚拟打印机";
    // The expected text pads each field to two digits, so 8:05:09 becomes 08:05:09.
    QTest::newRow("date zero padded") << date(2024, 1, 1, 8, 5, 9) << "" << "2024-01-01 08:05:09";
    // When the date cannot be converted, the earlier text survives.
    QTest::newRow("date unconvertible keeps text") << badDate << "kept" << "kept";
    // Types without a row rule, including 64-bit signed integers, leave the text exactly as it
    // was.
    QTest::newRow("i8 unchanged") << i8 << "kept" << "kept";
    QTest::newRow("i2 unchanged") << i2 << "" << "";
    QTest::newRow("ui1 unchanged") << ui1 << "" << "";
    QTest::newRow("r8 unchanged") << r8 << "" << "";
    QTest::newRow("array unchanged") << array << "" << "";
}

void TestWmiClient::rowRuleTextPerType()
{
    QFETCH(VARIANT, value);
    QFETCH(QString, before);
    QFETCH(QString, expected);
    // The text is passed in and out by reference, so preset it to show whether the rule touches
    // it.
    std::wstring text = before.toStdWString();
    WmiClient::variantToText(value, text);
    QCOMPARE(QString::fromStdWString(text), expected);
}

// Each row lists what appendVariantText adds after an existing entry; an empty list means that
// type adds nothing.
void TestWmiClient::listRuleTextPerType_data()
{
    QTest::addColumn<VARIANT>("value");
    QTest::addColumn<QStringList>("expected");

    VARIANT i8 = makeVariant(WinSim::VT_I8);
    i8.llVal = -9000000000LL;
    VARIANT ui2 = makeVariant(WinSim::VT_UI2);
    ui2.uiVal = 64;
    VARIANT ui4 = makeVariant(WinSim::VT_UI4);
    ui4.ulVal = 64;
    VARIANT ui8 = makeVariant(WinSim::VT_UI8);
    ui8.ullVal = 64;
    VARIANT yes = makeVariant(WinSim::VT_BOOL);
    yes.boolVal = WinSim::VARIANT_TRUE;
    VARIANT r8 = makeVariant(WinSim::VT_R8);
    r8.dblVal = 1.5;
    const VARIANT array = bstrArray({L"a"});

    // Empty and null append nothing, whereas an empty BSTR still appends one empty text.
    QTest::newRow("empty") << makeVariant(WinSim::VT_EMPTY) << QStringList();
    QTest::newRow("null") << makeVariant(WinSim::VT_NULL) << QStringList();
    QTest::newRow("i4") << i4(3200) << QStringList{"3200"};
    // A 4 GB video memory size arrives wrapped; read unsigned it is right again.
    QTest::newRow("i4 above 2^31 reads unsigned") << i4(static_cast<std::int32_t>(0xC0000000u))
                                                   << QStringList{"3221225472"};
    // -1 is 0xFFFFFFFF read unsigned, which is 4294967295.
    QTest::newRow("i4 minus one") << i4(-1) << QStringList{"4294967295"};
    // VT_I8 keeps all 64 bits and its sign in the list rule, although the row rule ignores it.
    QTest::newRow("i8 whole 64 bits") << i8 << QStringList{"-9000000000"};
    QTest::newRow("bstr 64-bit decimal") << bstr(L"17179869184") << QStringList{"17179869184"};
    QTest::newRow("bstr empty still counts") << bstr(L"") << QStringList{""};
    // Dates, booleans, unsigned integers, doubles and arrays have no list rule.
    QTest::newRow("date") << date(2024, 1, 1, 8, 5, 9) << QStringList();
    QTest::newRow("bool") << yes << QStringList();
    QTest::newRow("ui2") << ui2 << QStringList();
    QTest::newRow("ui4") << ui4 << QStringList();
    QTest::newRow("ui8") << ui8 << QStringList();
    QTest::newRow("r8") << r8 << QStringList();
    QTest::newRow("array") << array << QStringList();
}

void TestWmiClient::listRuleTextPerType()
{
    QFETCH(VARIANT, value);
    QFETCH(QStringList, expected);
    // The entry placed first proves the rule appends rather than replaces the list.
    Texts out{L"earlier"};
    WmiClient::appendVariantText(value, out);
    QStringList got;
    // Starts at index 1 to skip the preset entry.
    for (size_t i = 1; i < out.size(); ++i)
        got.append(QString::fromStdWString(out[i]));
    QCOMPARE(QString::fromStdWString(out.front()), QStringLiteral("earlier"));
    QCOMPARE(got, expected);
}

// Virtual Audio's null Manufacturer is dropped, so three devices give two texts in enumeration
// order.
void TestWmiClient::queryColumnLeavesOutNullValues()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    Texts out;
    QVERIFY(wmi.queryColumn(L"SELECT * FROM Win32_SoundDevice", L"Manufacturer", out));
    QCOMPARE(out, (Texts{L"Realtek", L"NVIDIA"}));
}

// The properties of each object go into one flat list in the order requested, and the null Product
// is skipped.
void TestWmiClient::queryColumnsFlattensAndSkipsNull()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    Texts out;
    QVERIFY(wmi.queryColumns(L"SELECT * FROM Win32_BaseBoard", {L"Manufacturer", L"Product", L"Version"}, out));
    QCOMPARE(out, (Texts{L"ASUS", L"Rev 1.xx"}));
}

// Each row has one text per requested property, in order. Null or unknown properties such as
// ServerName and NoSuch give "" so the columns stay aligned.
void TestWmiClient::queryRowsHasOneTextPerProperty()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    std::vector<WmiClient::Row> rows;
    QVERIFY(wmi.queryRows(L"SELECT * FROM Win32_Printer", {L"Name", L"Shared", L"ServerName", L"Attributes", L"NoSuch"},
                          rows));
    QCOMPARE(rows.size(), size_t(2));
    // Attributes 0x48 is 72 in decimal and 0x40 is 64. Shared does not appear in the printer JSON,
    // yet the test expects -1 and 0.
    QCOMPARE(rows[0], (WmiClient::Row{L"Office", L"-1", L"", L"72", L""}));
    QCOMPARE(rows[1], (WmiClient::Row{L"Plain", L"0", L"", L"64", L""}));
}

// HardwareID holds an array. A row gives "" for it, and a column gets no entry at all.
void TestWmiClient::listValuedPropertyGivesNothing()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    std::vector<WmiClient::Row> rows;
    QVERIFY(wmi.queryRows(L"SELECT * FROM Win32_PnPEntity", {L"HardwareID", L"Name"}, rows));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0], (WmiClient::Row{L"", L"USB Printing Support"}));
    Texts column;
    QVERIFY(wmi.queryColumn(L"SELECT * FROM Win32_PnPEntity", L"HardwareID", column));
    QVERIFY(column.empty());
}

// A ValueRow holds optional cells, so a null property is told apart from an empty string; rows
// come in enumeration order.
void TestWmiClient::queryListRowsKeepsGapsPerObject()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    std::vector<WmiClient::ValueRow> rows;
    QVERIFY(wmi.queryListRows(L"SELECT * FROM Win32_SoundDevice", {L"Name", L"Manufacturer"}, rows));
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[1][0].value_or(L"?"), std::wstring(L"Virtual Audio"));
    // Virtual Audio's null Manufacturer becomes an empty optional, not "".
    QVERIFY(!rows[1][1].has_value());
    QCOMPARE(rows[2][0].value_or(L"?"), std::wstring(L"NVIDIA Audio"));
    QCOMPARE(rows[2][1].value_or(L"?"), std::wstring(L"NVIDIA"));
}

// A query that matches nothing still succeeds and leaves whatever the list already held.
void TestWmiClient::queryNeverClearsOutList()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    Texts out{L"kept"};
    QVERIFY(wmi.queryColumn(L"SELECT * FROM Win32_SoundDevice WHERE Name = 'nothing'", L"Name", out));
    QCOMPARE(out, (Texts{L"kept"}));
}

// An empty failure loads the plain machine, so only the query text itself fails. The other rows
// make the ExecQuery step fail for the class queried.
void TestWmiClient::unknownClassOrFailedQueryReturnsFalse_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("query");
    QTest::newRow("unknown class") << QString() << "SELECT * FROM Win32_NoSuchClass";
    QTest::newRow("query outside the subset") << QString() << "SELECT FROM";
    QTest::newRow("ExecQuery access denied") << "ExecQuery" << "SELECT * FROM Win32_SoundDevice";
    QTest::newRow("ExecQuery of the class") << "ExecQuery:Win32_SoundDevice" << "SELECT * FROM Win32_SoundDevice";
}

void TestWmiClient::unknownClassOrFailedQueryReturnsFalse()
{
    QFETCH(QString, failure);
    QFETCH(QString, query);
    QJsonObject root = queryMachine();
    if (!failure.isEmpty())
        root = WmiTestMachine::withFailure(root, failure, 0x80041003LL);
    QVERIFY(m_machine.use(root));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    const std::wstring text = query.toStdWString();
    Texts out{L"kept"};
    // Each query method must return false and leave out, rows and valueRows as they were.
    QVERIFY(!wmi.queryColumn(text.c_str(), L"Name", out));
    QVERIFY(!wmi.queryColumns(text.c_str(), {L"Name"}, out));
    QCOMPARE(out, (Texts{L"kept"}));
    std::vector<WmiClient::Row> rows;
    QVERIFY(!wmi.queryRows(text.c_str(), {L"Name"}, rows));
    std::vector<WmiClient::ValueRow> valueRows;
    QVERIFY(!wmi.queryListRows(text.c_str(), {L"Name"}, valueRows));
    // execMethod runs the same failing query and must also report false without appending.
    QVERIFY(!wmi.execMethod(text.c_str(), L"CancelAllJobs", out));
    QVERIFY(rows.empty() && valueRows.empty());
    QCOMPARE(out, (Texts{L"kept"}));
}

// With no matching objects, the method is never called, so the result is true and nothing is
// appended.
void TestWmiClient::execMethodWithoutMatchesIsTrueAndEmpty()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    Texts out;
    // The filter names a printer that the machine does not hold.
    QVERIFY(wmi.execMethod(L"SELECT * FROM Win32_Printer WHERE Name='Nobody'", L"CancelAllJobs", out));
    QVERIFY(out.empty());
}

// One text is appended for each matching object. The call also changes the machine, which the test
// then reads back through current().
void TestWmiClient::execMethodReturnsValuePerObject()
{
    QVERIFY(m_machine.use(queryMachine()));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    Texts out;
    QVERIFY(wmi.execMethod(L"SELECT * FROM Win32_Printer WHERE Name='Office'", L"CancelAllJobs", out));
    QCOMPARE(out, (Texts{L"0"}));
    // The jobs array starts with one job, and CancelAllJobs is expected to have emptied it.
    const QJsonArray printers = m_machine.current().value("printers").toArray();
    QVERIFY(printers.at(0).toObject().value("jobs").toArray().isEmpty());
}

// Both printers match and each method call fails. The result is still true, with one empty text
// and one debug line per printer.
void TestWmiClient::execMethodFailureGivesEmptyTextsAndDebugLines()
{
    QVERIFY(m_machine.use(WmiTestMachine::withFailure(queryMachine(), "ExecMethod", 0x80041003LL)));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    // Expected once per printer, hence the two identical registrations; a missing or extra message
    // fails the test.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^clear printer jobs fail: Access denied"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^clear printer jobs fail: Access denied"));
    Texts out;
    QVERIFY(wmi.execMethod(L"SELECT * FROM Win32_Printer", L"CancelAllJobs", out));
    QCOMPARE(out, (Texts{L"", L""}));
    const QJsonArray printers = m_machine.current().value("printers").toArray();
    // The failed calls left the job list unchanged.
    QCOMPARE(printers.at(0).toObject().value("jobs").toArray().size(), 1);
}

// An empty machineBytes means a failure is injected at the named connection step. Otherwise the
// bytes replace the machine file, and "missing" deletes it instead.
void TestWmiClient::connectFails_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("machineBytes");
    QTest::newRow("CoInitialize") << "CoInitialize" << QByteArray();
    QTest::newRow("CoCreateInstance") << "CoCreateInstance" << QByteArray();
    QTest::newRow("ConnectServer") << "ConnectServer" << QByteArray();
    QTest::newRow("CoSetProxyBlanket") << "CoSetProxyBlanket" << QByteArray();
    // Neither malformed JSON nor a JSON array is accepted as a machine description.
    QTest::newRow("malformed machine") << QString() << QByteArray("{ not json");
    QTest::newRow("machine not an object") << QString() << QByteArray("[1, 2]");
    QTest::newRow("machine file missing") << QString() << QByteArray("missing");
}

void TestWmiClient::connectFails()
{
    QFETCH(QString, failure);
    QFETCH(QByteArray, machineBytes);
    if (machineBytes.isEmpty())
        QVERIFY(m_machine.use(WmiTestMachine::withFailure(queryMachine(), failure, 0x80070005LL)));
    else if (machineBytes == "missing")
        QVERIFY(QFile::remove(m_machine.path()));
    else
        QVERIFY(m_machine.useBytes(machineBytes));
    {
        // The inner scope runs the destructor before COM state is checked below.
        WmiClient wmi;
        QVERIFY(!wmi.connect());
    }
    // Whatever the failed connection obtained is given back with the client.
    QVERIFY(!WinSim::CoIsInitialized());
}

// The test initialises COM itself before creating the client. An unconnected client must then fail
// every call without touching the outputs.
void TestWmiClient::unconnectedClientFailsAndLeavesComAlone()
{
    QVERIFY(m_machine.use(queryMachine()));
    QVERIFY(WinSim::SUCCEEDED(WinSim::CoInitialize(nullptr)));
    {
        WmiClient wmi;
        Texts out;
        std::vector<WmiClient::Row> rows;
        std::vector<WmiClient::ValueRow> valueRows;
        std::vector<WmiClient::PnpIdAndName> records;
        QVERIFY(!wmi.queryColumn(L"SELECT * FROM Win32_SoundDevice", L"Name", out));
        QVERIFY(!wmi.queryColumns(L"SELECT * FROM Win32_SoundDevice", {L"Name"}, out));
        QVERIFY(!wmi.queryRows(L"SELECT * FROM Win32_SoundDevice", {L"Name"}, rows));
        QVERIFY(!wmi.queryListRows(L"SELECT * FROM Win32_SoundDevice", {L"Name"}, valueRows));
        QVERIFY(!wmi.execMethod(L"SELECT * FROM Win32_Printer", L"CancelAllJobs", out));
        QVERIFY(!wmi.queryPnpIdAndName(L"SELECT * FROM Win32_PnPEntity", records));
        QVERIFY(out.empty() && rows.empty() && valueRows.empty() && records.empty());
    }
    // The destructor of a never-connected client must not undo the caller's own initialisation.
    QVERIFY(WinSim::CoIsInitialized());
    // Balances the test's own CoInitialize so that later tests start with COM uninitialised.
    WinSim::CoUninitialize();
    QVERIFY(!WinSim::CoIsInitialized());
}

// connect() initialises COM, and destroying the connected client uninitialises it again.
void TestWmiClient::connectedClientGivesComBack()
{
    QVERIFY(m_machine.use(queryMachine()));
    {
        WmiClient wmi;
        QVERIFY(wmi.connect());
        QVERIFY(WinSim::CoIsInitialized());
        std::vector<WmiClient::PnpIdAndName> records;
        // Yields one record per matching object, here both printers.
        QVERIFY(wmi.queryPnpIdAndName(L"SELECT * FROM Win32_Printer", records));
        QCOMPARE(records.size(), size_t(2));
    }
    QVERIFY(!WinSim::CoIsInitialized());
}

// Each record's number is expected to come from the final character of Name only. It is 0 when
// that character is not a digit and when Name is empty or null.
void TestWmiClient::pnpIdAndNameNumbersFromLastCharacter()
{
    QJsonObject root = queryMachine();
    root.insert("devices",
                QJsonArray{QJsonObject{{"PNPDeviceID", "USB\\VID_04B8&PID_1104\\1"}, {"Name", "EPSON L3150 Series 2"}},
                           QJsonObject{{"PNPDeviceID", "USB\\VID_046D&PID_C077\\2"}, {"Name", "USB Mouse"}},
                           QJsonObject{{"PNPDeviceID", "USB\\VID_0000&PID_0000\\3"}, {"Name", ""}},
                           QJsonObject{{"PNPDeviceID", "USB\\VID_0000&PID_0001\\4"}, {"Name", QJsonValue()}},
                           QJsonObject{{"PNPDeviceID", "USB\\VID_0000&PID_0002\\5"}, {"Name", "Port 12"}}});
    QVERIFY(m_machine.use(root));
    WmiClient wmi;
    QVERIFY(wmi.connect());
    // The preset record shows that results are appended, so five devices make six records.
    std::vector<WmiClient::PnpIdAndName> records{{7, L"kept", L"kept"}};
    QVERIFY(wmi.queryPnpIdAndName(L"SELECT * FROM Win32_PnPEntity", records));
    QCOMPARE(records.size(), size_t(6));
    // "Series 2" gives 2, "USB Mouse" gives 0, "" and null give 0, and "Port 12" gives 2 because
    // only the last digit counts.
    const std::vector<int> numbers{7, 2, 0, 0, 0, 2};
    for (size_t i = 0; i < records.size(); ++i)
        QCOMPARE(records[i].number, numbers[i]);
    QCOMPARE(records[1].pnpDeviceId, std::wstring(L"USB\\VID_04B8&PID_1104\\1"));
    QCOMPARE(records[1].name, std::wstring(L"EPSON L3150 Series 2"));
    // A null Name is stored as an empty string.
    QVERIFY(records[4].name.empty());
}

// Runs the tests without a GUI application object, as the tests need no widgets.
QTEST_GUILESS_MAIN(TestWmiClient)
#include "tst_wmiclient.moc"
