#include "tasks/ThreadPool.h"
#include "ReturnsWithin.h"
#include "TestSupport.h"
#include "ZorvikLoggerCore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// What the tasks of one test saw, shared by all of them.
struct Log
{
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> returned {0};

    void start(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        started.push_back(id);
    }
    std::vector<int> startedSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
};

// Records its start, waits until the test opens its gate (when it has one), then finishes or throws.
class ProbeTask : public QBaseTask
{
public:
    enum Throws { Nothing, StandardException, SomethingElse };

    ProbeTask(Log& log, int id, QSemaphore* gate = nullptr, Throws throws = Nothing)
        : log(log)
        , id(id)
        , gate(gate)
        , throws(throws)
    {
    }
    void run() override
    {
        log.start(id);
        if (gate)
            gate->acquire();
        if (throws == StandardException)
            throw std::runtime_error("task failed");
        if (throws == SomethingElse)
            throw 42;
        ++log.returned;
        emit signalFinished();
    }

private:
    Log& log;
    int id;
    QSemaphore* gate;
    Throws throws;
};

// Runs until it is asked to stop or the test lets it go, then reports whether it was asked.
class StoppableTask : public QBaseTask
{
public:
    std::atomic<bool> started {false};
    std::atomic<bool> sawStop {false};
    std::atomic<bool> released {false};

    void run() override
    {
        started = true;
        while (!isStopRequested() && !released)
            QThread::msleep(QBaseTask::WaitSliceMs / 10);
        sawStop = isStopRequested();
    }
};

// Runs until the test opens its gate, whatever the pool asks: a task blocked in a call that never looks at the stop.
class HeldTask : public QBaseTask
{
public:
    explicit HeldTask(QSemaphore& gate)
        : gate(gate)
    {
    }
    std::atomic<bool> started {false};

    void run() override
    {
        started = true;
        gate.acquire();
        emit signalFinished();
    }

private:
    QSemaphore& gate;
};

// Runs what it is given.
class CallingTask : public QBaseTask
{
public:
    explicit CallingTask(std::function<void()> call)
        : call(std::move(call))
    {
    }
    void run() override { call(); }

private:
    std::function<void()> call;
};

int startedCount(Log& log)
{
    return int(log.startedSoFar().size());
}

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class ThreadPoolTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<FailFlags>("FailFlags"); }

    void instanceIsOneObject() { QCOMPARE(ThreadPool::instance(), ThreadPool::instance()); }

    void runsTasksInOrderOfArrival()
    {
        Log log;
        ThreadPool pool;
        pool.start(1);
        QSemaphore gate;
        pool.enqueue(std::make_shared<ProbeTask>(log, 0, &gate));
        for (int id = 1; id < 10; ++id)
            pool.enqueue(std::make_shared<ProbeTask>(log, id));
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(log.returned.load(), 10, TestSupport::waitMs());
        pool.stop();
        QCOMPARE(log.startedSoFar(), (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }

    void threeWorkersRunThreeTasksAndTheFourthWaits()
    {
        Log log;
        ThreadPool pool;
        pool.start(3);
        QSemaphore gates[4];
        for (int id = 0; id < 4; ++id)
            pool.enqueue(std::make_shared<ProbeTask>(log, id, &gates[id]));
        QTRY_COMPARE_WITH_TIMEOUT(startedCount(log), 3, TestSupport::waitMs());
        // Every worker is held by its gate, so the fourth cannot have been taken.
        std::vector<int> first = log.startedSoFar();
        std::sort(first.begin(), first.end());
        QCOMPARE(first, (std::vector<int> {0, 1, 2}));

        gates[1].release();
        QTRY_COMPARE_WITH_TIMEOUT(startedCount(log), 4, TestSupport::waitMs());
        QCOMPARE(log.startedSoFar().back(), 3);
        gates[0].release();
        gates[2].release();
        gates[3].release();
        QTRY_COMPARE_WITH_TIMEOUT(log.returned.load(), 4, TestSupport::waitMs());
        pool.stop();
    }

    void taskQueuedBeforeStartRunsOnceWorkersExist()
    {
        Log log;
        ThreadPool pool;
        auto task = std::make_shared<ProbeTask>(log, 0);
        QSignalSpy finished(task.get(), &QBaseTask::signalFinished);
        pool.enqueue(task);
        task.reset();
        pool.start(1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestSupport::waitMs());
        pool.stop();
    }

    void destroyingThePoolReleasesTasksNeverRun()
    {
        Log log;
        std::weak_ptr<QBaseTask> queued;
        {
            ThreadPool pool;
            auto task = std::make_shared<ProbeTask>(log, 0);
            queued = task;
            pool.enqueue(task);
        }
        QVERIFY(queued.expired());
        QVERIFY(log.startedSoFar().empty());
    }

    void signalsReachTheCreatorsThreadQueued()
    {
        Log log;
        ThreadPool pool;
        pool.start(1);
        auto task = std::make_shared<ProbeTask>(log, 0);
        QThread* deliveredOn = nullptr;
        QObject receiver;
        connect(task.get(), &QBaseTask::signalFinished, &receiver, [&] { deliveredOn = QThread::currentThread(); });
        pool.enqueue(task);
        task.reset();
        QTRY_VERIFY_WITH_TIMEOUT(deliveredOn != nullptr, TestSupport::waitMs());
        QCOMPARE(deliveredOn, QThread::currentThread());
        pool.stop();
    }

    void stopReturnsOnlyAfterTheRunningTaskReturned()
    {
        Log log;
        ThreadPool pool;
        pool.start(1);
        QSemaphore gate;
        pool.enqueue(std::make_shared<ProbeTask>(log, 0, &gate));
        QTRY_COMPARE_WITH_TIMEOUT(startedCount(log), 1, TestSupport::waitMs());

        std::atomic<bool> stopCalled {false};
        std::atomic<int> returnedWhenStopEnded {-1};
        std::thread stopper([&] {
            stopCalled = true;
            pool.stop();
            returnedWhenStopEnded = log.returned.load();
        });
        QTRY_VERIFY_WITH_TIMEOUT(stopCalled.load(), TestSupport::waitMs());
        QCOMPARE(log.returned.load(), 0);
        gate.release();
        stopper.join();
        QCOMPARE(returnedWhenStopEnded.load(), 1);
    }

    void stopDropsWaitingTasks()
    {
        Log log;
        ThreadPool pool;
        pool.start(1);
        QSemaphore gate;
        pool.enqueue(std::make_shared<ProbeTask>(log, 0, &gate));
        auto waiting = std::make_shared<ProbeTask>(log, 1);
        QSignalSpy waitingFinished(waiting.get(), &QBaseTask::signalFinished);
        pool.enqueue(waiting);
        QTRY_COMPARE_WITH_TIMEOUT(startedCount(log), 1, TestSupport::waitMs());

        std::thread stopper([&] { pool.stop(); });
        // Let the stop land before the running task lets go of its worker.
        QTRY_VERIFY_WITH_TIMEOUT(!pool.isRunning(), TestSupport::waitMs());
        gate.release();
        stopper.join();

        auto late = std::make_shared<ProbeTask>(log, 2);
        QSignalSpy lateFinished(late.get(), &QBaseTask::signalFinished);
        pool.enqueue(late);
        QCoreApplication::processEvents();
        QCOMPARE(log.startedSoFar(), std::vector<int> {0});
        QCOMPARE(waitingFinished.count(), 0);
        QCOMPARE(lateFinished.count(), 0);
    }

    void throwingTaskIsSwallowedAndTheNextOneRuns()
    {
        Log log;
        ThreadPool pool;
        pool.start(1);
        auto thrower = std::make_shared<ProbeTask>(log, 0, nullptr, ProbeTask::StandardException);
        QSignalSpy throwerFinished(thrower.get(), &QBaseTask::signalFinished);
        QSignalSpy throwerFailed(thrower.get(), &QBaseTask::signalFailed);
        auto next = std::make_shared<ProbeTask>(log, 1);
        QSignalSpy nextFinished(next.get(), &QBaseTask::signalFinished);
        pool.enqueue(thrower);
        pool.enqueue(next);
        QTRY_COMPARE_WITH_TIMEOUT(nextFinished.count(), 1, TestSupport::waitMs());
        pool.stop();
        QCOMPARE(throwerFinished.count(), 0);
        QCOMPARE(throwerFailed.count(), 0);
    }
    void whatATaskThrowsIsLogged_data()
    {
        QTest::addColumn<int>("throws");
        QTest::addColumn<QString>("record");
        QTest::newRow("standard exception") << int(ProbeTask::StandardException) << "threw: task failed";
        QTest::newRow("anything else") << int(ProbeTask::SomethingElse) << "threw: an exception of unknown type";
    }

    void whatATaskThrowsIsLogged()
    {
        QFETCH(int, throws);
        QFETCH(QString, record);
        std::mutex recordsMutex;
        QStringList records;
        const auto saved = Zorvik::logger::m_callback;
        Zorvik::logger::m_callback = [&](const std::shared_ptr<Zorvik::LogInfo>& info) {
            std::lock_guard<std::mutex> lock(recordsMutex);
            records << QString::fromStdWString(info->message);
        };
        Log log;
        {
            ThreadPool pool;
            pool.start(1);
            pool.enqueue(std::make_shared<ProbeTask>(log, 0, nullptr, ProbeTask::Throws(throws)));
            auto next = std::make_shared<ProbeTask>(log, 1);
            QSignalSpy nextFinished(next.get(), &QBaseTask::signalFinished);
            pool.enqueue(next);
            QTRY_COMPARE_WITH_TIMEOUT(nextFinished.count(), 1, TestSupport::waitMs());
            pool.stop();
        }
        Zorvik::logger::m_callback = saved;
        QCOMPARE(records.filter(record).size(), 1);
    }

    void stopAsksTheRunningTasksToStop()
    {
        ThreadPool pool;
        pool.start(2);
        auto first = std::make_shared<StoppableTask>();
        auto second = std::make_shared<StoppableTask>();
        pool.enqueue(first);
        pool.enqueue(second);
        QTRY_VERIFY_WITH_TIMEOUT(first->started && second->started, TestSupport::waitMs());
        // The tasks run until they are asked to stop: a stop that only joined them would not return.
        const bool stopped = TestSupport::returnsWithin([&] { pool.stop(); }, TestSupport::waitMs(),
            [&] {
                first->released = true;
                second->released = true;
            });
        QVERIFY2(stopped, "the stop waited for tasks that nobody asked to stop");
        QVERIFY(first->sawStop);
        QVERIFY(second->sawStop);
    }

    void everyWayOutEndsTheWorkers_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<QString>("running");
        QTest::newRow("destroyed, idle workers") << true << "nothing";
        QTest::newRow("destroyed, a task that stops on request") << true << "stoppable";
        QTest::newRow("destroyed, a held task") << true << "held";
        QTest::newRow("stopped, a held task") << false << "held";
    }

    // An exit() that skips the normal way out destroys the pool as it is: no worker may be left joinable, and
    // neither a stop nor a destruction waits for ever on a task that does not end.
    void everyWayOutEndsTheWorkers()
    {
        QFETCH(bool, destroyed);
        QFETCH(QString, running);
        const int threadsBefore = threadCount();
        // On the heap, so that a worker touching the pool once it is gone is a use after free.
        auto pool = std::make_unique<ThreadPool>();
        pool->start(2);
        QSemaphore gate;
        std::shared_ptr<QBaseTask> task;
        std::function<bool()> started = [] { return true; };
        if (running == QLatin1String("held")) {
            auto held = std::make_shared<HeldTask>(gate);
            started = [held] { return held->started.load(); };
            task = held;
        } else if (running == QLatin1String("stoppable")) {
            auto stoppable = std::make_shared<StoppableTask>();
            started = [stoppable] { return stoppable->started.load(); };
            task = stoppable;
        }
        std::weak_ptr<QBaseTask> watched = task;
        int finished = 0;
        QObject receiver;
        if (task) {
            connect(task.get(), &QBaseTask::signalFinished, &receiver, [&] { ++finished; });
            pool->enqueue(task);
            task.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(started(), TestSupport::waitMs());
        started = nullptr;

        const int graceMs = destroyed ? ThreadPool::kStopGraceMs : ThreadPool::kStopGraceMs / 10;
        QElapsedTimer ending;
        ending.start();
        const bool ended = TestSupport::returnsWithin(
            [&] {
                if (destroyed)
                    pool.reset();
                else
                    pool->stop(graceMs);
            },
            TestSupport::waitMs(), [&] { gate.release(); });
        QVERIFY2(ended, "the way out waited for ever on a task that does not end");
        if (running == QLatin1String("held"))
            QVERIFY2(ending.elapsed() >= graceMs, "the held task was not given its time to end");
        if (running != QLatin1String("held"))
            QCOMPARE(threadCount(), threadsBefore);

        // The held task goes on once let go; its worker then ends, touching nothing of the pool that went.
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(watched.expired(), TestSupport::waitMs());
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, TestSupport::waitMs());
        QTRY_COMPARE_WITH_TIMEOUT(finished, running == QLatin1String("held") ? 1 : 0, TestSupport::waitMs());
        pool.reset();
    }

    // An exit() on a worker stops the pool from that worker: the stop cannot wait for the worker it runs on, busy
    // with that very call, and must not wait out its grace for it either.
    void aStopOnOneOfItsWorkersDoesNotWaitForThatWorker()
    {
        const int threadsBefore = threadCount();
        auto pool = std::make_unique<ThreadPool>();
        pool->start(2);
        // Far longer than the test waits: only a stop that leaves its own worker out returns within the wait.
        const int graceMs = 2 * TestSupport::waitMs();
        std::atomic<bool> returned {false};
        pool->enqueue(std::make_shared<CallingTask>([&] {
            pool->stop(graceMs);
            returned = true;
        }));
        const bool inTime = QTest::qWaitFor([&] { return returned.load(); }, TestSupport::waitMs());
        // A stop that waits out its grace on the worker must still find its pool there.
        if (!inTime)
            (void)QTest::qWaitFor([&] { return returned.load(); }, graceMs + TestSupport::waitMs());
        QVERIFY2(inTime, "a stop on one of the pool's workers waited for that worker itself");
        QVERIFY(!pool->isRunning());
        // The calling worker, left to finish its task, then ends on its own.
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, TestSupport::waitMs());
        pool.reset();
    }

    void nullTaskIsRefused()
    {
        Log log;
        ThreadPool pool;
        pool.start(1);
        pool.enqueue(nullptr);
        auto next = std::make_shared<ProbeTask>(log, 0);
        QSignalSpy nextFinished(next.get(), &QBaseTask::signalFinished);
        pool.enqueue(next);
        QTRY_COMPARE_WITH_TIMEOUT(nextFinished.count(), 1, TestSupport::waitMs());
        pool.stop();
    }
};

QObject* createThreadPoolTest()
{
    return new ThreadPoolTest;
}

#include "tst_threadpool.moc"
