#include "Shell.h"

#include "Journal.h"
#include "Machine.h"
#include "ProgramMap.h"
#include "ShellExecution.h"
#include "WinError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

namespace WinSim {
namespace {
// Set to "1" in the environment of elevated children, and read by isProcessElevated.
const char ElevatedVariable[] = "WINSIM_ELEVATED";

QString fromWide(LPCWSTR text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// A Windows-style path as the stand-in's file system knows it: quotes dropped, '\' made '/'.
QString localPath(QString path)
{
    // For example, "\"C:\\Tools\\a.exe\"" becomes C:/Tools/a.exe. Quotes are dropped only when
    // they wrap the whole trimmed text.
    path = path.trimmed();
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2);
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool isUrl(const QString& text)
{
    // Only http, https and mailto count as URLs, compared case-insensitively; any other scheme
    // goes through path resolution.
    const QString scheme = QUrl(text).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// Copies the request fields, adds the result and records the entry, then passes the result through
// so every return can be journalled in one expression.
INT_PTR journalled(const QJsonObject& fields, INT_PTR result)
{
    QJsonObject entry = fields;
    entry.insert(QStringLiteral("result"), qint64(result));
    Journal::append(QStringLiteral("shell.execute"), entry);
    return result;
}
} // namespace

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show)
{
    Q_UNUSED(hwnd)
    const INT_PTR result
        = shellExecute(fromWide(verb), fromWide(file), fromWide(parameters), fromWide(directory), show);
    return reinterpret_cast<HINSTANCE>(result);
}

INT_PTR shellExecute(
    const QString& verbText, const QString& file, const QString& parameters, const QString& directory, int show)
{
    // An empty verb means "open", and other verbs are compared in lower case.
    const QString verb = verbText.isEmpty() ? QStringLiteral("open") : verbText.toLower();
    // "runas" elevates, and so does any request from a process that is itself elevated.
    const bool elevated = verb == QLatin1String("runas") || isProcessElevated();
    QJsonObject fields {{QStringLiteral("verb"), verb}, {QStringLiteral("file"), file},
        {QStringLiteral("parameters"), parameters}, {QStringLiteral("directory"), directory},
        {QStringLiteral("show"), show}, {QStringLiteral("elevated"), elevated}};

    // A configured failure is checked before the verb and the file, and its code serves both as
    // the last error and as the returned result.
    if (const int failure = Machine::failureFor(QStringLiteral("ShellExecute"))) {
        SetLastError(DWORD(failure));
        return journalled(fields, INT_PTR(failure));
    }
    if (verb != QLatin1String("open") && verb != QLatin1String("runas")) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return journalled(fields, SE_ERR_NOASSOC);
    }
    // A URL succeeds without starting anything.
    if (isUrl(file)) {
        SetLastError(ERROR_SUCCESS);
        return journalled(fields, ShellExecuteSuccess);
    }
    QString program = localPath(file);
    // When the quote-stripped path does not exist, the file is first looked up as a known Windows
    // program and then translated as a Windows path.
    if (!QFileInfo::exists(program)) {
        // A Windows program or path: its stand-in, or where the path lives here.
        const QString standIn = ProgramMap::program(file.trimmed().remove(QLatin1Char('"')));
        program = standIn.isEmpty() ? ProgramMap::path(localPath(file)) : standIn;
    }
    QString folder = localPath(directory);
    // The working directory is translated through ProgramMap only when it is not already a
    // directory here.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        folder = ProgramMap::path(folder);
    const QFileInfo info(program);
    if (!info.exists()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return journalled(fields, SE_ERR_FNF);
    }
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return journalled(fields, SE_ERR_PNF);
    }
    // Only an existing executable file is started; any other existing target falls through to the
    // success below without a process.
    if (info.isFile() && info.isExecutable()) {
        QProcess process;
        process.setProgram(info.absoluteFilePath());
        process.setArguments(QProcess::splitCommand(parameters));
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (elevated)
            environment.insert(QLatin1String(ElevatedVariable), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        qint64 pid = 0;
        // A start failure is reported as ERROR_ACCESS_DENIED and SE_ERR_ACCESSDENIED.
        if (!process.startDetached(&pid)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return journalled(fields, SE_ERR_ACCESSDENIED);
        }
        fields.insert(QStringLiteral("processId"), pid);
    }
    // A document or folder opens in its handler, which the stand-in only records.
    SetLastError(ERROR_SUCCESS);
    return journalled(fields, ShellExecuteSuccess);
}

void SHChangeNotify(LONG eventId, UINT flags, const void* item1, const void* item2)
{
    // Records only whether item1 and item2 were passed and never reads what they point to.
    Journal::append(QStringLiteral("shell.notify"),
        QJsonObject {{QStringLiteral("event"), qint64(eventId)}, {QStringLiteral("flags"), qint64(flags)},
            {QStringLiteral("item1"), item1 != nullptr}, {QStringLiteral("item2"), item2 != nullptr}});
}

bool isProcessElevated()
{
    // True only when the variable is exactly "1".
    return qEnvironmentVariable(ElevatedVariable) == QLatin1String("1");
}

BOOL IsUserAnAdmin()
{
    return isProcessElevated() ? 1 : 0;
}
} // namespace WinSim
