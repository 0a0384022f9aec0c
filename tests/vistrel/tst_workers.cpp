/*
 * Exercises the process-wide QWorkerPool: starting and stopping with no work, running many queued
 * jobs on the pool's own threads, and keeping its thread alive when jobs throw. Each test starts
 * the single instance with a thread count, queues lambdas with addJob, waits with a timeout on an
 * atomic counter, then stops the pool and checks busyCount is back to zero. createWorkersTest
 * hands a new test object to the runner.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>
#include <thread>

#include <QTest>

#include "Log/Logger.h"
#include "Tasks/QWorkerPool.h"
#include "TestSupport.h"
#include "VistrelTests.h"

class WorkersTest : public QObject
{
    Q_OBJECT

private slots:
    void startAndStopWithoutJobs();
    void runsQueuedJobsOnItsThreads();
    void jobThatThrowsEndsOnlyItself();
};

void WorkersTest::startAndStopWithoutJobs()
{
    QWorkerPool* pool = QWorkerPool::instance();
    // Both calls give the same pointer, so every test drives one shared pool and must stop it
    // before it ends.
    QCOMPARE(pool, QWorkerPool::instance());
    pool->start(5);
    QCOMPARE(pool->busyCount(), 0);
    pool->stop(); // returns once all five threads have ended
    QCOMPARE(pool->busyCount(), 0);
}

void WorkersTest::runsQueuedJobsOnItsThreads()
{
    constexpr int kJobs = 50;
    QWorkerPool* pool = QWorkerPool::instance();
    std::atomic<int> done {0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    pool->start(3);
    for (int i = 0; i < kJobs; ++i)
        pool->addJob([&] {
            {
                std::lock_guard<std::mutex> guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            ++done;
        });
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), kJobs, TestSupport::waitMs());
    pool->stop();
    QVERIFY(threads.count(std::this_thread::get_id()) == 0);
    // Fifty jobs over three threads may use fewer than three, so only an upper bound is checked.
    QVERIFY(threads.size() <= 3);
    QCOMPARE(pool->busyCount(), 0);
}

void WorkersTest::jobThatThrowsEndsOnlyItself()
{
    // Records reach the test instead of a file.
    std::mutex lock;
    std::vector<std::shared_ptr<Zorvik::LogInfo>> records;
    const Zorvik::logger::Callback previous = Zorvik::logger::m_callback;
    const bool previousDebug = Zorvik::logger::m_bDebug;
    Zorvik::logger::m_callback = [&](const std::shared_ptr<Zorvik::LogInfo>& record) {
        std::lock_guard<std::mutex> guard(lock);
        records.push_back(record);
    };
    Zorvik::logger::setDebug(true);

    QWorkerPool* pool = QWorkerPool::instance();
    std::atomic<int> done {0};
    pool->start(1);
    pool->addJob([] { throw std::runtime_error("disk gone"); });
    pool->addJob([] { throw 7; });
    // With one thread, this job can only run if that thread outlived both throws.
    pool->addJob([&] { ++done; });
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), 1, TestSupport::waitMs());
    pool->stop();
    QCOMPARE(pool->busyCount(), 0);

    // The logger is restored before the checks because a failing QCOMPARE returns at once and
    // would leave the callback writing into this function's dead locals.
    Zorvik::logger::m_callback = previous;
    Zorvik::logger::setDebug(previousDebug);
    std::lock_guard<std::mutex> guard(lock);
    QCOMPARE(int(records.size()), 2);
    QCOMPARE(records[0]->level, 5);
    QCOMPARE(QString::fromStdWString(records[0]->message), QStringLiteral("worker job failed: disk gone"));
    QCOMPARE(QString::fromStdWString(records[1]->message), QStringLiteral("worker job failed: unknown exception"));
}

QObject* createWorkersTest()
{
    return new WorkersTest;
}

#include "tst_workers.moc"
