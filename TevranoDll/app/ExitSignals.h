#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the program on SIGINT, SIGTERM and SIGHUP the way the tray menu's 退出 does. The handler only writes the
// signal's number to a socket pair, which this object reads on the thread it lives on (the GUI thread) and then
// quits the program there. Should the normal exit not have ended the process within exitBoundMs() of the first
// signal, the process ends anyway, its temporary folder removed first.
class ExitSignals : public QObject
{
    Q_OBJECT
public:
    // Long beside any normal exit, even one slowed by a loaded machine; only a way out that hangs reaches it.
    static constexpr int kDefaultExitBoundMs = 60000;
    static int exitBoundMs();
    // For a program of the tests' own whose way out hangs on purpose: a shorter bound, set before any signal.
    static void setExitBoundMs(int ms);

    // Installs the handlers once per process. They stay for the process's whole life, so that a further signal
    // while the program ends is only written and never ends it by the default action halfway through its exit.
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

private:
    void onSignalled();

    QSocketNotifier* notifier = nullptr;
    bool quitting = false;
};
