/*
 * Builds a private install of the program inside a temporary directory and starts runs of it with
 * an environment that points the home, XDG, socket and temporary paths at that install. The
 * constructor links each build output except the executable and app.ini into the program folder,
 * copies the executable, and creates the home, tmp and runtime folders; isValid is true only if
 * all of that succeeded. writePage or writeAppIni then writes app.ini in that folder before start
 * creates a VistrelRun. Each run collects its standard output and error through readyRead slots.
 * The wait helpers pump events until a condition on that collected text holds, the deadline passes
 * or the process ends.
 */
#include "VistrelProgram.h"

#include <csignal>

#include <sys/types.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QUrl>

#include "TestSupport.h"

namespace {
// Searched for as raw bytes in the collected standard output; each occurrence adds one to
// markerCount.
const char kMarker[] = "corvane_show_{617F7BE8-2E28-47A4-A7A6-250B93280ACC}";
// Prefix of a standard-error line that carries one scenario message; scenarioMessages parses the
// JSON that follows it, up to the end of the line.
const QString kScenarioGot = QStringLiteral("js: scenario got ");
// Upper bound for the event-processing wait and for the read wait in each pass of waitFor, so the
// condition is checked again after at most about two slices.
constexpr int kWaitSliceMs = 50;

// The log file's text: UTF-16LE, each run's file beginning with a byte-order mark.
QString decodeLog(const QByteArray& bytes)
{
    // Works on a copy. The two-byte mark at the start is removed here, and the remove below drops
    // any U+FEFF left anywhere else in the decoded text.
    QByteArray body = bytes;
    if (body.startsWith("\xff\xfe"))
        body.remove(0, 2);
    // size()/2 drops an odd trailing byte, so a half-written last code unit is ignored; for
    // example, 7 body bytes give 3 UTF-16 units.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2)
        .remove(QChar(0xFEFF));
}
} // namespace

// Every early return leaves m_valid false. The steps run in order, so a failed mkpath, link or
// copy stops before the home folders are made.
VistrelProgram::VistrelProgram(const QString& home)
{
    // The temporary base could not be created, so nothing else can be built.
    if (!m_base.isValid())
        return;
    const QString folder = this->folder();
    const QDir bin(TestSupport::binDir());
    if (!QDir().mkpath(folder))
        return;
    // Each entry beside the build's executable, files and folders alike, becomes a symbolic link
    // of the same name. The executable and app.ini are skipped so that the test can own its copy
    // and its app.ini.
    for (const QFileInfo& entry : bin.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (name == QLatin1String("Vistrel") || name == QLatin1String("app.ini"))
            continue;
        if (!QFile::link(entry.absoluteFilePath(), folder + QLatin1Char('/') + name))
            return;
    }
    // A copy, not a link: the program finds its folder from its own file.
    if (!QFile::copy(bin.filePath(QStringLiteral("Vistrel")), folder + QStringLiteral("/Vistrel")))
        return;
    // The copy is given owner read, write and execute explicitly; the result of this call is not
    // checked.
    QFile::setPermissions(folder + QStringLiteral("/Vistrel"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An explicit home is shared with whoever passed it; otherwise the home lives inside the
    // temporary base and is removed with it.
    m_home = home.isEmpty() ? m_base.filePath(QStringLiteral("home")) : home;
    QDir().mkpath(m_home);
    QDir().mkpath(m_base.filePath(QStringLiteral("tmp")));
    QDir().mkpath(m_base.filePath(QStringLiteral("runtime")));
    // Owner-only access on the runtime folder, which environment() hands out as XDG_RUNTIME_DIR.
    QFile::setPermissions(
        m_base.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_valid = true;
}

VistrelProgram::~VistrelProgram() = default;

QString VistrelProgram::folder() const
{
    return m_base.filePath(QStringLiteral("program"));
}

// Matches XDG_DATA_HOME as environment() sets it; the product id is appended without any check.
QString VistrelProgram::dataDir(const QString& productId) const
{
    return m_home + QStringLiteral("/.local/share/") + productId;
}

// Concatenates every *.log under vistrellog in name order, decoding each file on its own; a
// missing folder gives an empty string.
QString VistrelProgram::logText(const QString& productId) const
{
    const QDir logs(dataDir(productId) + QStringLiteral("/vistrellog"));
    QString text;
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
        text += decodeLog(TestSupport::readFile(logs.filePath(name)));
    return text;
}

bool VistrelProgram::writeAppIni(const QByteArray& text)
{
    return TestSupport::writeFile(folder() + QStringLiteral("/app.ini"), text);
}

// For example, scenario "dl", host "h:8" and extra "a=1" give the query
// "scenario=dl&host=h:8&a=1", appended after '?' to the file URL of dist/index.html. The parts are
// inserted as given, without percent-encoding.
bool VistrelProgram::writePage(
    const QString& scenario, const QString& host, const QString& extraQuery, const QString& version)
{
    QString query = QStringLiteral("scenario=") + scenario;
    if (!host.isEmpty())
        query += QStringLiteral("&host=") + host;
    if (!extraQuery.isEmpty())
        query += QLatin1Char('&') + extraQuery;
    const QString url
        = QUrl::fromLocalFile(folder() + QStringLiteral("/dist/index.html")).toString() + QLatin1Char('?') + query;
    // The URL is written in double quotes under [default], with the version on its own line.
    return writeAppIni(("[default]\npath=\"" + url + "\"\nversion=" + version + "\n").toUtf8());
}

// Ids combine this process's pid with a counter, so both separate test processes and successive
// calls get different ids; for example, pid 4312 gives t4312n1 and then t4312n2.
QString VistrelProgram::uniqueProductId()
{
    static int counter = 0;
    return QStringLiteral("t%1n%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// Starts from this process's environment and overrides the home, XDG and temporary variables with
// this install's folders.
QProcessEnvironment VistrelProgram::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_base.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("TMPDIR"), m_base.filePath(QStringLiteral("tmp")));
    // Dropped so that a value set for the test process does not reach the run.
    environment.remove(QStringLiteral("WINSIM_PROGRAMS"));
    // The offscreen platform has no OpenGL: the browser view draws in software.
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    // The page's console lines (the scenarios' reports) go to standard error.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("js.info=true;js.debug=true"));
    return environment;
}

// Makes this process's own environment equal to environment(): first each variable missing from it
// is unset, then each variable in it is set. Anything this process starts afterwards inherits the
// result, and the change is not undone.
void VistrelProgram::exportEnvironment() const
{
    const QProcessEnvironment wanted = environment();
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
        if (!wanted.contains(name))
            qunsetenv(name.toLocal8Bit().constData());
    }
    for (const QString& name : wanted.keys())
        qputenv(name.toLocal8Bit().constData(), QFile::encodeName(wanted.value(name)));
}

// Runs the copied executable in the program folder, not the build's one; the returned run kills
// the process when it is destroyed.
std::unique_ptr<VistrelRun> VistrelProgram::start(const QStringList& arguments) const
{
    return std::make_unique<VistrelRun>(folder() + QStringLiteral("/Vistrel"), arguments, environment());
}

// Output is gathered only through the two slots, which need an event loop or waitForReadyRead to
// fire. m_processId stays 0 if the start does not complete within the wait.
VistrelRun::VistrelRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    connect(
        &m_process, &QProcess::readyReadStandardOutput, this, [this] { m_out += m_process.readAllStandardOutput(); });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { m_err += m_process.readAllStandardError(); });
    m_process.start(program, arguments);
    if (m_process.waitForStarted(TestSupport::waitMs()))
        m_processId = m_process.processId();
}

// Destroying the object kills a process that is still running.
VistrelRun::~VistrelRun()
{
    kill();
}

// After the kill, a bounded wait lets the exit status and any remaining output be read afterwards.
void VistrelRun::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(TestSupport::waitMs());
}

// done is checked before every pause, so a condition that already holds returns true at once
// without touching the process.
bool VistrelRun::waitFor(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        // A finished process is drained once more and done decides the result; this is how the
        // waits end early with false when the run has ended without the condition.
        if (m_process.state() == QProcess::NotRunning) {
            // An ended run writes no more: what it wrote last decides.
            m_out += m_process.readAllStandardOutput();
            m_err += m_process.readAllStandardError();
            return done();
        }
        if (deadline.hasExpired())
            return false;
        // processEvents delivers the readyRead signals and anything else queued; waitForReadyRead
        // then blocks for up to one slice for new output.
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitSliceMs);
        // Reads what the process wrote; the slots above collect it.
        m_process.waitForReadyRead(kWaitSliceMs);
    }
    return true;
}

// Skips the wait for a process that has already ended. Either way the remaining buffered output is
// appended, so the accessors see all of it.
bool VistrelRun::waitForExit(int milliseconds)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(milliseconds);
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
    return ended;
}

int VistrelRun::markerCount() const
{
    return m_out.count(kMarker);
}

bool VistrelRun::waitForMarker(int milliseconds)
{
    return waitFor([this] { return markerCount() > 0; }, milliseconds);
}

bool VistrelRun::waitForError(const QString& text, int milliseconds, int count)
{
    return waitFor([this, text, count] { return standardError().count(text) >= count; }, milliseconds);
}

// Returns 0 when the run never got a process id. Builds a pid-to-parent map from /proc, then kills
// each process whose parent is a child of the run with --type=zygote and without
// --no-zygote-sandbox. Only successful kills are counted.
int VistrelRun::killRenderProcesses() const
{
    if (m_processId <= 0)
        return 0;
    // The engine starts its render processes by forking its zygote, the one with the sandbox flag (the other one
    // forks helpers): a fork keeps the zygote's command line, so the render processes are that zygote's children.
    QHash<qint64, qint64> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QByteArray text = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // "pid (name) state ppid ...": the name may hold spaces and brackets, the fields after it do not.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Text without enough fields, such as from a directory with no stat file, adds nothing to
        // the map.
        if (fields.size() > 1)
            parents.insert(entry.toLongLong(), fields.at(1).toLongLong());
    }
    int killed = 0;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        const QList<QByteArray> parentLine
            = TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(it.value())).split('\0');
        // The parent's cmdline is split on NULs so that whole arguments are compared. The kill is
        // the last condition, so only processes that pass every other check are signalled.
        if (parents.value(it.value()) == m_processId && parentLine.contains("--type=zygote")
            && !parentLine.contains("--no-zygote-sandbox") && ::kill(pid_t(it.key()), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

// Each matching line yields one object, in standard-error order; text that is not a JSON object
// gives an empty object instead of being skipped.
QList<QJsonObject> VistrelRun::scenarioMessages() const
{
    QList<QJsonObject> messages;
    for (const QString& line : standardError().split(QLatin1Char('\n'))) {
        const int at = line.indexOf(kScenarioGot);
        if (at >= 0)
            messages << QJsonDocument::fromJson(line.mid(at + kScenarioGot.size()).trimmed().toUtf8()).object();
    }
    return messages;
}

bool VistrelRun::scenarioDone() const
{
    // Searched for anywhere in the collected error text, so once it has appeared it stays true for
    // the rest of the run.
    return standardError().contains(QStringLiteral("js: scenario done"));
}

bool VistrelRun::waitForScenario(int milliseconds)
{
    return waitFor([this] { return scenarioDone(); }, milliseconds);
}
