/*
 * Tests the Tool service and firewall helpers, and the PrinterInfoManager wrappers, against a
 * simulated machine described as a JSON document. Each test builds a document from
 * TestMachine::sample() with the helpers in the anonymous namespace and hands it to a TestMachine.
 * It may then arm a failure for one named call, and runs the code under test inside a LogCapture.
 * Checks cover the return value, the exact log lines, the state read back from the machine, and
 * the journal of changes the simulation records. Several tests also check that no service handle
 * or COM initialisation is left open afterwards.
 */
#include <QJsonArray>
#include <QtTest>

#include "Bstr.h"
#include "ComApi.h"
#include "ComSupport.h"
#include "Firewall.h"
#include "LogCapture.h"
#include "printer/PrinterInfoManager.h"
#include "ServiceHandles.h"
#include "Services.h"
#include "system/Tool.h"
#include "TestMachine.h"

namespace {
const QString kSpooler = QStringLiteral("Spooler");
// Rule-group names are kept exactly as the firewall document stores them; the tests only compare
// them as text.
const QString kFileSharing = QStringLiteral("@FirewallAPI.dll,-28502");
const QString kDiscovery = QStringLiteral("@FirewallAPI.dll,-32752");

// Returns the first entry whose Name matches, or an empty object when none does; callers use
// isEmpty() on the result to test for absence, as with the spooler process.
QJsonObject findByName(const QJsonArray& list, const QString& name)
{
    for (const QJsonValue& value : list) {
        if (value.toObject().value(QStringLiteral("Name")).toString() == name)
            return value.toObject();
    }
    return {};
}

// Changes one service of a machine document (an empty text leaves that field).
void setService(
    QJsonObject& machine, const QString& service, const QString& state, const QString& startMode = QString())
{
    // QJsonArray and QJsonObject are values, so each edited level must be written back by replace
    // and insert; editing the copy alone would leave the machine unchanged.
    QJsonArray services = machine.value(QStringLiteral("services")).toArray();
    for (int i = 0; i < services.size(); ++i) {
        QJsonObject entry = services.at(i).toObject();
        // Every entry with a matching Name is changed, not just the first. An unknown service name
        // leaves the list as it was.
        if (entry.value(QStringLiteral("Name")).toString() != service)
            continue;
        if (!state.isEmpty())
            entry.insert(QStringLiteral("State"), state);
        if (!startMode.isEmpty())
            entry.insert(QStringLiteral("StartMode"), startMode);
        services.replace(i, entry);
    }
    machine.insert(QStringLiteral("services"), services);
}

// The sample machine with one service's State, and optionally its StartMode, replaced.
QJsonObject machineWith(const QString& service, const QString& state, const QString& startMode = QString())
{
    QJsonObject machine = TestMachine::sample();
    setService(machine, service, state, startMode);
    return machine;
}

// The sample machine with one rule group's three profile flags.
QJsonObject machineWithGroup(const QString& group, bool domain, bool privateProfile, bool publicProfile)
{
    QJsonObject machine = TestMachine::sample();
    QJsonObject firewall = machine.value(QStringLiteral("firewall")).toObject();
    QJsonArray groups = firewall.value(QStringLiteral("ruleGroups")).toArray();
    // All three profile flags are written whatever they held before, so a row fully fixes the
    // group's starting state. A group absent from the sample is not added, which the unknown-group
    // row relies on.
    for (int i = 0; i < groups.size(); ++i) {
        QJsonObject entry = groups.at(i).toObject();
        if (entry.value(QStringLiteral("Name")).toString() != group)
            continue;
        entry.insert(QStringLiteral("Domain"), domain);
        entry.insert(QStringLiteral("Private"), privateProfile);
        entry.insert(QStringLiteral("Public"), publicProfile);
        groups.replace(i, entry);
    }
    firewall.insert(QStringLiteral("ruleGroups"), groups);
    machine.insert(QStringLiteral("firewall"), firewall);
    return machine;
}

// Reads the machine back rather than reusing the built document, so it sees what the code under
// test changed.
QJsonObject groupOf(const TestMachine& machine, const QString& group)
{
    return findByName(
        machine.read().value(QStringLiteral("firewall")).toObject().value(QStringLiteral("ruleGroups")).toArray(),
        group);
}
} // namespace

// Each *_data method supplies the rows that the slot of the same name runs once per row.
class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void isServiceRunning_data();
    void isServiceRunning();
    void startService_data();
    void startService();
    void startServiceTwiceFailsTheSecondTime();
    void isRuleGroupEnabled_data();
    void isRuleGroupEnabled();
    void enableRuleGroup_data();
    void enableRuleGroup();
    void managerChecksAndFixesTheSpoolerAndRuleGroups();
    void unreadableMachineTakesTheFailurePaths();
    void currentProfilesDecideTheCurrentAnswer();
    void firewallCallsLeaveTheCallersComAlone_data();
    void firewallCallsLeaveTheCallersComAlone();
};

void TestServices::isServiceRunning_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("service");
    // The failure column is parsed in the test body, for example "OpenSCManager=5", which arms
    // call OpenSCManager to fail with code 5, or "service:OpenService=5", which arms that failure
    // on the spooler object only.
    QTest::addColumn<QString>("failure"); // "op=code" global, "service:op=code" on the service
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("log");
    QTest::newRow("running") << "Running" << kSpooler << "" << true << "";
    QTest::newRow("stopped") << "Stopped" << kSpooler << "" << false << "";
    // Only the exact state Running counts; a pending start answers false with nothing logged.
    QTest::newRow("start pending") << "Start Pending" << kSpooler << "" << false << "";
    QTest::newRow("no such service") << "Running"
                                     << "NoSuchSvc"
                                     << "" << false << "Error: OpenService failed with error code 1060\n";
    QTest::newRow("manager refuses access")
        << "Running" << kSpooler << "OpenSCManager=5" << false << "Error: OpenSCManager failed with error code 5\n";
    QTest::newRow("service refuses access")
        << "Running" << kSpooler << "service:OpenService=5" << false << "Error: OpenService failed with error code 5\n";
    // The status query failing gives false without a log line, unlike a failure to open the
    // manager or service.
    QTest::newRow("query fails silently") << "Running" << kSpooler << "service:QueryServiceStatus=5" << false << "";
}

void TestServices::isServiceRunning()
{
    QFETCH(QString, state);
    QFETCH(QString, service);
    QFETCH(QString, failure);
    QFETCH(bool, expected);
    QFETCH(QString, log);
    TestMachine machine(machineWith(kSpooler, state));
    QVERIFY(machine.isValid());
    // The "service:" prefix is 8 characters, so mid(8) turns "service:OpenService=5" into
    // "OpenService=5", which splits into the call name and its code. The failure always targets
    // kSpooler, whatever the row's service.
    if (failure.startsWith(QLatin1String("service:"))) {
        const QStringList parts = failure.mid(8).split(QLatin1Char('='));
        QVERIFY(machine.setObjectFailure(QStringLiteral("services"), kSpooler, parts[0], parts[1].toInt()));
    } else if (!failure.isEmpty()) {
        const QStringList parts = failure.split(QLatin1Char('='));
        QVERIFY(machine.setFailure(parts[0], parts[1].toInt()));
    }
    LogCapture logs;
    QCOMPARE(Tool::isServiceRunning(service), expected);
    QCOMPARE(logs.messages(), log.isEmpty() ? QStringList() : QStringList {log});
    // Every logged record must come from Tool.cpp at level 1, so a message produced elsewhere with
    // the same text would still fail the test.
    for (const LogCapture::Record& record : logs.records()) {
        QCOMPARE(record.level, 1);
        QVERIFY(record.file.endsWith(QLatin1String("TevranoDll/system/Tool.cpp")));
    }
    // Every path, including the failing ones, must close each service handle it opened.
    QCOMPARE(WinSim::openServiceHandleCount(), 0);
}

void TestServices::startService_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("startMode");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("log");
    QTest::newRow("stopped") << "Stopped"
                             << "Auto" << kSpooler << "" << true << "Service started successfully.\n";
    QTest::newRow("already running") << "Running"
                                     << "Auto" << kSpooler << "" << false
                                     << "Error: StartService failed with error code 1056\n";
    // The start mode matters only here: a Disabled service fails to start, while Auto lets a
    // stopped service start.
    QTest::newRow("disabled") << "Stopped"
                              << "Disabled" << kSpooler << "" << false
                              << "Error: StartService failed with error code 1058\n";
    QTest::newRow("no such service") << "Stopped"
                                     << "Auto"
                                     << "NoSuchSvc"
                                     << "" << false << "Error: OpenService failed with error code 1060\n";
    QTest::newRow("manager refuses access")
        << "Stopped"
        << "Auto" << kSpooler << "OpenSCManager=5" << false << "Error: OpenSCManager failed with error code 5\n";
    QTest::newRow("service does not answer")
        << "Stopped"
        << "Auto" << kSpooler << "StartService=1053" << false << "Error: StartService failed with error code 1053\n";
}

void TestServices::startService()
{
    QFETCH(QString, state);
    QFETCH(QString, startMode);
    QFETCH(QString, service);
    QFETCH(QString, failure);
    QFETCH(bool, expected);
    QFETCH(QString, log);
    QJsonObject sample = machineWith(kSpooler, state, startMode);
    // No spooler process while the service is stopped.
    QJsonArray processes;
    for (const QJsonValue& value : sample.value(QStringLiteral("processes")).toArray()) {
        if (value.toObject().value(QStringLiteral("Name")).toString() != QLatin1String("spoolsv.exe"))
            processes.append(value);
    }
    sample.insert(QStringLiteral("processes"), processes);
    TestMachine machine(sample);
    if (!failure.isEmpty()) {
        const QStringList parts = failure.split(QLatin1Char('='));
        QVERIFY(machine.setFailure(parts[0], parts[1].toInt()));
    }
    LogCapture logs;
    QCOMPARE(Tool::startService(service), expected);
    // The log must hold exactly one line even on success, since the success message is logged as
    // well.
    QCOMPARE(logs.messages(1), QStringList {log});
    QCOMPARE(WinSim::openServiceHandleCount(), 0);

    const QJsonObject root = machine.read();
    const QJsonObject spooler = findByName(root.value(QStringLiteral("services")).toArray(), kSpooler);
    const bool hasProcess = !findByName(root.value(QStringLiteral("processes")).toArray(), "spoolsv.exe").isEmpty();
    const auto started = machine.journal(QStringLiteral("service.start"));
    if (expected) {
        QCOMPARE(spooler.value(QStringLiteral("State")).toString(), QStringLiteral("Running"));
        QVERIFY(hasProcess);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().value(QStringLiteral("name")).toString(), kSpooler);
    } else {
        QCOMPARE(spooler.value(QStringLiteral("State")).toString(), state);
        QVERIFY(!hasProcess);
        QVERIFY(started.isEmpty());
    }
}

void TestServices::startServiceTwiceFailsTheSecondTime()
{
    TestMachine machine(machineWith(kSpooler, QStringLiteral("Stopped")));
    LogCapture logs;
    QVERIFY(Tool::startService(kSpooler));
    QVERIFY(Tool::isServiceRunning(kSpooler));
    // The second call meets an already running service and fails with the same code as the
    // already-running row, while the journal still shows a single start.
    QVERIFY(!Tool::startService(kSpooler));
    QCOMPARE(logs.messages(1),
        (QStringList {QStringLiteral("Service started successfully.\n"),
            QStringLiteral("Error: StartService failed with error code 1056\n")}));
    QCOMPARE(machine.journal(QStringLiteral("service.start")).size(), 1);
}

void TestServices::isRuleGroupEnabled_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("domain");
    QTest::addColumn<bool>("privateProfile");
    QTest::addColumn<bool>("publicProfile");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("log");
    // The rows show that only the Private flag gives true; domain, public or both without private
    // give false.
    QTest::newRow("private on") << kDiscovery << false << true << false << "" << true << "";
    QTest::newRow("only public on") << kDiscovery << false << false << true << "" << false << "";
    QTest::newRow("domain and public on") << kFileSharing << true << false << true << "" << false << "";
    // Every failure row expects true, so the check reports a group as enabled when it cannot read
    // the real answer, logging why.
    QTest::newRow("policy cannot be made") << kDiscovery << false << false << false << "CoCreateInstance=0x80040154"
                                           << true << "CoCreateInstance for INetFwPolicy2 failed: 0x80040154\n";
    QTest::newRow("query refused") << kDiscovery << false << false << false << "IsRuleGroupEnabled=0x80070005" << true
                                   << "IsRuleGroupEnabled failed: 0x80070005\n";
    // Not a call name: the test body stops the MpsSvc service in the document instead of arming a
    // failure, and the firewall calls then fail with the code shown.
    QTest::newRow("firewall service stopped")
        << kDiscovery << false << false << false << "MpsSvc" << true << "IsRuleGroupEnabled failed: 0x800706d9\n";
    QTest::newRow("com refused") << kDiscovery << false << false << false << "CoInitialize=0x80004005" << true
                                 << "CoInitializeEx failed: 0x80004005\n";
    // A group missing from the document is also treated as a failure and answered true.
    QTest::newRow("unknown group") << "@FirewallAPI.dll,-1" << false << false << false << "" << true
                                   << "IsRuleGroupEnabled failed: 0x80070002\n";
}

void TestServices::isRuleGroupEnabled()
{
    QFETCH(QString, group);
    QFETCH(bool, domain);
    QFETCH(bool, privateProfile);
    QFETCH(bool, publicProfile);
    QFETCH(QString, failure);
    QFETCH(bool, expected);
    QFETCH(QString, log);
    QJsonObject sample = machineWithGroup(group, domain, privateProfile, publicProfile);
    // Stopping MpsSvc must happen on the document before TestMachine is built from it.
    if (failure == QLatin1String("MpsSvc"))
        setService(sample, QStringLiteral("MpsSvc"), QStringLiteral("Stopped"));
    TestMachine machine(sample);
    if (failure.contains(QLatin1Char('='))) {
        const QStringList parts = failure.split(QLatin1Char('='));
        // Codes are parsed as hexadecimal, so "0x80040154" and a plain "5" both work; the int cast
        // keeps the 32-bit pattern even when the top bit is set.
        QVERIFY(machine.setFailure(parts[0], static_cast<int>(parts[1].toUInt(nullptr, 16))));
    }
    LogCapture logs;
    QCOMPARE(Tool::isRuleGroupEnabled(group), expected);
    QCOMPARE(logs.messages(1), log.isEmpty() ? QStringList() : QStringList {log});
    // The thread had no COM before the call, so the call must undo its own initialisation on
    // success and on failure alike.
    QVERIFY(!WinSim::CoIsInitialized());
}

void TestServices::enableRuleGroup_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("log");
    QTest::newRow("enabled") << "" << true << "";
    QTest::newRow("change refused") << "EnableRuleGroup=0x80070005" << false << "EnableRuleGroup failed: 0x80070005\n";
    // Armed as the bare code 5 but logged as 0x80070005, so the code reaches the log in the same
    // HRESULT form as the row above.
    QTest::newRow("change refused with a Windows code")
        << "EnableRuleGroup=5" << false << "EnableRuleGroup failed: 0x80070005\n";
    QTest::newRow("policy cannot be made")
        << "CoCreateInstance=0x80040154" << false << "CoCreateInstance for INetFwPolicy2 failed: 0x80040154\n";
    QTest::newRow("firewall service stopped") << "MpsSvc" << false << "EnableRuleGroup failed: 0x800706d9\n";
}

void TestServices::enableRuleGroup()
{
    QFETCH(QString, failure);
    QFETCH(bool, changed);
    QFETCH(QString, log);
    // Public on and domain off beforehand: only the private profile may change.
    QJsonObject sample = machineWithGroup(kFileSharing, false, false, true);
    if (failure == QLatin1String("MpsSvc"))
        setService(sample, QStringLiteral("MpsSvc"), QStringLiteral("Stopped"));
    TestMachine machine(sample);
    if (failure.contains(QLatin1Char('='))) {
        const QStringList parts = failure.split(QLatin1Char('='));
        QVERIFY(machine.setFailure(parts[0], static_cast<int>(parts[1].toUInt(nullptr, 16))));
    }
    LogCapture logs;
    // Nothing is returned, so success is judged only by the group's flags and the journal.
    Tool::enableRuleGroup(true, kFileSharing);
    QCOMPARE(logs.messages(1), log.isEmpty() ? QStringList() : QStringList {log});
    const QJsonObject group = groupOf(machine, kFileSharing);
    QCOMPARE(group.value(QStringLiteral("Private")).toBool(), changed);
    // Domain and Public must keep their starting values whatever the outcome, proving the call
    // touches the private profile only.
    QCOMPARE(group.value(QStringLiteral("Domain")).toBool(), false);
    QCOMPARE(group.value(QStringLiteral("Public")).toBool(), true);
    const auto entries = machine.journal(QStringLiteral("firewall.enableRuleGroup"));
    QCOMPARE(entries.size(), changed ? 1 : 0);
    if (changed) {
        QCOMPARE(entries.first().value(QStringLiteral("group")).toString(), kFileSharing);
        // The journal entry must carry a profile mask of exactly 2 with enable set, matching the
        // single profile the comment above allows to change.
        QCOMPARE(entries.first().value(QStringLiteral("profiles")).toInt(), 2);
        QCOMPARE(entries.first().value(QStringLiteral("enable")).toBool(), true);
    }
    QVERIFY(!WinSim::CoIsInitialized());
}

void TestServices::managerChecksAndFixesTheSpoolerAndRuleGroups()
{
    QJsonObject sample = machineWith(kSpooler, QStringLiteral("Stopped"));
    // Only the firewall part of the second sample is taken, so the stopped spooler and the
    // disabled discovery group end up in one document.
    QJsonObject firewall
        = machineWithGroup(kDiscovery, false, false, false).value(QStringLiteral("firewall")).toObject();
    sample.insert(QStringLiteral("firewall"), firewall);
    TestMachine machine(sample);
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QVERIFY(!manager->isSpoolerRunning());
    QVERIFY(!manager->isNetworkDiscoveryEnabled());
    // File sharing starts out enabled, yet the journal below still holds two changes, so
    // enableFileSharing issues the change without checking first.
    QVERIFY(manager->isFileSharingEnabled());

    manager->startSpooler();
    manager->enableNetworkDiscovery();
    manager->enableFileSharing();

    QVERIFY(manager->isSpoolerRunning());
    QVERIFY(manager->isNetworkDiscoveryEnabled());
    QVERIFY(manager->isFileSharingEnabled());
    const auto changes = machine.journal(QStringLiteral("firewall.enableRuleGroup"));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).value(QStringLiteral("group")).toString(), kDiscovery);
    QCOMPARE(changes.at(1).value(QStringLiteral("group")).toString(), kFileSharing);
}

void TestServices::unreadableMachineTakesTheFailurePaths()
{
    TestMachine machine;
    // The document is left unparseable, so every call must take its failure path rather than
    // crash.
    QVERIFY(machine.writeRaw("{ not json"));
    LogCapture logs;
    QVERIFY(!Tool::isServiceRunning(kSpooler));
    QVERIFY(!Tool::startService(kSpooler));
    // Even here the firewall check answers true, in line with the failure rows of
    // isRuleGroupEnabled_data.
    QVERIFY(Tool::isRuleGroupEnabled(kDiscovery));
    Tool::enableRuleGroup(true, kDiscovery);
    // Service calls fail at OpenSCManager with 1722, and firewall calls fail with the same code as
    // the stopped-MpsSvc rows.
    QCOMPARE(logs.messages(1),
        (QStringList {QStringLiteral("Error: OpenSCManager failed with error code 1722\n"),
            QStringLiteral("Error: OpenSCManager failed with error code 1722\n"),
            QStringLiteral("IsRuleGroupEnabled failed: 0x800706d9\n"),
            QStringLiteral("EnableRuleGroup failed: 0x800706d9\n")}));
    QCOMPARE(WinSim::openServiceHandleCount(), 0);
}

void TestServices::currentProfilesDecideTheCurrentAnswer()
{
    // Only Public is on, and the machine's current profile is set to public just below.
    QJsonObject sample = machineWithGroup(kDiscovery, false, false, true);
    QJsonObject firewall = sample.value(QStringLiteral("firewall")).toObject();
    firewall.insert(QStringLiteral("currentProfiles"), static_cast<int>(WinSim::NET_FW_PROFILE2_PUBLIC));
    sample.insert(QStringLiteral("firewall"), firewall);
    TestMachine machine(sample);
    // This test drives the simulated COM policy directly instead of going through Tool, so it must
    // set up and tear down COM itself.
    QVERIFY(WinSim::SUCCEEDED(WinSim::CoInitializeEx(nullptr, WinSim::COINIT_APARTMENTTHREADED)));
    void* object = nullptr;
    QCOMPARE(WinSim::CoCreateInstance(
                 WinSim::CLSID_NetFwPolicy2, nullptr, WinSim::CLSCTX_INPROC_SERVER, WinSim::IID_INetFwPolicy2, &object),
        WinSim::S_OK);
    auto* policy = static_cast<WinSim::INetFwPolicy2*>(object);
    WinSim::VARIANT_BOOL enabled = WinSim::VARIANT_FALSE;
    QCOMPARE(policy->get_IsRuleGroupCurrentlyEnabled(WinSim::_bstr_t(kDiscovery.toStdWString().c_str()), &enabled),
        WinSim::S_OK);
    // The current-profile query looks only at the current public profile, where the group is on,
    // so it answers true.
    QCOMPARE(enabled, WinSim::VARIANT_TRUE);
    QCOMPARE(policy->IsRuleGroupEnabled(WinSim::NET_FW_PROFILE2_PRIVATE | WinSim::NET_FW_PROFILE2_PUBLIC,
                 WinSim::_bstr_t(kDiscovery.toStdWString().c_str()), &enabled),
        WinSim::S_OK);
    // Asked with a private-and-public mask, the answer is false because private is off, so every
    // profile in the mask must be on.
    QCOMPARE(enabled, WinSim::VARIANT_FALSE);
    // The interface is released before CoUninitialize, so the object is not left alive after COM
    // is torn down.
    policy->Release();
    WinSim::CoUninitialize();
}

void TestServices::firewallCallsLeaveTheCallersComAlone_data()
{
    QTest::addColumn<bool>("otherApartment");
    QTest::newRow("already initialised") << false;
    QTest::newRow("thread in another apartment") << true;
}

void TestServices::firewallCallsLeaveTheCallersComAlone()
{
    QFETCH(bool, otherApartment);
    TestMachine machine(machineWithGroup(kDiscovery, false, false, false));
    // The caller owns this initialisation, and the Tool calls below must leave it in place.
    QCOMPARE(WinSim::CoInitializeEx(nullptr, WinSim::COINIT_MULTITHREADED), WinSim::S_OK);
    // RPC_E_CHANGED_MODE: usable, but the initialisation is not the call's to undo.
    if (otherApartment)
        QVERIFY(machine.setFailure(QStringLiteral("CoInitialize"), static_cast<int>(0x80010106u)));
    LogCapture logs;
    // The group has every profile off, so false here is the real answer rather than a failure; the
    // empty log below confirms that.
    QVERIFY(!Tool::isRuleGroupEnabled(kDiscovery));
    QVERIFY(WinSim::CoIsInitialized());
    Tool::enableRuleGroup(true, kDiscovery);
    // The state is captured before CoUninitialize and verified after it, so COM is torn down even
    // when a QVERIFY fails and returns early.
    const bool stillInitialised = WinSim::CoIsInitialized();
    WinSim::CoUninitialize();
    QVERIFY(stillInitialised);
    QVERIFY(!WinSim::CoIsInitialized());
    // In the other-apartment row, the armed CoInitialize result is accepted without being logged
    // as a failure.
    QVERIFY(logs.messages().isEmpty());
    // The change still reaches the machine in both rows, so the calls work on COM they did not
    // initialise themselves.
    QVERIFY(groupOf(machine, kDiscovery).value(QStringLiteral("Private")).toBool());
}

// Builds main without a GUI application object. The moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
