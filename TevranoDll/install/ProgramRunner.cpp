/*
 * Runs an outside program through QProcess and waits for it in short slices, checking the stop
 * request before each slice. start waits until the process leaves Starting, and waitForFinished
 * then polls until it ends, times out or is stopped. run chains the two and returns the start's
 * outcome when starting fails. Every path that gives up calls end.
 */
#include "install/ProgramRunner.h"

#include "system/Tool.h"
#include "tasks/QBaseTask.h"

#include <QDeadlineTimer>

namespace {
constexpr int EndWaitMs = 5000;
} // namespace

ProgramRunner::ProgramRunner(std::function<bool()> stopRequested)
    : stopRequested(std::move(stopRequested))
{
    // Set before any start, so every program this object runs reads end-of-file on input.
    process.setStandardInputFile(QProcess::nullDevice());
}

ProgramRunner::~ProgramRunner()
{
    if (process.state() != QProcess::NotRunning)
        end();
}

bool ProgramRunner::start(const QString& program, const QStringList& arguments, int startTimeoutMs)
{
    // Preset so each early false return below reports FailedToStart unless a stop overrides it.
    lastOutcome = FailedToStart;
    process.start(program, arguments, QIODevice::ReadOnly);
    const QDeadlineTimer deadline(startTimeoutMs);
    while (process.state() == QProcess::Starting) {
        if (stopAsked()) {
            end();
            lastOutcome = Stopped;
            return false;
        }
        if (deadline.hasExpired())
            break;
        // One slice at most and never zero, so the stop request is looked at again soon.
        process.waitForStarted(int(qMin<qint64>(QBaseTask::WaitSliceMs, qMax<qint64>(deadline.remainingTime(), 1))));
    }
    if (process.state() != QProcess::Running && process.error() == QProcess::FailedToStart)
        return false;
    // Still starting at the deadline: the process is ended and the outcome stays FailedToStart.
    if (process.state() == QProcess::Starting) {
        end();
        return false;
    }
    // A program that started and already ended has still run.
    lastOutcome = Finished;
    return true;
}

ProgramRunner::Outcome ProgramRunner::waitForFinished(int timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    while (process.state() != QProcess::NotRunning) {
        if (stopAsked()) {
            end();
            return lastOutcome = Stopped;
        }
        if (deadline.hasExpired()) {
            end();
            return lastOutcome = TimedOut;
        }
        // A forever deadline has no remaining time to use, so a plain slice is waited.
        const qint64 left = deadline.isForever() ? QBaseTask::WaitSliceMs : qMax<qint64>(deadline.remainingTime(), 1);
        process.waitForFinished(int(qMin<qint64>(QBaseTask::WaitSliceMs, left)));
    }
    return lastOutcome = Finished;
}

ProgramRunner::Outcome ProgramRunner::run(
    const QString& program, const QStringList& arguments, int startTimeoutMs, int timeoutMs)
{
    if (!start(program, arguments, startTimeoutMs))
        return lastOutcome;
    return waitForFinished(timeoutMs);
}

void ProgramRunner::end()
{
    // The children are killed first, while the process id is still known.
    if (process.processId() > 0)
        Tool::killChildProcesses(WinSim::DWORD(process.processId()));
    process.kill();
    process.waitForFinished(EndWaitMs);
}
