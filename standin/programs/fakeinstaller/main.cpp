// Stand-in for a driver installer (DPInst) or setup program inside a driver package. It records
// its start, then installs the printer drivers its folder holds: every *.inf below the working
// folder adds the driver it names ("DriverName = ..." line, else the file's base name) to the
// machine's "printerDrivers". An INF's "HardwareID = ..." lines name the devices the driver is
// for: a present device with one of those ids gets the driver (no device error code any more) and
// a printer of the driver's name on its port, as Windows sets up a plugged-in printer.
// Drivers are installed only from a package whose installer the machine trusts (its hash is in
// "trustedHashes"), and a driver installer (a name with "dpinst") only with "/SW": without it, it
// would show its wizard, which the stand-in takes as closed. A "fake-installer.json" in the folder
// can set "exitCode", "stdout", "stderr", "hang" (never end) and "ask" (ask on standard output
// whether to go on and wait for the answer on standard input; no answer, end of input, ends it with
// exit code 2), for the installer behaviours a package may show.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include "Journal.h"
#include "Machine.h"
#include "ShellExecution.h"
#include "WmiRepository.h"

namespace {
const QString kSilentSwitch = QStringLiteral("/SW");
const QString kPrinterClassGuid = QStringLiteral("{4d36e979-e325-11ce-bfc1-08002be10318}");
const QString kPrinterPort = QStringLiteral("USB001");
// A local printer (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST), as Windows adds it.
constexpr int kLocalPrinterAttributes = 576;

struct InfDriver
{
    QString path;
    QString name;
    QString provider;
    QStringList hardwareIds;
};

InfDriver readInf(const QString& infPath)
{
    InfDriver driver;
    driver.path = infPath;
    QFile file(infPath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression line(
            QStringLiteral("^\\s*(DriverName|Provider|HardwareID)\\s*=\\s*(.+?)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QRegularExpressionMatch match = line.match(in.readLine());
            if (!match.hasMatch())
                continue;
            const QString key = match.captured(1).toLower();
            if (key == QLatin1String("drivername") && driver.name.isEmpty())
                driver.name = match.captured(2);
            else if (key == QLatin1String("provider"))
                driver.provider = match.captured(2);
            else if (key == QLatin1String("hardwareid"))
                driver.hardwareIds << match.captured(2);
        }
    }
    if (driver.name.isEmpty())
        driver.name = QFileInfo(infPath).completeBaseName();
    return driver;
}

QStringList infFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.inf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

bool isTrusted(const QJsonObject& root, const QByteArray& hash)
{
    if (hash.isEmpty())
        return false;
    for (const QJsonValue& trusted : root.value(QStringLiteral("trustedHashes")).toArray()) {
        if (trusted.toString().toLatin1().toLower() == hash)
            return true;
    }
    return false;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

bool matchesDevice(const QJsonObject& device, const QStringList& hardwareIds)
{
    for (const QJsonValue& id : device.value(QStringLiteral("HardwareID")).toArray()) {
        if (hardwareIds.contains(id.toString(), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The driver joins the machine's drivers; the devices it is for get it, and a printer on its port.
// Returns the names of the printers added.
QStringList install(QJsonObject& root, const InfDriver& driver, const QString& program, bool* driverAdded)
{
    QJsonArray drivers = root.value(QStringLiteral("printerDrivers")).toArray();
    *driverAdded = true;
    for (const QJsonValue& known : drivers) {
        if (known.toObject().value(QStringLiteral("Name")).toString() == driver.name)
            *driverAdded = false;
    }
    if (*driverAdded) {
        drivers.append(QJsonObject {{QStringLiteral("Name"), driver.name},
            {QStringLiteral("InfName"), QFileInfo(driver.path).fileName()}, {QStringLiteral("installedBy"), program}});
        root.insert(QStringLiteral("printerDrivers"), drivers);
    }

    QStringList printersAdded;
    QJsonArray devices = root.value(QStringLiteral("devices")).toArray();
    QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
    for (int i = 0; i < devices.size(); ++i) {
        QJsonObject device = devices.at(i).toObject();
        if (!device.value(QStringLiteral("Present")).toBool(true) || !matchesDevice(device, driver.hardwareIds))
            continue;
        device.insert(QStringLiteral("ConfigManagerErrorCode"), 0);
        device.insert(QStringLiteral("Status"), QStringLiteral("OK"));
        device.insert(QStringLiteral("PNPClass"), QStringLiteral("Printer"));
        device.insert(QStringLiteral("ClassGuid"), kPrinterClassGuid);
        device.insert(QStringLiteral("Manufacturer"), driver.provider);
        device.insert(QStringLiteral("signedDriver"),
            QJsonObject {{QStringLiteral("DeviceClass"), QStringLiteral("PRINTER")},
                {QStringLiteral("DeviceName"), driver.name}, {QStringLiteral("Description"), driver.name},
                {QStringLiteral("FriendlyName"), QJsonValue()}, {QStringLiteral("DriverVersion"), QStringLiteral("1.0.0.0")},
                {QStringLiteral("DriverProviderName"), driver.provider},
                {QStringLiteral("InfName"), QFileInfo(driver.path).fileName()}, {QStringLiteral("IsSigned"), true},
                {QStringLiteral("Signer"), driver.provider}, {QStringLiteral("Manufacturer"), driver.provider}});
        devices.replace(i, device);
        if (WinSim::WmiRepository::findPrinter(root, driver.name) >= 0 || printersAdded.contains(driver.name))
            continue;
        printers.append(QJsonObject {{QStringLiteral("Name"), driver.name},
            {QStringLiteral("Attributes"), kLocalPrinterAttributes}, {QStringLiteral("PortName"), kPrinterPort},
            {QStringLiteral("DriverName"), driver.name}, {QStringLiteral("PrintProcessor"), QStringLiteral("winprint")},
            {QStringLiteral("PNPDeviceID"), device.value(QStringLiteral("DeviceID"))},
            {QStringLiteral("PrinterStatus"), 3}, {QStringLiteral("ExtendedPrinterStatus"), 2},
            {QStringLiteral("DetectedErrorState"), 0}, {QStringLiteral("SpoolEnabled"), true},
            {QStringLiteral("Status"), QStringLiteral("Unknown")},
            {QStringLiteral("CreationClassName"), QStringLiteral("Win32_Printer")},
            {QStringLiteral("jobs"), QJsonArray()}});
        printersAdded << driver.name;
    }
    root.insert(QStringLiteral("devices"), devices);
    root.insert(QStringLiteral("printers"), printers);
    return printersAdded;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = QDir::currentPath();
    // The package's installer file: the wrapper runs this program under that file's path.
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString program = QFileInfo(self).fileName();
    const QStringList arguments = app.arguments().mid(1);
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), program}, {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
            {QStringLiteral("folder"), folder}, {QStringLiteral("elevated"), WinSim::isProcessElevated()}});

    QJsonObject behaviour;
    QFile settings(folder + QStringLiteral("/fake-installer.json"));
    if (settings.open(QIODevice::ReadOnly))
        behaviour = QJsonDocument::fromJson(settings.readAll()).object();

    const bool driverInstaller = program.contains(QStringLiteral("dpinst"), Qt::CaseInsensitive);
    const bool silent = arguments.contains(kSilentSwitch, Qt::CaseInsensitive);
    const QByteArray hash = fileHash(QFileInfo(self).isAbsolute() ? self : QDir(folder).filePath(self));
    for (const QString& inf : infFiles(folder)) {
        const InfDriver driver = readInf(inf);
        if (driverInstaller && !silent) {
            WinSim::Journal::append(QStringLiteral("driver.skip"),
                {{QStringLiteral("name"), driver.name}, {QStringLiteral("reason"), QStringLiteral("not silent")}});
            continue;
        }
        bool trusted = false;
        bool added = false;
        QStringList printers;
        WinSim::Machine::modify([&](QJsonObject& root) {
            trusted = isTrusted(root, hash);
            if (!trusted)
                return false;
            printers = install(root, driver, program, &added);
            return added || !printers.isEmpty();
        });
        if (!trusted) {
            WinSim::Journal::append(QStringLiteral("driver.skip"),
                {{QStringLiteral("name"), driver.name}, {QStringLiteral("reason"), QStringLiteral("unsigned")}});
            continue;
        }
        if (added)
            WinSim::Journal::append(
                QStringLiteral("driver.install"), {{QStringLiteral("name"), driver.name}, {QStringLiteral("inf"), inf}});
        for (const QString& printer : qAsConst(printers))
            WinSim::Journal::append(QStringLiteral("printer.add"), {{QStringLiteral("printer"), printer}});
    }

    QTextStream(stdout) << behaviour.value(QStringLiteral("stdout")).toString();
    QTextStream(stderr) << behaviour.value(QStringLiteral("stderr")).toString();
    if (behaviour.value(QStringLiteral("ask")).toBool()) {
        QTextStream(stdout) << "Continue? [y/n] " << Qt::flush;
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly) || input.readLine().trimmed() != "y")
            return 2;
    }
    if (behaviour.value(QStringLiteral("hang")).toBool()) {
        for (;;)
            QThread::sleep(1);
    }
    return behaviour.value(QStringLiteral("exitCode")).toInt();
}
