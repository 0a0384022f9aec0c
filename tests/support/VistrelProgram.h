#pragma once

#include <memory>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VistrelRun;

// Vistrel installed in a folder of the test's own: a copy of the program beside links to everything else the
// build put beside it (the page, the stand-in programs, the libraries), so that the test writes its own
// "app.ini" there. Runs share the folder, the home folder and the folder of local sockets.
class VistrelProgram
{
public:
    // home: the home folder the runs get (the stand-in services' one, for its certificate store); empty: one of
    // its own.
    explicit VistrelProgram(const QString& home = QString());
    ~VistrelProgram();

    bool isValid() const { return m_valid; }
    QString folder() const;
    QString homeDir() const { return m_home; }
    QString downloadDir() const { return m_home + QStringLiteral("/Downloads"); }
    // The per-product data folder and the text of its log files.
    QString dataDir(const QString& productId) const;
    QString logText(const QString& productId) const;

    bool writeAppIni(const QByteArray& text);
    // app.ini naming the page of the folder with a scenario and the download host; version as given.
    bool writePage(const QString& scenario, const QString& host, const QString& extraQuery = QString(),
        const QString& version = QStringLiteral("1.2.3"));

    // A product id no other run of this test process has used.
    static QString uniqueProductId();

    // The environment of the runs: the home, data, socket and temporary folders above, software drawing, the
    // page's console lines on standard error.
    QProcessEnvironment environment() const;
    // Gives this process that environment, for a run that another part of it starts (the main window's launch).
    void exportEnvironment() const;

    // Starts the program with these arguments.
    std::unique_ptr<VistrelRun> start(const QStringList& arguments) const;

private:
    QTemporaryDir m_base;
    QString m_home;
    bool m_valid = false;
};

// One run of the program: its exit, its standard output and its standard error (which carries the page's
// console lines as "js: ...").
class VistrelRun : public QObject
{
    Q_OBJECT

public:
    VistrelRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    ~VistrelRun() override;

    qint64 processId() const { return m_processId; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int milliseconds);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

    QByteArray standardOutput() const { return m_out; }
    QString standardError() const { return QString::fromUtf8(m_err); }
    int markerCount() const;
    // The waits end early, false, once the run has ended without it.
    bool waitForMarker(int milliseconds);
    // Until standard error holds text count times.
    bool waitForError(const QString& text, int milliseconds, int count = 1);
    // The messages the page's scenario reported receiving ("scenario got ..."), in order.
    QList<QJsonObject> scenarioMessages() const;
    bool scenarioDone() const;
    bool waitForScenario(int milliseconds);
    // Ends the run as the main program does at its exit.
    void kill();
    // Kills the browser engine's render processes of the run, as a crash or the system would; returns how many.
    int killRenderProcesses() const;

private:
    bool waitFor(const std::function<bool()>& done, int milliseconds);

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    qint64 m_processId = 0;
};
