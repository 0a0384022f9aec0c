/*
 * Runs the Python services script as a child process for one test and drives it through its
 * standard input and output. start() makes a fresh temporary folder, launches the script, and
 * reads its one-line ready report of service URLs. It then optionally builds an NSS database and
 * writes a settings file, changing HOME and TEVRANO_CONFIG. stop() ends the process and restores
 * those variables. In between, command() sends one JSON line and reads one back, and requests()
 * reads the JSON-lines log the server writes.
 */
#include "TestServices.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace {
// Python and openssl start slowly on a loaded machine (parallel test runs): the waits only catch a hang.
const int kStartTimeoutMs = TestSupport::waitMs();
const int kCommandTimeoutMs = TestSupport::waitMs();
// Stopping has its own fixed bound, used once for the graceful end and again after a kill.
constexpr int kStopTimeoutMs = 5000;
// A fixed credential, given to the server on its command line and written into the settings, so
// both sides hold the same pair.
const char kCredentialName[] = "Xq6In3Vo0Fg5Yx1O";
const char kCredentialValue[] = "Hn3Dr3Dw0Ql1Ua2X";

bool runTool(const QString& program, const QStringList& args, QString* error)
{
    QProcess process;
    process.start(program, args);
    // A tool that times out, crashes or exits with a nonzero code fails with its standard error in
    // error. The start bound serves as the bound for the whole run.
    if (!process.waitForFinished(kStartTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}
} // namespace

TestServices::TestServices() = default;

TestServices::~TestServices()
{
    stop();
}

bool TestServices::start()
{
    return start(Options());
}

bool TestServices::start(const Options& options)
{
    m_options = options;
    // Every start makes a new folder, deleting the one from any earlier start.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir(m_dir->path()).mkpath(QStringLiteral("files"));

    const QString script = TestSupport::binDir() + QStringLiteral("/services/tevrano_services.py");
    // Port 0 lets the server pick free ports. --control-stdin makes it take commands from its
    // standard input, which command() and stop() rely on.
    QStringList args {script, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"),
        m_dir->filePath(QStringLiteral("state")), QStringLiteral("--files"), filesDir(), QStringLiteral("--log"),
        logPath(), QStringLiteral("--update-credential"),
        QStringLiteral("%1:%2").arg(QLatin1String(kCredentialName), QLatin1String(kCredentialValue)),
        QStringLiteral("--control-stdin")};
    // Separate channels keep standard error out of the lines read as answers, while leaving it
    // available for error messages.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("python3"), args);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("python3 did not start");
        return false;
    }
    QByteArray line;
    // Waits until a whole first line is there; each wait for more output has the start bound, so a
    // partial line keeps the loop waiting.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
            m_error = QStringLiteral("services did not get ready: ")
                + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    line = m_process.readLine();
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    // The first line must be a JSON object with "ready" true. Anything else, unparsable output
    // included, fails with that line in the error.
    if (!ready.value(QStringLiteral("ready")).toBool()) {
        m_error = QStringLiteral("services failed: ") + QString::fromUtf8(line);
        return false;
    }
    m_services = ready.value(QStringLiteral("services")).toObject();
    // The server made the test CA and its certificate in its state folder.
    if (options.nssDatabase && !makeNssDatabase())
        return false;

    // Settings start from the shipped config.json when it opens and from an empty object
    // otherwise. The service addresses and the credential then override its values.
    QFile shipped(TestSupport::sourceDir() + QStringLiteral("/resources/config.json"));
    if (shipped.open(QIODevice::ReadOnly))
        m_config = QJsonDocument::fromJson(shipped.readAll()).object();
    // The driver API base gets a trailing slash; the update API base does not.
    m_config.insert(QStringLiteral("driverApiBase"), url(QStringLiteral("driverapi")) + QLatin1Char('/'));
    m_config.insert(QStringLiteral("updateApiBase"), url(QStringLiteral("updateapi")));
    m_config.insert(QStringLiteral("updateCredentialName"), QLatin1String(kCredentialName));
    m_config.insert(QStringLiteral("updateCredentialValue"), QLatin1String(kCredentialValue));
    m_config.insert(QStringLiteral("fileHost"), host(QStringLiteral("filehost")));
    // Without trustCa, any caFile from the shipped settings is removed as well, so no CA is
    // configured at all.
    if (options.trustCa)
        m_config.insert(QStringLiteral("caFile"), caFile());
    else
        m_config.remove(QStringLiteral("caFile"));
    if (options.writeConfig) {
        if (!writeConfigFile())
            return false;
        // The old value is saved before the variable changes, and the flag makes stop restore it
        // only when start set it.
        m_oldConfig = qgetenv("TEVRANO_CONFIG");
        m_configChanged = true;
        qputenv("TEVRANO_CONFIG", QFile::encodeName(configPath()));
    }
    return true;
}

void TestServices::stop()
{
    // Closing the write channel asks the server to end; kill is the fallback once the stop bound
    // passes.
    if (m_process.state() != QProcess::NotRunning) {
        // The server ends when its control input closes.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kStopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kStopTimeoutMs);
        }
    }
    if (m_configChanged) {
        // qgetenv gives a null array for an unset variable, so a null saved value means the
        // variable is unset again.
        if (m_oldConfig.isNull())
            qunsetenv("TEVRANO_CONFIG");
        else
            qputenv("TEVRANO_CONFIG", m_oldConfig);
        m_configChanged = false;
    }
    if (m_homeChanged) {
        qputenv("HOME", m_oldHome);
        m_homeChanged = false;
    }
}

bool TestServices::makeNssDatabase()
{
    // The database goes under the test's own home as .pki/nssdb, where NSS looks for a process
    // with that HOME. HOME changes only after both certutil steps succeed.
    const QString home = homeDir();
    const QString db = home + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(db);
    const QString dbArg = QStringLiteral("sql:") + db;
    if (!runTool(QStringLiteral("certutil"),
            {QStringLiteral("-N"), QStringLiteral("-d"), dbArg, QStringLiteral("--empty-password")}, &m_error))
        return false;
    // The flags C,, trust the CA for server certificates. This step needs the CA file the server
    // has already written in its state folder.
    if (!runTool(QStringLiteral("certutil"),
            {QStringLiteral("-A"), QStringLiteral("-d"), dbArg, QStringLiteral("-n"), QStringLiteral("Tevrano Test CA"),
                QStringLiteral("-t"), QStringLiteral("C,,"), QStringLiteral("-i"), caFile()},
            &m_error))
        return false;
    m_oldHome = qgetenv("HOME");
    m_homeChanged = true;
    qputenv("HOME", QFile::encodeName(home));
    return true;
}

bool TestServices::writeConfigFile()
{
    // Writes the current m_config as JSON; on failure the path is recorded in m_error.
    if (!TestSupport::writeFile(configPath(), QJsonDocument(m_config).toJson())) {
        m_error = QStringLiteral("cannot write ") + configPath();
        return false;
    }
    return true;
}

bool TestServices::setConfigValue(const QString& key, const QJsonValue& value)
{
    // The value stays in m_config, so later rewrites keep it.
    m_config.insert(key, value);
    return writeConfigFile();
}

QString TestServices::url(const QString& service) const
{
    // An unknown service name gives an empty string, and host() of it gives an empty host.
    return m_services.value(service).toString();
}

QString TestServices::host(const QString& service) const
{
    return QUrl(url(service)).host();
}

QStringList TestServices::serviceNames() const
{
    return m_services.keys();
}

QString TestServices::caFile() const
{
    // Before the first start there is no folder, so every path is empty.
    return m_dir ? m_dir->filePath(QStringLiteral("state/tls/ca.pem")) : QString();
}

QString TestServices::configPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("config.json")) : QString();
}

QString TestServices::filesDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("files")) : QString();
}

QString TestServices::logPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("requests.jsonl")) : QString();
}

QString TestServices::homeDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("home")) : QString();
}

QString TestServices::updateCredentialName() const
{
    return QLatin1String(kCredentialName);
}

QString TestServices::updateCredentialValue() const
{
    return QLatin1String(kCredentialValue);
}

bool TestServices::command(const QJsonObject& cmd)
{
    if (m_process.state() != QProcess::Running)
        return false;
    // Sends one compact JSON object per line and reads one answer line back. A process that is not
    // running, a timeout, or an answer without "ok" true all give false.
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kCommandTimeoutMs))
            return false;
    }
    return QJsonDocument::fromJson(m_process.readLine()).object().value(QStringLiteral("ok")).toBool();
}

bool TestServices::addFault(const QJsonObject& fault)
{
    return command({{QStringLiteral("fault"), fault}});
}

bool TestServices::clearFaults()
{
    return command({{QStringLiteral("clear"), true}});
}

bool TestServices::releaseStalls()
{
    return command({{QStringLiteral("release"), true}});
}

QList<QJsonObject> TestServices::requests(const QString& service, const QString& path) const
{
    QList<QJsonObject> found;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return found;
    while (!file.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        // Lines that do not parse, and records of connections without a request, are skipped.
        if (record.isEmpty() || record.contains(QStringLiteral("no_request")))
            continue;
        if (!service.isEmpty() && record.value(QStringLiteral("service")).toString() != service)
            continue;
        if (!path.isEmpty() && record.value(QStringLiteral("path")).toString() != path)
            continue;
        found.append(record);
    }
    // The log is in the order answers ended, so records are sorted by their "received" time. The
    // stable sort keeps log order for equal times.
    std::stable_sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("received")).toDouble() < b.value(QStringLiteral("received")).toDouble();
    });
    return found;
}

int TestServices::connectionsWithoutRequest(const QString& service) const
{
    int count = 0;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return count;
    while (!file.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        // Counts only records flagged no_request that belong to exactly this service.
        if (record.value(QStringLiteral("no_request")).toBool()
            && record.value(QStringLiteral("service")).toString() == service)
            ++count;
    }
    return count;
}
