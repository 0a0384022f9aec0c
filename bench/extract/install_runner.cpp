// One side of bench_extract: installs one driver package through the install task, as the download
// dialog does (posted to the pool, outcome by signal), and prints where its time went.
//   bench_install_runner <package> <download folder>
// BENCH_STARTED_NS (steady clock, set by the caller just before it starts this process) lets the
// start-up, before main, be told apart.
#include "install/DriverInstallTask.h"
#include "tasks/ThreadPool.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}
} // namespace

int main(int argc, char* argv[])
{
    const qint64 mainAt = nowNs();
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_install_runner <package> <download folder>\n");
        return 2;
    }
    qRegisterMetaType<FailFlags>("FailFlags");
    ThreadPool pool;
    pool.start(1);

    auto task = std::make_shared<DriverInstallTask>(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    qint64 unpackedAt = 0;
    int failure = -1;
    QObject::connect(task.get(), &QBaseTask::signalProgress, &app, [&](int progress) {
        if (progress == 90)
            unpackedAt = nowNs();
    });
    QObject::connect(task.get(), &QBaseTask::signalFinished, &app, [&] { app.exit(0); });
    QObject::connect(task.get(), &QBaseTask::signalFailed, &app, [&](FailFlags flag) {
        failure = flag;
        app.exit(1);
    });
    const qint64 taskAt = nowNs();
    pool.enqueue(task);
    const int code = app.exec();
    const qint64 endAt = nowNs();
    pool.stop();
    task.reset();

    const qint64 startedAt = qgetenv("BENCH_STARTED_NS").toLongLong();
    // returning: the steady clock as main returns, so that the caller can tell the process's exit apart.
    std::printf("startup=%.1f setup=%.1f unpack=%.1f rest=%.1f teardown=%.1f failure=%d returning=%lld\n",
        startedAt > 0 ? ms(mainAt - startedAt) : -1.0, ms(taskAt - mainAt), unpackedAt ? ms(unpackedAt - taskAt) : -1.0,
        unpackedAt ? ms(endAt - unpackedAt) : -1.0, ms(nowNs() - endAt), failure, static_cast<long long>(nowNs()));
    std::fflush(stdout);
    return code;
}
