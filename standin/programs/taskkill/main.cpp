// Stand-in for taskkill without /F: asks the window named by /FI "WINDOWTITLE eq <title>" to close, as its
// close button would (WM_CLOSE), so that its program ends in its own way.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextStream>

#include "Journal.h"
#include "Windows.h"

namespace {
constexpr int kBadArgumentExitCode = 1;
constexpr int kNotFoundExitCode = 128;

// The title of "WINDOWTITLE eq <title>"; empty for any other filter.
QString windowTitleFilter(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0).compare(QLatin1String("WINDOWTITLE"), Qt::CaseInsensitive) != 0
        || parts.at(1).compare(QLatin1String("eq"), Qt::CaseInsensitive) != 0)
        return QString();
    return parts.mid(2).join(QLatin1Char(' '));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("taskkill")},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(args)},
            {QStringLiteral("folder"), QDir::currentPath()}});
    QTextStream err(stderr);
    const int at = args.indexOf(QRegularExpression(QStringLiteral("^/FI$"), QRegularExpression::CaseInsensitiveOption));
    const QString title = at >= 0 ? windowTitleFilter(args.value(at + 1)) : QString();
    if (title.isEmpty()) {
        err << QStringLiteral("错误: 无效参数/选项 - '%1'。\n").arg(args.join(QLatin1Char(' ')));
        return kBadArgumentExitCode;
    }
    const std::wstring wide = title.toStdWString();
    WinSim::HWND window = WinSim::FindWindowW(nullptr, wide.c_str());
    if (!window || !WinSim::PostMessageW(window, WinSim::WM_CLOSE, 0, 0)) {
        err << QStringLiteral("错误: 没有找到进程 \"%1\"。\n").arg(title);
        return kNotFoundExitCode;
    }
    QTextStream(stdout) << QStringLiteral("成功: 给窗口 \"%1\" 发送了终止信号。\n").arg(title);
    return 0;
}
