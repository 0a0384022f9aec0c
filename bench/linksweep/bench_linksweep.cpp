// How long the link sweep after an unpack takes on a tree made to cost it the most: one file Depth folders
// deep and N links at the top, each a walk all the way down and up again to the next one.
//   bench_linksweep [N] [Depth]      (defaults 201 and 815: some 27 KB of link text)
// Prints the time the sweep took, how it ended, and that no link was left behind.
#include "install/UnpackPathGuard.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {
double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char* argv[])
{
    const int links = argc > 1 ? std::atoi(argv[1]) : 201;
    const int depth = argc > 2 ? std::atoi(argv[2]) : 815;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QByteArray down = QByteArray("d/").repeated(depth);
    if (!QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(down))) {
        std::fprintf(stderr, "cannot make the tree\n");
        return 1;
    }
    const QByteArray rootPath = QFile::encodeName(root);
    const QByteArray up = QByteArray("../").repeated(depth);
    for (int j = 0; j < links; ++j) {
        const QByteArray target = down + up + 'L' + QByteArray::number(j + 1);
        if (symlink(target.constData(), (rootPath + "/L" + QByteArray::number(j)).constData()) != 0) {
            std::fprintf(stderr, "cannot make link %d\n", j);
            return 1;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = cpuSeconds();
    const UnpackPathGuard::LinkSweep sweep = UnpackPathGuard::removeEscapingLinks(root);
    const double cpu = cpuSeconds() - cpuStarted;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int left = 0;
    for (int j = 0; j < links; ++j)
        left += QFileInfo(root + QStringLiteral("/L%1").arg(j)).isSymLink() ? 1 : 0;
    std::printf("links: %d, depth: %d\n", links, depth);
    std::printf("sweep: %.3f s wall, %.3f s cpu\n", wall, cpu);
    std::printf("removed as leading out: %d; failures: %d; links left: %d\n", int(sweep.removed.size()),
        int(sweep.failures.size()), left);
    for (const QString& failure : sweep.failures)
        std::printf("  %s\n", qPrintable(failure.left(200)));
    return 0;
}
