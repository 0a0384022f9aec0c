#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <QTest>

#include "Tasks/QWorkerPool.h"
#include "VistrelTests.h"

class WorkersTest : public QObject
{
    Q_OBJECT

private slots:
    void startAndStopWithoutJobs();
    void runsQueuedJobsOnItsThreads();
};

void WorkersTest::startAndStopWithoutJobs()
{
    QWorkerPool* pool = QWorkerPool::instance();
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
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), kJobs, 10000);
    pool->stop();
    QVERIFY(threads.count(std::this_thread::get_id()) == 0);
    QVERIFY(threads.size() <= 3);
    QCOMPARE(pool->busyCount(), 0);
}

QObject* createWorkersTest()
{
    return new WorkersTest;
}

#include "tst_workers.moc"
