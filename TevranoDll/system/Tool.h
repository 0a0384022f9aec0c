#pragma once

#include <QObject>
#include <QOperatingSystemVersion>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "SystemInfo.h"
#include "WinTypes.h"

class QWidget;

// The main program's small system operations; only a namespace for static functions.
class Tool : public QObject
{
    Q_OBJECT

public:
    explicit Tool(QObject* parent = nullptr);

    // Service manager and firewall. Failures are logged; a firewall that cannot be asked reads as enabled.
    static bool isServiceRunning(const QString& serviceName);
    static bool startService(const QString& serviceName);
    static bool isRuleGroupEnabled(const QString& ruleGroup);
    // Whether the firewall could be asked; enabled then holds its answer (a caller that must not take a failed
    // query for an enabled group).
    static bool queryRuleGroup(const QString& ruleGroup, bool* enabled);
    static void enableRuleGroup(bool enable, const QString& ruleGroup);

    // The running program's file version cut to the given number of parts; "1.0.0.0" when unreadable.
    static QString appVersion(int parts);
    // True when both are the same system type and the first is not newer than the second.
    static bool isOsVersionAtMost(const QOperatingSystemVersion& version, const QOperatingSystemVersion& limit);
    static QPoint mapToAncestor(QWidget* widget, QWidget* ancestor, QPoint point);
    static bool hasEnoughSpace(const QString& path, qint64 bytes);
    // The system's text for a Windows error code, line break included; empty when it has none.
    static QString errorText(int code);
    static QString comspecPath();
    // Runs the command interpreter with the arguments as a list: no text is parsed by a shell.
    static void runCmd(const QStringList& args);
    static QString fileTimeToText(const WinSim::FILETIME* fileTime);
    static bool isWeChatRunning();
    // Ends every descendant of the process (grandchildren first), never the process itself.
    static void killChildProcesses(WinSim::DWORD processId);
    // Moves the entries of a lone subfolder (hidden ones too) up into the folder and removes it when empty.
    // Entries move by rename only and nothing is written through a link; a link is no subfolder. changed, when
    // given, tells whether any entry moved or was replaced, also when the result is false.
    static bool flattenSingleSubfolder(const QString& folder, bool* changed = nullptr);
    static void openPrinterWizard();
    static bool setStyleProperty(QWidget* widget, const char* name, const QVariant& value);
    static bool copyFileIfMissing(const QString& source, const QString& target);
    static bool copyFileByStream(const QString& source, const QString& target);
    static bool removeDirIfExists(const QString& folder);
    static QStringList splitCommandLine(const QString& commandLine);
};
