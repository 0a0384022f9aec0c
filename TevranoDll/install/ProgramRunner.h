#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// Runs an outside program for a background task (7-Zip, the archiver, a package's installer):
// its standard input is closed, so a program that asks a question reads end-of-file at once instead
// of waiting for an answer nobody gives; the waits look at the task's stop request every slice; a
// program still running after its time or on a stop is ended together with what it started.
class ProgramRunner
{
public:
    enum Outcome {
        Finished, // the program ended by itself (any exit code)
        FailedToStart, // it did not start within the start time
        TimedOut, // it was still running at the limit and has been ended
        Stopped // the task was asked to stop and the program has been ended
    };

    // stopRequested is asked once a slice; empty: never stopped.
    explicit ProgramRunner(std::function<bool()> stopRequested = {});
    ~ProgramRunner();

    void setWorkingDirectory(const QString& folder) { process.setWorkingDirectory(folder); }

    // Starts the program and waits up to startTimeoutMs for it to run (false: FailedToStart or Stopped).
    bool start(const QString& program, const QStringList& arguments, int startTimeoutMs);
    // Waits until it ends, timeoutMs passes (negative: no limit) or a stop is requested.
    Outcome waitForFinished(int timeoutMs);
    // Start and wait in one call.
    Outcome run(const QString& program, const QStringList& arguments, int startTimeoutMs, int timeoutMs);

    Outcome outcome() const { return lastOutcome; }
    int exitCode() const { return process.exitCode(); }
    QString errorString() const { return process.errorString(); }
    QByteArray readAllStandardOutput() { return process.readAllStandardOutput(); }
    QByteArray readAllStandardError() { return process.readAllStandardError(); }

private:
    bool stopAsked() const { return stopRequested && stopRequested(); }
    // Ends the program and every process it started.
    void end();

    std::function<bool()> stopRequested;
    QProcess process;
    Outcome lastOutcome = FailedToStart;
};
