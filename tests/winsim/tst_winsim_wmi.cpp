/*
 * Checks the simulated WMI stack at two levels. WqlQuery, variantFromJson, variantToJson and
 * WmiRepository::parseObjectPath are tested directly on JSON values. The rest goes through COM the
 * way a client does: Connection calls CoInitialize, CoInitializeSecurity, CoCreateInstance,
 * ConnectServer and CoSetProxyBlanket in that order, then ExecQuery or ExecMethod. Each COM test
 * first creates a TestMachine, whose JSON content supplies printers and WMI tables and whose
 * failure switches change what calls return. Value and get clear a VARIANT before each read and
 * again when it goes out of scope, and whoever receives query objects must release them.
 */
#include "Bstr.h"
#include "ComApi.h"
#include "ComSupport.h"
#include "IEnumWbemClassObject.h"
#include "IErrorInfo.h"
#include "IWbemClassObject.h"
#include "IWbemLocator.h"
#include "IWbemServices.h"
#include "Machine.h"
#include "TestMachine.h"
#include "Variant.h"
#include "VariantJson.h"
#include "WmiRepository.h"
#include "WqlQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace WinSim;

Q_DECLARE_METATYPE(QJsonObject)

namespace {
// A VARIANT that gives back what it holds when it goes or is read into again.
struct Value : VARIANT
{
    Value() = default;
    // Copying is removed because both copies would call VariantClear on the same string or array.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    // Frees whatever string or array the last Get left.
    ~Value() { VariantClear(this); }
};

// Reads a property the way the program does, into a value that starts empty.
HRESULT get(IWbemClassObject* object, const wchar_t* name, VARIANT& value, CIMTYPE* type = nullptr)
{
    // Clearing first frees what an earlier Get stored, so one Value can be reused for several
    // reads without leaking.
    VariantClear(&value);
    return object->Get(name, 0, &value, type, nullptr);
}

// A connection made the way the program makes it.
class Connection
{
public:
    // Releases in the reverse order of connect. COM is uninitialised only if CoInitialize
    // succeeded, so a failed connect keeps the COM count balanced.
    ~Connection()
    {
        if (services)
            services->Release();
        if (locator)
            locator->Release();
        if (initialised)
            CoUninitialize();
    }

    // A failing step returns at once and later steps are skipped, so the HRESULT identifies the
    // first step that failed. Any pointers set before that step are released by the destructor.
    HRESULT connect()
    {
        HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr))
            return hr;
        initialised = true;
        // The result of CoInitializeSecurity is not checked.
        CoInitializeSecurity(nullptr, RPC_C_AUTHN_DEFAULT, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        hr = CoCreateInstance(
            CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, reinterpret_cast<void**>(&locator));
        if (FAILED(hr))
            return hr;
        hr = locator->ConnectServer(_bstr_t(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
        if (FAILED(hr))
            return hr;
        return CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }

    // Runs a query and gives the objects (released with the connection's helper release()).
    HRESULT query(const QString& wql, QVector<IWbemClassObject*>& objects)
    {
        IEnumWbemClassObject* enumerator = nullptr;
        const HRESULT hr = services->ExecQuery(_bstr_t(L"WQL"), _bstr_t(wql.toStdWString().c_str()),
            WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator);
        if (FAILED(hr))
            return hr;
        // Objects are fetched one at a time until Next returns none. Next's own HRESULT is not
        // examined.
        while (true) {
            IWbemClassObject* object = nullptr;
            ULONG returned = 0;
            enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
            if (returned == 0)
                break;
            objects.append(object);
        }
        enumerator->Release();
        // The HRESULT is ExecQuery's, so an empty result set still gives S_OK.
        return hr;
    }

    // The texts of one string property of every object of a query.
    QStringList column(const QString& wql, const QString& property)
    {
        QVector<IWbemClassObject*> objects;
        QStringList out;
        // A failed query gives one marker entry, so a comparison with the expected names fails and
        // shows why.
        if (FAILED(query(wql, objects)))
            return {QStringLiteral("<query failed>")};
        for (IWbemClassObject* object : objects) {
            Value value;
            // Only text values are kept. A null or numeric property adds nothing, so the list can
            // be shorter than the number of objects.
            if (SUCCEEDED(get(object, property.toStdWString().c_str(), value)) && value.vt == VT_BSTR)
                out << bstrText(value.bstrVal);
            // Each object is released here, so callers of column hold no references.
            object->Release();
        }
        return out;
    }

    // Releases every object and empties the vector so it can be passed to the next query.
    static void release(QVector<IWbemClassObject*>& objects)
    {
        for (IWbemClassObject* object : objects)
            object->Release();
        objects.clear();
    }

    // Set only once CoInitialize has succeeded; the destructor relies on it.
    bool initialised = false;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
};

// Builds the {"vt", "value"} form that variantFromJson reads as an explicitly typed value;
// typed("VT_UI2", 65535) becomes a VT_UI2.
QJsonObject typed(const char* vt, const QJsonValue& value)
{
    return QJsonObject {{QStringLiteral("vt"), QLatin1String(vt)}, {QStringLiteral("value"), value}};
}

// An entry for the machine's printers array, with ServerName null and the jobs array that jobsOf
// counts and the job methods change.
QJsonObject printer(const QString& name, int attributes, const QJsonArray& jobs = QJsonArray())
{
    return QJsonObject {{QStringLiteral("Name"), name}, {QStringLiteral("Attributes"), attributes},
        {QStringLiteral("ServerName"), QJsonValue::Null}, {QStringLiteral("jobs"), jobs}};
}

QJsonArray twoJobs()
{
    return QJsonArray {QJsonObject {{QStringLiteral("JobId"), 1}, {QStringLiteral("Document"), QStringLiteral("a")}},
        QJsonObject {{QStringLiteral("JobId"), 2}, {QStringLiteral("Document"), QStringLiteral("b")}}};
}

// Reads the stored machine state afresh and counts the jobs of the printer whose Name equals name
// exactly; -1 means no such printer exists.
int jobsOf(const QString& name)
{
    for (const QJsonValue& value : Machine::read().value(QStringLiteral("printers")).toArray()) {
        const QJsonObject p = value.toObject();
        if (p.value(QStringLiteral("Name")).toString() == name)
            return p.value(QStringLiteral("jobs")).toArray().size();
    }
    return -1;
}
} // namespace

class TestWinSimWmi : public QObject
{
    Q_OBJECT

private slots:
    void wqlEvaluator_data();
    void wqlEvaluator();
    void wqlRejectsWhatWmiRejects_data();
    void wqlRejectsWhatWmiRejects();
    void wqlEscapeMatchesExactlyOneName();
    void wqlLikeWithManyWildcards_data();
    void wqlLikeWithManyWildcards();
    void wqlNestingEndsWithAnError_data();
    void wqlNestingEndsWithAnError();
    void jsonValuesBecomeTypedVariants_data();
    void jsonValuesBecomeTypedVariants();
    void variantDates_data();
    void variantDates();
    void variantJsonRoundTrip();
    void connectsToTheSampleMachine();
    void connectFailsOnABrokenMachine_data();
    void connectFailsOnABrokenMachine();
    void comNeedsInitialisation();
    void printerPropertiesCarryWmiTypes();
    void missingAndUnselectedProperties();
    void queryFailures();
    void everyQueryReadsTheMachineAnew();
    void signedDriversOfTheAttachedPrinter();
    void inventoryClassesOfTheSample();
    void objectPaths_data();
    void objectPaths();
    void cancelAllJobsClearsOnlyThatPrinter();
    void printTestPageQueuesAJob();
    void methodReturnValueFromPrinterSwitch();
    void methodFailureLeavesErrorInfo();
    void methodOnUnknownTargets();
};

// Each row parses one query and evaluates it against one JSON instance, without COM.
void TestWinSimWmi::wqlEvaluator_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QJsonObject>("instance");
    QTest::addColumn<bool>("matches");

    // As text, the Name is \\SRV\O'Brien Printer. Attributes 0x48 is 72, which the rows below
    // compare in decimal, hex and text forms.
    const QJsonObject p {{QStringLiteral("Name"), QStringLiteral("\\\\SRV\\O'Brien Printer")},
        {QStringLiteral("Attributes"), 0x48}, {QStringLiteral("AdapterRAM"), 4293918720.0},
        {QStringLiteral("Shared"), true}, {QStringLiteral("Local"), false},
        {QStringLiteral("ServerName"), QJsonValue::Null}, {QStringLiteral("Size"), QStringLiteral("500105249280")},
        {QStringLiteral("Speed"), typed("VT_UI8", QStringLiteral("1000000000"))},
        {QStringLiteral("DeviceID"), QStringLiteral("USBPRINT\\EPSONL3150\\7&3A&0&USB001")},
        {QStringLiteral("Ids"), QJsonArray {QStringLiteral("a"), QStringLiteral("b")}}};

    QTest::newRow("no where") << "SELECT * FROM Win32_Printer" << p << true;
    QTest::newRow("keywords any case") << "select * from win32_printer wHeRe attributes = 72" << p << true;
    // The WQL literal doubles every backslash of the name and escapes the quote: the C++ text
    // gives '\\\\SRV\\O\'Brien Printer'.
    QTest::newRow("escaped backslashes and quote")
        << "SELECT * FROM c WHERE Name='\\\\\\\\SRV\\\\O\\'Brien Printer'" << p << true;
    // Inside double quotes the single quote needs no escape. The case differs from the instance
    // and still matches.
    QTest::newRow("double-quoted literal")
        << "SELECT * FROM c WHERE Name=\"\\\\\\\\srv\\\\o'brien printer\"" << p << true;
    QTest::newRow("= ignores case") << "SELECT * FROM c WHERE name='\\\\\\\\srv\\\\O\\'BRIEN PRINTER'" << p << true;
    QTest::newRow("= other text") << "SELECT * FROM c WHERE Name='Office'" << p << false;
    QTest::newRow("<>") << "SELECT * FROM c WHERE Name<>'Office'" << p << true;
    QTest::newRow("!=") << "SELECT * FROM c WHERE Attributes != 72" << p << false;
    QTest::newRow("number as text") << "SELECT * FROM c WHERE Attributes = '72'" << p << true;
    QTest::newRow("hex number") << "SELECT * FROM c WHERE Attributes = 0x48" << p << true;
    // 072 is read as decimal 72, not as an octal number.
    QTest::newRow("leading zero is decimal") << "SELECT * FROM c WHERE Attributes = 072" << p << true;
    // AdapterRAM, 4293918720, lies above the signed 32-bit range and is still compared as an
    // unsigned number.
    QTest::newRow("uint32 above 2^31") << "SELECT * FROM c WHERE AdapterRAM > 2147483648" << p << true;
    // Size holds its digits as text and is compared numerically.
    QTest::newRow("64-bit text compares as number") << "SELECT * FROM c WHERE Size > 500000000000" << p << true;
    QTest::newRow("typed uint64") << "SELECT * FROM c WHERE Speed = 1000000000" << p << true;
    QTest::newRow("literal first") << "SELECT * FROM c WHERE 100 > Attributes" << p << true;
    QTest::newRow("bool true") << "SELECT * FROM c WHERE Shared=true" << p << true;
    QTest::newRow("bool TRUE against false") << "SELECT * FROM c WHERE Local=TRUE" << p << false;
    QTest::newRow("like prefix") << "SELECT * FROM c WHERE DeviceID like 'usbprint%'" << p << true;
    QTest::newRow("like contains") << "SELECT * FROM c WHERE DeviceID LIKE '%USBPRINT%'" << p << true;
    // LIKE on a number uses its text, "72", so '7_' matches and the single-character '_' in the
    // next row does not.
    QTest::newRow("like underscore") << "SELECT * FROM c WHERE Attributes like '7_'" << p << true;
    QTest::newRow("like underscore is one char") << "SELECT * FROM c WHERE Attributes like '_'" << p << false;
    // Without %, the pattern must cover the whole text, so a prefix alone fails.
    QTest::newRow("like whole text") << "SELECT * FROM c WHERE DeviceID like 'USBPRINT'" << p << false;
    QTest::newRow("like escaped quote") << "SELECT * FROM c WHERE Name like '%o\\'b%'" << p << true;
    QTest::newRow("not like") << "SELECT * FROM c WHERE DeviceID not like 'root%'" << p << true;
    // A null value matches no LIKE pattern, not even '%'.
    QTest::newRow("like on null") << "SELECT * FROM c WHERE ServerName like '%'" << p << false;
    QTest::newRow("is null") << "SELECT * FROM c WHERE ServerName is null" << p << true;
    QTest::newRow("is not null") << "SELECT * FROM c WHERE ServerName IS NOT NULL" << p << false;
    // A property the instance does not carry counts as null.
    QTest::newRow("absent is null") << "SELECT * FROM c WHERE Comment is null" << p << true;
    // = NULL acts like IS NULL, while any other comparison with a null value is false.
    QTest::newRow("= null") << "SELECT * FROM c WHERE ServerName = NULL" << p << true;
    QTest::newRow("comparison with null is false") << "SELECT * FROM c WHERE ServerName <> 'x'" << p << false;
    // An array property never equals a scalar, not even one of its own elements.
    QTest::newRow("array never equals") << "SELECT * FROM c WHERE Ids = 'a'" << p << false;
    QTest::newRow("and") << "SELECT * FROM c WHERE Shared = true AND Attributes = 72" << p << true;
    QTest::newRow("and short") << "SELECT * FROM c WHERE Shared = true AND Attributes = 1" << p << false;
    // Read as Shared = true OR (Attributes = 1 AND Local = true), which is true through the first
    // term.
    QTest::newRow("and binds before or") << "SELECT * FROM c WHERE Shared = true OR Attributes = 1 AND Local = true"
                                         << p << true;
    QTest::newRow("parentheses change it")
        << "SELECT * FROM c WHERE (Shared = true OR Attributes = 1) AND Local = true" << p << false;
    QTest::newRow("not") << "SELECT * FROM c WHERE NOT Local = true" << p << true;
    QTest::newRow("not not") << "SELECT * FROM c WHERE not not Local = true" << p << false;
    QTest::newRow("selected list") << "SELECT Name, Attributes FROM c WHERE Attributes >= 72" << p << true;

    // The network adapter query of the inventory, over the kinds of adapter a PC has.
    const QString net = QStringLiteral(
        "SELECT * FROM Win32_netWorkAdapter where macAddress is not null and PhysicalAdapter=true and (not "
        "(pnpDeviceId like 'root%' or pnpDeviceId like '%VWIFIMP%'))");
    // Builds an adapter instance with the three properties the inventory query tests.
    auto adapter = [](const QJsonValue& mac, bool physical, const QString& pnp) {
        return QJsonObject {{QStringLiteral("MACAddress"), mac}, {QStringLiteral("PhysicalAdapter"), physical},
            {QStringLiteral("PNPDeviceID"), pnp}};
    };
    QTest::newRow("net: wired") << net << adapter(QStringLiteral("F4:6B"), true, QStringLiteral("PCI\\VEN_10EC"))
                                << true;
    QTest::newRow("net: no mac") << net << adapter(QJsonValue::Null, true, QStringLiteral("PCI\\VEN_10EC")) << false;
    QTest::newRow("net: virtual") << net << adapter(QStringLiteral("F4:6B"), false, QStringLiteral("PCI\\X")) << false;
    // ROOT\NET matches 'root%' because LIKE ignores case, so this adapter is excluded.
    QTest::newRow("net: root") << net << adapter(QStringLiteral("02:00"), true, QStringLiteral("ROOT\\NET\\0000"))
                               << false;
    // The PNP id contains VWIFIMP, so '%VWIFIMP%' excludes it.
    QTest::newRow("net: wifi direct") << net
                                      << adapter(QStringLiteral("F6:6B"), true, QStringLiteral("{5D}\\VWIFIMP_WFD\\5"))
                                      << false;
}

void TestWinSimWmi::wqlEvaluator()
{
    QFETCH(QString, query);
    QFETCH(QJsonObject, instance);
    QFETCH(bool, matches);
    WqlQuery wql;
    QString error;
    // A parse failure shows the parser's message as the failure text.
    QVERIFY2(wql.parse(query, &error), qPrintable(error));
    QCOMPARE(wql.matches(instance), matches);
}

// Each query must be refused both by WqlQuery and by ExecQuery.
void TestWinSimWmi::wqlRejectsWhatWmiRejects_data()
{
    QTest::addColumn<QString>("query");
    // The C++ text yields '\\SRV\Office' in WQL, where \O is no valid escape.
    QTest::newRow("unescaped backslash") << "SELECT * FROM Win32_Printer WHERE Name='\\\\SRV\\Office'";
    // The final backslash escapes the closing quote, so the literal is never closed.
    QTest::newRow("lone backslash at end") << "SELECT * FROM c WHERE Name='a\\'";
    QTest::newRow("unterminated") << "SELECT * FROM c WHERE Name='abc";
    QTest::newRow("no from") << "SELECT * Win32_Printer";
    QTest::newRow("no class") << "SELECT * FROM";
    QTest::newRow("no properties") << "SELECT FROM c";
    QTest::newRow("dangling and") << "SELECT * FROM c WHERE a = 1 AND";
    QTest::newRow("unbalanced") << "SELECT * FROM c WHERE (a = 1";
    QTest::newRow("like needs text") << "SELECT * FROM c WHERE a LIKE 5";
    QTest::newRow("trailing text") << "SELECT * FROM c WHERE a = 1 b";
    // The unescaped quote ends the literal after O, which leaves Brien' as trailing text.
    QTest::newRow("injected quote") << "SELECT * FROM c WHERE Name='O'Brien'";
    QTest::newRow("not a select") << "DELETE FROM c";
}

void TestWinSimWmi::wqlRejectsWhatWmiRejects()
{
    QFETCH(QString, query);
    WqlQuery wql;
    QVERIFY(!wql.parse(query));
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVector<IWbemClassObject*> objects;
    // Through COM the same refusal appears as WBEM_E_INVALID_QUERY.
    QCOMPARE(wmi.query(query, objects), WBEM_E_INVALID_QUERY);
}

// Rows pair a text with a LIKE pattern. % stands for any run of characters, including none, and _
// for exactly one.
void TestWinSimWmi::wqlLikeWithManyWildcards_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("runs in order") << "abcabc"
                                   << "a%c%" << true;
    // The pattern's last fixed part, c, must end the text, but abcabd ends in d.
    QTest::newRow("last run must reach the end") << "abcabd"
                                                 << "%b%c" << false;
    // Runs of % together match the empty text.
    QTest::newRow("only runs") << ""
                               << "%%%" << true;
    // _%_ needs at least two characters, and the text has one.
    QTest::newRow("one character each side") << "a"
                                             << "_%_" << false;
    QTest::newRow("runs and single characters") << "xxaxxaxxbxx"
                                                << "%a_%a%b__" << true;
    QTest::newRow("case folded") << "DRIVER"
                                 << "%r_v%" << true;
    // Each of these takes exponentially many steps when every % tries every split of the text.
    const QString many = QStringLiteral("%a").repeated(40) + QStringLiteral("%b");
    // Two hundred a's and no b: the final %b can never match, so the answer is false, and it must
    // come without trying every split.
    QTest::newRow("40 runs, no match") << QString(200, QLatin1Char('a')) << many << false;
    // Forty a's are found in order, and the final b sits at the end.
    QTest::newRow("40 runs, match at the end") << QString(200, QLatin1Char('a')) + QLatin1Char('b') << many << true;
    // Sixty groups of %%%%_ use up sixty characters, and then a c is needed that 300 a's lack.
    QTest::newRow("runs of runs") << QString(300, QLatin1Char('a'))
                                  << QStringLiteral("%%%%_").repeated(60) + QLatin1Char('c') << false;
}

void TestWinSimWmi::wqlLikeWithManyWildcards()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    WqlQuery wql;
    QString error;
    // The pattern goes straight into the quoted literal; no row holds a quote or backslash that
    // would need escaping.
    QVERIFY2(wql.parse(QStringLiteral("SELECT * FROM c WHERE Name LIKE '%1'").arg(pattern), &error), qPrintable(error));
    QCOMPARE(wql.matches(QJsonObject {{QStringLiteral("Name"), text}}), matches);
}

// Rows build conditions of growing depth: up to 64 levels parse, and deeper ones fail with a
// message about nesting.
void TestWinSimWmi::wqlNestingEndsWithAnError_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("valid");
    const QString comparison = QStringLiteral("Name = 'x'");
    auto nested = [&](int depth) {
        return QString(depth, QLatin1Char('(')) + comparison + QString(depth, QLatin1Char(')'));
    };
    QTest::newRow("64 parentheses") << nested(64) << true;
    QTest::newRow("65 parentheses") << nested(65) << false;
    QTest::newRow("100000 parentheses") << nested(100000) << false;
    QTest::newRow("64 NOTs") << QStringLiteral("NOT ").repeated(64) + comparison << true;
    QTest::newRow("100000 NOTs") << QStringLiteral("NOT ").repeated(100000) + comparison << false;
    // Parentheses and NOTs count together, so forty "(NOT " pairs reach 80 levels and are refused,
    // though 64 of either alone are accepted.
    QTest::newRow("NOTs inside parentheses")
        << QStringLiteral("(NOT ").repeated(40) + comparison + QString(40, QLatin1Char(')')) << false;
    // A long chain is no nesting: it is taken, and evaluated, whatever its length.
    QTest::newRow("100000 ORs") << QStringLiteral("Name = 'y' OR ").repeated(100000) + comparison << true;
}

void TestWinSimWmi::wqlNestingEndsWithAnError()
{
    QFETCH(QString, condition);
    QFETCH(bool, valid);
    const QString query = QStringLiteral("SELECT * FROM Win32_Printer WHERE ") + condition;
    WqlQuery wql;
    QString error;
    QCOMPARE(wql.parse(query, &error), valid);
    // A condition the parser refuses is also refused by ExecQuery on a live connection.
    if (!valid) {
        QVERIFY2(error.contains(QStringLiteral("nested")), qPrintable(error));
        TestMachine machine;
        Connection wmi;
        QCOMPARE(wmi.connect(), S_OK);
        QVector<IWbemClassObject*> objects;
        QCOMPARE(wmi.query(query, objects), WBEM_E_INVALID_QUERY);
        return;
    }
    // Name = 'x' holds for the instance, so an even number of NOTs keeps the condition true. 64
    // NOTs match, and the OR chain, which has none, matches through its last term.
    const int nots = condition.count(QStringLiteral("NOT "));
    QCOMPARE(wql.matches(QJsonObject {{QStringLiteral("Name"), QStringLiteral("x")}}), nots % 2 == 0);
}

// Each of the four names is a prefix, suffix or backslash variant of another. Each escaped
// equality query must return its own name and no other.
void TestWinSimWmi::wqlEscapeMatchesExactlyOneName()
{
    QJsonObject root = TestMachine::sample();
    QJsonArray printers;
    const QStringList names {QStringLiteral("\\\\SRV\\O'Brien"), QStringLiteral("\\\\SRV\\O'Brien2"),
        QStringLiteral("\\SRV\\O'Brien"), QStringLiteral("O'Brien")};
    for (const QString& name : names)
        printers.append(printer(name, 0x240));
    root.insert(QStringLiteral("printers"), printers);
    TestMachine machine(root);
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    for (const QString& name : names) {
        // wqlEscape prepares the name for the single-quoted literal, and the query must match only
        // the exact name, so \\SRV\O'Brien and \SRV\O'Brien stay apart.
        const QString query = QStringLiteral("SELECT * FROM Win32_Printer WHERE Name='%1'").arg(wqlEscape(name));
        QCOMPARE(wmi.column(query, QStringLiteral("Name")), QStringList {name});
    }
}

// A whole JSON number without a type becomes VT_I4 and wraps modulo 2^32: 4293918720 - 4294967296
// = -1048576. A typed object fixes the variant type instead.
void TestWinSimWmi::jsonValuesBecomeTypedVariants_data()
{
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<int>("vt");
    QTest::addColumn<QString>("value");

    QTest::newRow("int") << QJsonValue(72) << int(VT_I4) << "72";
    QTest::newRow("negative int") << QJsonValue(-5) << int(VT_I4) << "-5";
    QTest::newRow("uint32 max wraps") << QJsonValue(4294967295.0) << int(VT_I4) << "-1";
    QTest::newRow("2^31 wraps") << QJsonValue(2147483648.0) << int(VT_I4) << "-2147483648";
    QTest::newRow("video memory wraps") << QJsonValue(4293918720.0) << int(VT_I4) << "-1048576";
    QTest::newRow("text") << QJsonValue(QStringLiteral("USB 打印支持")) << int(VT_BSTR) << "USB 打印支持";
    // Digits in a string stay text; only a typed object turns them into a 64-bit number.
    QTest::newRow("64-bit as text") << QJsonValue(QStringLiteral("17179869184")) << int(VT_BSTR) << "17179869184";
    // VT_BOOL stores true as -1, which the text lambda prints because it shows boolVal as a
    // number.
    QTest::newRow("true") << QJsonValue(true) << int(VT_BOOL) << "-1";
    QTest::newRow("false") << QJsonValue(false) << int(VT_BOOL) << "0";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << int(VT_NULL) << "";
    QTest::newRow("fraction") << QJsonValue(1.5) << int(VT_R8) << "1.5";
    QTest::newRow("text array") << QJsonValue(QJsonArray {QStringLiteral("A"), QStringLiteral("B")})
                                << int(VT_ARRAY | VT_BSTR) << "A|B";
    QTest::newRow("number array") << QJsonValue(QJsonArray {1, 2}) << int(VT_ARRAY | VT_I4) << "1|2";
    QTest::newRow("VT_UI2") << QJsonValue(typed("VT_UI2", 65535)) << int(VT_UI2) << "65535";
    QTest::newRow("VT_UI4 above 2^31") << QJsonValue(typed("VT_UI4", 4294967295.0)) << int(VT_UI4) << "4294967295";
    QTest::newRow("VT_UI8 from text") << QJsonValue(typed("VT_UI8", QStringLiteral("18446744073709551615")))
                                      << int(VT_UI8) << "18446744073709551615";
    QTest::newRow("VT_I8 from text") << QJsonValue(typed("VT_I8", QStringLiteral("-9223372036854775808"))) << int(VT_I8)
                                     << "-9223372036854775808";
    // Text is wrapped too: 3000000000 - 4294967296 = -1294967296.
    QTest::newRow("VT_I4 from text wraps")
        << QJsonValue(typed("VT_I4", QStringLiteral("3000000000"))) << int(VT_I4) << "-1294967296";
    QTest::newRow("VT_UI1") << QJsonValue(typed("VT_UI1", 200)) << int(VT_UI1) << "200";
    // The type name is matched without regard to case.
    QTest::newRow("explicit VT_BOOL") << QJsonValue(typed("vt_bool", true)) << int(VT_BOOL) << "-1";
    // An unknown type name gives VT_EMPTY rather than a guessed type.
    QTest::newRow("unknown type is empty") << QJsonValue(typed("VT_NOPE", 1)) << int(VT_EMPTY) << "";
}

void TestWinSimWmi::jsonValuesBecomeTypedVariants()
{
    QFETCH(QJsonValue, json);
    QFETCH(int, vt);
    QFETCH(QString, value);
    const ScopedVariant held(variantFromJson(json));
    const VARIANT& v = held.get();
    QCOMPARE(int(v.vt), vt);
    // Renders a scalar as text for comparison with the row; types the rows do not use give an
    // empty string.
    auto text = [](const VARIANT& x) -> QString {
        switch (x.vt) {
        case VT_I4:
            return QString::number(x.lVal);
        case VT_UI1:
            return QString::number(x.bVal);
        case VT_UI2:
            return QString::number(x.uiVal);
        case VT_UI4:
            return QString::number(x.ulVal);
        case VT_I8:
            return QString::number(x.llVal);
        case VT_UI8:
            return QString::number(x.ullVal);
        case VT_R8:
            return QString::number(x.dblVal);
        case VT_BOOL:
            return QString::number(x.boolVal);
        case VT_BSTR:
            return bstrText(x.bstrVal);
        default:
            return QString();
        }
    };
    // Arrays are compared element by element, joined with |, as in "A|B".
    if (v.vt & VT_ARRAY) {
        QStringList items;
        VARTYPE element = VT_EMPTY;
        QCOMPARE(SafeArrayGetVartype(v.parray, &element), S_OK);
        // The array's own element type must equal the variant's type without the VT_ARRAY bit.
        QCOMPARE(int(element), int(v.vt & ~VT_ARRAY));
        LONG lower = 0;
        // upper starts at -1 so that, with lower at 0, the loop runs zero times if no bound is
        // written.
        LONG upper = -1;
        SafeArrayGetLBound(v.parray, 1, &lower);
        SafeArrayGetUBound(v.parray, 1, &upper);
        void* data = nullptr;
        QCOMPARE(SafeArrayAccessData(v.parray, &data), S_OK);
        for (LONG i = 0; i <= upper - lower; ++i) {
            VARIANT item;
            item.vt = element;
            // The rows only hold BSTR and 4-byte integer elements, so data is read as one or the
            // other.
            if (element == VT_BSTR)
                item.bstrVal = static_cast<BSTR*>(data)[i];
            else
                item.lVal = static_cast<LONG*>(data)[i];
            items << text(item);
        }
        SafeArrayUnaccessData(v.parray);
        QCOMPARE(items.join(QLatin1Char('|')), value);
    } else {
        QCOMPARE(text(v), value);
    }
}

// Dates come as ISO text or as a day count from 1899-12-30. Rows check the conversion to
// SYSTEMTIME, including rounding and the supported year range.
void TestWinSimWmi::variantDates_data()
{
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QJsonValue(typed("VT_DATE", QStringLiteral("2024-01-01T08:05:09"))) << true
                             << "2024-01-01 08:05:09";
    QTest::newRow("last second of a day")
        << QJsonValue(typed("VT_DATE", QStringLiteral("1999-12-31T23:59:59"))) << true << "1999-12-31 23:59:59";
    QTest::newRow("epoch") << QJsonValue(typed("VT_DATE", 0)) << true << "1899-12-30 00:00:00";
    // -1.25 is one day back plus a quarter of a day: 06:00 on 1899-12-29.
    QTest::newRow("before the epoch") << QJsonValue(typed("VT_DATE", -1.25)) << true << "1899-12-29 06:00:00";
    QTest::newRow("fractions of a second round")
        << QJsonValue(typed("VT_DATE", 45292.0 + 59.6 / 86400.0)) << true << "2024-01-01 00:01:00";
    QTest::newRow("rounds into the next day")
        << QJsonValue(typed("VT_DATE", 45292.0 - 0.1 / 86400.0)) << true << "2024-01-01 00:00:00";
    // Day counts outside the supported range make VariantTimeToSystemTime fail.
    QTest::newRow("year 10000") << QJsonValue(typed("VT_DATE", 2958466.0)) << false << "";
    QTest::newRow("year 99") << QJsonValue(typed("VT_DATE", -657435.0)) << false << "";
}

void TestWinSimWmi::variantDates()
{
    QFETCH(QJsonValue, json);
    QFETCH(bool, converts);
    QFETCH(QString, text);
    const ScopedVariant held(variantFromJson(json));
    const VARIANT& v = held.get();
    QCOMPARE(int(v.vt), int(VT_DATE));
    SYSTEMTIME st;
    QCOMPARE(VariantTimeToSystemTime(v.date, &st) != 0, converts);
    if (!converts)
        return;
    const QString got = QString::asprintf(
        "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    QCOMPARE(got, text);
    // Converting back and forth once more must keep the second and the day.
    double back = 0;
    QVERIFY(SystemTimeToVariantTime(&st, &back));
    SYSTEMTIME again;
    QVERIFY(VariantTimeToSystemTime(back, &again));
    QCOMPARE(again.wSecond, st.wSecond);
    QCOMPARE(again.wDay, st.wDay);
}

// Each value goes from JSON to VARIANT to JSON to VARIANT, and its type and JSON must come through
// unchanged. A VariantCopy must not depend on its source.
void TestWinSimWmi::variantJsonRoundTrip()
{
    const QVector<QJsonValue> values {QJsonValue(72), QJsonValue(QStringLiteral("x")), QJsonValue(true),
        QJsonValue(QJsonValue::Null), QJsonValue(typed("VT_UI2", 7)), QJsonValue(typed("VT_UI4", 4294967295.0)),
        QJsonValue(typed("VT_UI8", QStringLiteral("18446744073709551615"))),
        QJsonValue(typed("VT_I8", QStringLiteral("-3"))),
        QJsonValue(typed("VT_DATE", QStringLiteral("2024-01-01T08:05:09"))),
        QJsonValue(QJsonArray {QStringLiteral("a")})};
    for (const QJsonValue& value : values) {
        const ScopedVariant v(variantFromJson(value));
        const ScopedVariant again(variantFromJson(variantToJson(v.get())));
        QCOMPARE(again->vt, v->vt);
        QCOMPARE(variantToJson(again.get()), variantToJson(v.get()));
        // A copy owns its own text or array: clearing one leaves the other whole.
        VARIANT copy;
        QCOMPARE(VariantCopy(&copy, &v.get()), S_OK);
        QCOMPARE(variantToJson(copy), variantToJson(v.get()));
        QCOMPARE(VariantClear(&copy), S_OK);
        // again is compared after the copy is cleared, which shows that clearing touched no other
        // value.
        QCOMPARE(variantToJson(again.get()), variantToJson(v.get()));
    }
    // Clearing a VT_BSTR frees the string, sets VT_EMPTY and leaves bstrVal null.
    VARIANT cleared = variantFromJson(QJsonValue(QStringLiteral("x")));
    QCOMPARE(SysStringLen(cleared.bstrVal), 1u);
    QCOMPARE(VariantClear(&cleared), S_OK);
    QCOMPARE(int(cleared.vt), int(VT_EMPTY));
    QVERIFY(!cleared.bstrVal);
}

// The sample machine has six printers, one of them on a print server.
void TestWinSimWmi::connectsToTheSampleMachine()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVERIFY(wmi.services);
    const QStringList names = wmi.column(QStringLiteral("SELECT * FROM Win32_Printer"), QStringLiteral("Name"));
    QCOMPARE(names.size(), 6);
    QVERIFY(names.contains(QStringLiteral("\\\\PRINTSRV01\\Canon iR-ADV C3520")));
    // A second CoInitialize on the thread reports S_FALSE and still counts.
    QCOMPARE(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    // One CoUninitialize only undoes the extra CoInitialize; the one from connect lasts until the
    // Connection is destroyed.
    QVERIFY(CoIsInitialized());
}

// Rows break the machine either through its stored content or through a named failure switch, and
// give the HRESULT that connect must return.
void TestWinSimWmi::connectFailsOnABrokenMachine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("failureSwitch");
    QTest::addColumn<int>("expected");
    // A missing, malformed or non-object machine file makes connect return
    // HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE).
    QTest::newRow("missing") << QByteArray() << true << QString() << HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE);
    QTest::newRow("malformed") << QByteArray("{\"printers\":") << false << QString()
                               << HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE);
    QTest::newRow("not an object") << QByteArray("\"machine\"") << false << QString()
                                   << HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE);
    QTest::newRow("switch: access denied") << QByteArray() << false << "ConnectServer" << int(WBEM_E_ACCESS_DENIED);
    QTest::newRow("switch: Win32 code") << QByteArray() << false << "ConnectServer" << HRESULT_FROM_WIN32(5);
    QTest::newRow("switch: CoCreateInstance")
        << QByteArray() << false << "CoCreateInstance" << int(REGDB_E_CLASSNOTREG);
    QTest::newRow("switch: proxy blanket") << QByteArray() << false << "CoSetProxyBlanket" << int(E_FAIL);
    QTest::newRow("switch: CoInitialize") << QByteArray() << false << "CoInitialize" << int(E_OUTOFMEMORY);
}

void TestWinSimWmi::connectFailsOnABrokenMachine()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, remove);
    QFETCH(QString, failureSwitch);
    QFETCH(int, expected);
    TestMachine machine;
    if (!failureSwitch.isEmpty()) {
        // A plain Win32 code is stored in the switch as 5 and comes back wrapped by
        // HRESULT_FROM_WIN32; other codes are stored as they are.
        const int code = expected == HRESULT_FROM_WIN32(5) ? 5 : expected;
        QVERIFY(machine.setFailure(failureSwitch, code));
    } else {
        // When remove is set, the machine file is deleted instead of written.
        QVERIFY(remove ? machine.remove() : machine.writeRaw(content));
    }
    Connection wmi;
    QCOMPARE(wmi.connect(), expected);
}

// COM calls made before CoInitialize fail. Class and interface ids are checked separately, and
// only the root\cimv2 namespace is served, matched without regard to case.
void TestWinSimWmi::comNeedsInitialisation()
{
    TestMachine machine;
    QVERIFY(!CoIsInitialized());
    IWbemLocator* locator = nullptr;
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                 reinterpret_cast<void**>(&locator)),
        CO_E_NOTINITIALIZED);
    // A failed CoCreateInstance leaves the output pointer null.
    QVERIFY(!locator);
    QCOMPARE(CoInitialize(nullptr), S_OK);
    // A freshly made random class id is never registered.
    QCOMPARE(CoCreateInstance(QUuid::createUuid(), nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                 reinterpret_cast<void**>(&locator)),
        REGDB_E_CLASSNOTREG);
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, QUuid::createUuid(),
                 reinterpret_cast<void**>(&locator)),
        E_NOINTERFACE);
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                 reinterpret_cast<void**>(&locator)),
        S_OK);
    IWbemServices* services = nullptr;
    // Any namespace other than root\cimv2 is refused.
    QCOMPARE(
        locator->ConnectServer(_bstr_t(L"ROOT\\DEFAULT"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
        WBEM_E_INVALID_NAMESPACE);
    QCOMPARE(locator->ConnectServer(_bstr_t(L"root\\cimv2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
        S_OK);
    services->Release();
    locator->Release();
    // All references are released and the single CoInitialize is balanced, so COM is no longer
    // initialised.
    CoUninitialize();
    QVERIFY(!CoIsInitialized());
}

// Reads back properties of sample printers and a PnP entity, checking variant types, null values,
// case-insensitive names and the generated __PATH.
void TestWinSimWmi::printerPropertiesCarryWmiTypes()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVector<IWbemClassObject*> objects;
    QCOMPARE(
        wmi.query(QStringLiteral("SELECT * FROM Win32_Printer WHERE Name='HP LaserJet Pro M404n'"), objects), S_OK);
    QCOMPARE(objects.size(), 1);
    IWbemClassObject* hp = objects.first();
    Value v;
    // Get also reports the CIM type, which for Attributes equals VT_I4.
    long type = 0;
    QCOMPARE(get(hp, L"Attributes", v, &type), S_OK);
    QCOMPARE(int(v.vt), int(VT_I4));
    QCOMPARE(type, long(VT_I4));
    QCOMPARE(v.lVal, 0x244);
    QCOMPARE(get(hp, L"Default", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_BOOL));
    QCOMPARE(v.boolVal, VARIANT_TRUE);
    // Property names match without regard to case.
    QCOMPARE(get(hp, L"shared", v), S_OK);
    QCOMPARE(v.boolVal, VARIANT_FALSE);
    QCOMPARE(get(hp, L"Network", v), S_OK);
    QCOMPARE(v.boolVal, VARIANT_FALSE);
    QCOMPARE(get(hp, L"ServerName", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_NULL));
    // The simulation's own keys are no WMI properties, whatever the case.
    QCOMPARE(get(hp, L"jobs", v), WBEM_E_NOT_FOUND);
    QCOMPARE(get(hp, L"Jobs", v), WBEM_E_NOT_FOUND);
    // __PATH joins the machine name, the namespace, the class and a DeviceID equal to the
    // printer's name in quotes.
    QCOMPARE(get(hp, L"__PATH", v), S_OK);
    QCOMPARE(bstrText(v.bstrVal),
        QStringLiteral("\\\\DESKTOP-7H2K9QF\\root\\cimv2:Win32_Printer.DeviceID=\"HP LaserJet Pro M404n\""));
    Connection::release(objects);

    // Exactly one sample printer has Network true, and its ServerName is text.
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Printer WHERE Network = TRUE"), objects), S_OK);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(get(objects.first(), L"ServerName", v), S_OK);
    QCOMPARE(bstrText(v.bstrVal), QStringLiteral("\\\\PRINTSRV01"));
    QCOMPARE(get(objects.first(), L"Shared", v), S_OK);
    QCOMPARE(v.boolVal, VARIANT_FALSE);
    Connection::release(objects);

    QCOMPARE(
        wmi.query(QStringLiteral("SELECT * FROM Win32_PnPEntity WHERE Service='usbprint' AND Present=true"), objects),
        S_OK);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(get(objects.first(), L"HardwareID", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_ARRAY | VT_BSTR));
    // HardwareID is an array of two strings.
    QCOMPARE(v.parray->rgsabound[0].cElements, 2u);
    QCOMPARE(get(objects.first(), L"PNPClass", v), S_OK);
    QCOMPARE(bstrText(v.bstrVal), QStringLiteral("USB"));
    Connection::release(objects);
}

// A property that is left out and one that is set to null both read as VT_NULL. Unknown names fail
// with WBEM_E_NOT_FOUND, and a select list hides the properties it does not name.
void TestWinSimWmi::missingAndUnselectedProperties()
{
    QJsonObject root = TestMachine::sample();
    QJsonObject wmiTables = root.value(QStringLiteral("wmi")).toObject();
    // Three video adapters, of which one leaves AdapterRAM out.
    wmiTables.insert(QStringLiteral("Win32_VideoController"),
        QJsonArray {
            QJsonObject {{QStringLiteral("Name"), QStringLiteral("A")}, {QStringLiteral("AdapterRAM"), 4293918720.0}},
            QJsonObject {{QStringLiteral("Name"), QStringLiteral("B")}},
            QJsonObject {
                {QStringLiteral("Name"), QStringLiteral("C")}, {QStringLiteral("AdapterRAM"), QJsonValue::Null}}});
    root.insert(QStringLiteral("wmi"), wmiTables);
    TestMachine machine(root);
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVector<IWbemClassObject*> objects;
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_VideoController"), objects), S_OK);
    QCOMPARE(objects.size(), 3);
    Value v;
    QCOMPARE(get(objects.at(0), L"AdapterRAM", v), S_OK);
    // The value wrapped into lVal, and a cast to quint32 gets back 4293918720.
    QCOMPARE(static_cast<quint32>(v.lVal), 4293918720u);
    QCOMPARE(get(objects.at(1), L"AdapterRAM", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_NULL));
    QCOMPARE(get(objects.at(2), L"AdapterRAM", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_NULL));
    // No instance carries this name, so Get fails.
    QCOMPARE(get(objects.at(0), L"NoSuchProperty", v), WBEM_E_NOT_FOUND);
    Connection::release(objects);

    // Only Name is selected, so AdapterRAM is not found although the instance has it, while the
    // system property __CLASS can still be read.
    QCOMPARE(wmi.query(QStringLiteral("SELECT Name FROM Win32_VideoController"), objects), S_OK);
    QCOMPARE(get(objects.at(0), L"name", v), S_OK);
    QCOMPARE(get(objects.at(0), L"AdapterRAM", v), WBEM_E_NOT_FOUND);
    QCOMPARE(get(objects.at(0), L"__CLASS", v), S_OK);
    QCOMPARE(bstrText(v.bstrVal), QStringLiteral("Win32_VideoController"));
    Connection::release(objects);
}

// Each kind of query failure maps to its own HRESULT, and failure switches apply to one class or
// to all. A machine that breaks after connect fails the later queries.
void TestWinSimWmi::queryFailures()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVector<IWbemClassObject*> objects;
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_NoSuchClass"), objects), WBEM_E_INVALID_CLASS);
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Printer WHERE NoSuchProperty = 1"), objects),
        WBEM_E_INVALID_QUERY);
    QCOMPARE(wmi.query(QStringLiteral("SELECT Nope FROM Win32_Printer"), objects), WBEM_E_INVALID_QUERY);
    IEnumWbemClassObject* enumerator = nullptr;
    // Any query language other than WQL is refused.
    QCOMPARE(wmi.services->ExecQuery(_bstr_t(L"SQL"), _bstr_t(L"SELECT * FROM Win32_Printer"), 0, nullptr, &enumerator),
        WBEM_E_INVALID_QUERY_TYPE);
    // A class that exists with no object gives an empty result, not a failure.
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_CDROMDrive WHERE SCSIBus=1"), objects), S_OK);
    QVERIFY(objects.isEmpty());

    // The switch names a class, matched without regard to case, so the Win32_Process query after
    // it still works.
    QVERIFY(machine.setFailure(QStringLiteral("ExecQuery:Win32_Printer"), 0x80041001));
    QCOMPARE(wmi.query(QStringLiteral("select * from WIN32_PRINTER"), objects), WBEM_E_FAILED);
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Process"), objects), S_OK);
    QVERIFY(!objects.isEmpty());
    Connection::release(objects);
    // A switch without a class applies to every query, and 5 comes back as HRESULT_FROM_WIN32(5).
    QVERIFY(machine.setFailure(QStringLiteral("ExecQuery"), 5));
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Process"), objects), HRESULT_FROM_WIN32(5));

    // The machine breaking after the connection fails the next query.
    QVERIFY(machine.writeRaw("not json"));
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Process"), objects),
        HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE));
}

// The machine is read at each query, so a change made after connect shows up on the same
// connection.
void TestWinSimWmi::everyQueryReadsTheMachineAnew()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    const QString query = QStringLiteral("SELECT * FROM Win32_Printer WHERE Name like 'Office%'");
    QVERIFY(wmi.column(query, QStringLiteral("Name")).isEmpty());
    // modify edits the stored machine content and adds a printer that the pattern matches.
    QVERIFY(machine.modify([](QJsonObject& root) {
        QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
        printers.append(printer(QStringLiteral("Office 2"), 0x48));
        root.insert(QStringLiteral("printers"), printers);
        return true;
    }));
    QCOMPARE(wmi.column(query, QStringLiteral("Name")), QStringList {QStringLiteral("Office 2")});
}

// The printer's signed-driver row has DeviceClass and FriendlyName null, but names the device in
// DeviceName and Description.
void TestWinSimWmi::signedDriversOfTheAttachedPrinter()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVector<IWbemClassObject*> objects;
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_PnPSignedDriver Where DeviceID like '%USBPRINT%'"), objects),
        S_OK);
    QCOMPARE(objects.size(), 1);
    Value v;
    QCOMPARE(get(objects.first(), L"DeviceClass", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_NULL));
    QCOMPARE(get(objects.first(), L"FriendlyName", v), S_OK);
    QCOMPARE(int(v.vt), int(VT_NULL));
    QCOMPARE(get(objects.first(), L"DeviceName", v), S_OK);
    QCOMPARE(bstrText(v.bstrVal), QStringLiteral("EPSON L3150 Series"));
    QCOMPARE(get(objects.first(), L"Description", v), S_OK);
    QCOMPARE(bstrText(v.bstrVal), QStringLiteral("EPSON L3150 Series"));
    Connection::release(objects);
    // Devices without signed-driver data have no row; the USB printing support has one.
    QCOMPARE(wmi.column(QStringLiteral("SELECT * FROM Win32_PnPSignedDriver WHERE InfName = 'usbprint.inf'"),
                 QStringLiteral("DeviceClass")),
        QStringList({QStringLiteral("USB"), QStringLiteral("USB")}));
}

// Checks that the sample holds the rows and properties the inventory readers expect.
void TestWinSimWmi::inventoryClassesOfTheSample()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    // The single-row readers need exactly one object with every property set.
    const QVector<QPair<QString, QStringList>> single {
        {QStringLiteral("Win32_BIOS"), {"Manufacturer", "SMBIOSBIOSVersion", "Caption"}},
        {QStringLiteral("Win32_OperatingSystem"), {"Caption", "OSArchitecture", "Version"}},
        {QStringLiteral("Win32_Processor"),
            {"Name", "CurrentClockSpeed", "NumberOfCores", "L3CacheSize", "AddressWidth"}},
        {QStringLiteral("Win32_BaseBoard"), {"Manufacturer", "Product"}},
        {QStringLiteral("Win32_VideoController"), {"Name", "AdapterRAM", "AdapterCompatibility"}}};
    for (const auto& entry : single) {
        QVector<IWbemClassObject*> objects;
        QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM ") + entry.first, objects), S_OK);
        QCOMPARE(objects.size(), 1);
        for (const QString& property : entry.second) {
            Value v;
            QCOMPARE(get(objects.first(), property.toStdWString().c_str(), v), S_OK);
            // A null value would fail here, so every listed property must be set, either as text
            // or as a 32-bit number.
            QVERIFY2(v.vt == VT_BSTR || v.vt == VT_I4, qPrintable(entry.first + QLatin1Char('.') + property));
        }
        Connection::release(objects);
    }
    QCOMPARE(wmi.column(QStringLiteral("SELECT * FROM Win32_PhysicalMemory"), QStringLiteral("Capacity")),
        QStringList({QStringLiteral("8589934592"), QStringLiteral("8589934592")}));
    // Two fixed disks and a USB flash disk.
    QCOMPARE(wmi.column(QStringLiteral("SELECT * FROM Win32_DiskDrive"), QStringLiteral("Size")).size(), 3);
    QCOMPARE(wmi.column(QStringLiteral("SELECT * FROM Win32_SoundDevice"), QStringLiteral("Manufacturer")).size(), 2);
    const QStringList adapters = wmi.column(
        QStringLiteral("SELECT * FROM Win32_netWorkAdapter where macAddress is not null and PhysicalAdapter=true and "
                       "(not (pnpDeviceId like 'root%' or pnpDeviceId like '%VWIFIMP%'))"),
        QStringLiteral("Name"));
    // value(0) gives an empty string when no adapter matches, so the comparison fails instead of
    // reading past the list.
    QCOMPARE(adapters.value(0), QStringLiteral("Realtek PCIe GbE Family Controller"));
    // Protected processes have no readable command line.
    QVector<IWbemClassObject*> processes;
    // The object list counts every process, while column keeps only text command lines, so fewer
    // lines than processes means some have none.
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Process"), processes), S_OK);
    const QStringList lines = wmi.column(QStringLiteral("SELECT * FROM Win32_Process"), QStringLiteral("CommandLine"));
    QVERIFY(lines.size() < processes.size());
    QVERIFY(lines.contains(QStringLiteral("C:\\Windows\\System32\\spoolsv.exe")));
    Connection::release(processes);
}

// Rows give an object path, then either the class and key value that parseObjectPath must extract
// or false when the path must be refused.
void TestWinSimWmi::objectPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("keyValue");
    QTest::newRow("full") << "\\\\PC\\root\\cimv2:Win32_Printer.DeviceID=\"Office\"" << true << "Win32_Printer"
                          << "Office";
    QTest::newRow("relative") << "Win32_Printer.DeviceID=\"Office\"" << true << "Win32_Printer"
                              << "Office";
    // The key's doubled backslashes are unescaped: the C++ text stands for "\\\\SRV\\P" in the
    // path, which is read as \\SRV\P.
    QTest::newRow("escaped backslashes") << "\\\\PC\\root\\cimv2:Win32_Printer.DeviceID=\"\\\\\\\\SRV\\\\P\"" << true
                                         << "Win32_Printer"
                                         << "\\\\SRV\\P";
    // A colon inside the quoted key is not taken as the namespace separator, and \" becomes a
    // quote.
    QTest::newRow("colon and quote in the key") << "Win32_Printer.DeviceID=\"a:\\\"b\\\"\"" << true << "Win32_Printer"
                                                << "a:\"b\"";
    // An unquoted number is accepted as the key value.
    QTest::newRow("number key") << "Win32_Process.Handle=42" << true << "Win32_Process"
                                << "42";
    QTest::newRow("no key") << "Win32_Printer" << false << ""
                            << "";
    QTest::newRow("unterminated") << "Win32_Printer.DeviceID=\"Office" << false << ""
                                  << "";
    QTest::newRow("text after the key") << "Win32_Printer.DeviceID=\"a\"b" << false << ""
                                        << "";
}

void TestWinSimWmi::objectPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, className);
    QFETCH(QString, keyValue);
    QString cls;
    QString key;
    QString value;
    QCOMPARE(WmiRepository::parseObjectPath(path, cls, key, value), ok);
    if (!ok)
        return;
    QCOMPARE(cls, className);
    QCOMPARE(value, keyValue);
    // Quoted keys are rebuilt with relativePath and parsed again, and the value must come back
    // unchanged, such as a:"b".
    if (path.contains(QLatin1Char('"'))) {
        QString cls2;
        QString key2;
        QString value2;
        QVERIFY(WmiRepository::parseObjectPath(WmiRepository::relativePath(cls, key, value), cls2, key2, value2));
        QCOMPARE(value2, value);
    }
}

// CancelAllJobs on one printer empties only its jobs and drops its extraJobs count. Printers whose
// names differ from it by a suffix or prefix keep their jobs.
void TestWinSimWmi::cancelAllJobsClearsOnlyThatPrinter()
{
    QJsonObject root = TestMachine::sample();
    const QString target = QStringLiteral("\\\\SRV\\O'Brien");
    root.insert(QStringLiteral("printers"),
        QJsonArray {printer(target, 0x250, twoJobs()), printer(QStringLiteral("\\\\SRV\\O'Brien 2"), 0x250, twoJobs()),
            printer(QStringLiteral("O'Brien"), 0x240, twoJobs())});
    TestMachine machine(root);
    // extraJobs of 1500 is added after the machine exists, so the method has to remove it as well.
    QVERIFY(machine.modify([](QJsonObject& r) {
        QJsonArray printers = r.value(QStringLiteral("printers")).toArray();
        QJsonObject first = printers.at(0).toObject();
        first.insert(QStringLiteral("extraJobs"), 1500);
        printers.replace(0, first);
        r.insert(QStringLiteral("printers"), printers);
        return true;
    }));
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    QVector<IWbemClassObject*> objects;
    QCOMPARE(
        wmi.query(QStringLiteral("SELECT * FROM Win32_Printer WHERE Name='%1'").arg(wqlEscape(target)), objects), S_OK);
    QCOMPARE(objects.size(), 1);
    Value path;
    QCOMPARE(get(objects.first(), L"__PATH", path), S_OK);
    IWbemClassObject* out = nullptr;
    // The printer's __PATH is passed as the method's target, the way a client would pass it.
    QCOMPARE(
        wmi.services->ExecMethod(path.bstrVal, _bstr_t(L"CancelAllJobs"), 0, nullptr, nullptr, &out, nullptr), S_OK);
    QVERIFY(out);
    Value result;
    QCOMPARE(get(out, L"ReturnValue", result), S_OK);
    QCOMPARE(int(result.vt), int(VT_I4));
    QCOMPARE(result.lVal, 0);
    out->Release();
    Connection::release(objects);

    QCOMPARE(jobsOf(target), 0);
    QVERIFY(!Machine::read()
                 .value(QStringLiteral("printers"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .contains(QStringLiteral("extraJobs")));
    QCOMPARE(jobsOf(QStringLiteral("\\\\SRV\\O'Brien 2")), 2);
    QCOMPARE(jobsOf(QStringLiteral("O'Brien")), 2);
    // Exactly one journal entry records the method and the full printer name.
    const QVector<QJsonObject> entries = machine.journal(QStringLiteral("wmi.method"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().value(QStringLiteral("method")).toString(), QStringLiteral("CancelAllJobs"));
    QCOMPARE(entries.first().value(QStringLiteral("printer")).toString(), target);
}

// The method name and the DeviceID are matched without regard to case, and the printer gains one
// job.
void TestWinSimWmi::printTestPageQueuesAJob()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    IWbemClassObject* out = nullptr;
    QCOMPARE(wmi.services->ExecMethod(_bstr_t(L"Win32_Printer.DeviceID=\"hp laserjet pro m404n\""),
                 _bstr_t(L"printtestpage"), 0, nullptr, nullptr, &out, nullptr),
        S_OK);
    out->Release();
    // The printer starts with two jobs (see methodReturnValueFromPrinterSwitch), so one more makes
    // 3.
    QCOMPARE(jobsOf(QStringLiteral("HP LaserJet Pro M404n")), 3);
    const QJsonArray jobs = Machine::read()
                                .value(QStringLiteral("printers"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QStringLiteral("jobs"))
                                .toArray();
    // The new job is the last in the first printer's list and has JobId 14.
    QCOMPARE(jobs.last().toObject().value(QStringLiteral("JobId")).toInt(), 14);
    // The journal records the method with its canonical casing.
    QCOMPARE(machine.journal(QStringLiteral("wmi.method")).first().value(QStringLiteral("method")).toString(),
        QStringLiteral("PrintTestPage"));
}

// A per-printer switch makes CancelAllJobs report 5 in ReturnValue while ExecMethod itself
// succeeds. The jobs then stay and nothing is journaled.
void TestWinSimWmi::methodReturnValueFromPrinterSwitch()
{
    TestMachine machine;
    QVERIFY(machine.setObjectFailure(
        QStringLiteral("printers"), QStringLiteral("HP LaserJet Pro M404n"), QStringLiteral("CancelAllJobs"), 5));
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    IWbemClassObject* out = nullptr;
    QCOMPARE(wmi.services->ExecMethod(_bstr_t(L"Win32_Printer.DeviceID=\"HP LaserJet Pro M404n\""),
                 _bstr_t(L"CancelAllJobs"), 0, nullptr, nullptr, &out, nullptr),
        S_OK);
    Value result;
    QCOMPARE(get(out, L"ReturnValue", result), S_OK);
    QCOMPARE(result.lVal, 5);
    out->Release();
    QCOMPARE(jobsOf(QStringLiteral("HP LaserJet Pro M404n")), 2);
    QVERIFY(machine.journal(QStringLiteral("wmi.method")).isEmpty());
}

// A failure switch on ExecMethod:CancelAllJobs makes the call fail, leaves out null and sets error
// information.
void TestWinSimWmi::methodFailureLeavesErrorInfo()
{
    TestMachine machine;
    QVERIFY(machine.setFailure(QStringLiteral("ExecMethod:CancelAllJobs"), 0x80041001));
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    // Two rounds show that the information is set again on each failure after it has been taken.
    for (int round = 0; round < 2; ++round) {
        IWbemClassObject* out = nullptr;
        QCOMPARE(wmi.services->ExecMethod(_bstr_t(L"Win32_Printer.DeviceID=\"Fax\""), _bstr_t(L"CancelAllJobs"), 0,
                     nullptr, nullptr, &out, nullptr),
            WBEM_E_FAILED);
        QVERIFY(!out);
        IErrorInfo* info = nullptr;
        QCOMPARE(GetErrorInfo(0, &info), S_OK);
        BSTR description = nullptr;
        QCOMPARE(info->GetDescription(&description), S_OK);
        // The expected description ends with a space.
        QCOMPARE(bstrText(description), QStringLiteral("Generic failure "));
        SysFreeString(description);
        info->Release();
        // Taking the information clears it.
        QCOMPARE(GetErrorInfo(0, &info), S_FALSE);
        QVERIFY(!info);
    }
    // Other methods are not switched off.
    IWbemClassObject* out = nullptr;
    QCOMPARE(wmi.services->ExecMethod(_bstr_t(L"Win32_Printer.DeviceID=\"Fax\""), _bstr_t(L"PrintTestPage"), 0, nullptr,
                 nullptr, &out, nullptr),
        S_OK);
    out->Release();
}

// Each bad target has its own HRESULT: an unknown printer, an unknown method, a printer method on
// another class, and a path that cannot be parsed.
void TestWinSimWmi::methodOnUnknownTargets()
{
    TestMachine machine;
    Connection wmi;
    QCOMPARE(wmi.connect(), S_OK);
    IWbemClassObject* out = nullptr;
    QCOMPARE(wmi.services->ExecMethod(_bstr_t(L"Win32_Printer.DeviceID=\"Nobody\""), _bstr_t(L"CancelAllJobs"), 0,
                 nullptr, nullptr, &out, nullptr),
        WBEM_E_NOT_FOUND);
    QCOMPARE(wmi.services->ExecMethod(
                 _bstr_t(L"Win32_Printer.DeviceID=\"Fax\""), _bstr_t(L"Pause"), 0, nullptr, nullptr, &out, nullptr),
        WBEM_E_INVALID_METHOD);
    QCOMPARE(wmi.services->ExecMethod(
                 _bstr_t(L"Win32_Process.Handle=\"4\""), _bstr_t(L"CancelAllJobs"), 0, nullptr, nullptr, &out, nullptr),
        WBEM_E_INVALID_METHOD);
    QCOMPARE(
        wmi.services->ExecMethod(_bstr_t(L"garbage"), _bstr_t(L"CancelAllJobs"), 0, nullptr, nullptr, &out, nullptr),
        WBEM_E_INVALID_OBJECT_PATH);
    // out stays null after every failed call.
    QVERIFY(!out);
    IErrorInfo* info = nullptr;
    // Error information is left by the last failed call.
    QCOMPARE(GetErrorInfo(0, &info), S_OK);
    info->Release();
}

QTEST_GUILESS_MAIN(TestWinSimWmi)
#include "tst_winsim_wmi.moc"
