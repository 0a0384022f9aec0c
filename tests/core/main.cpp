/*
 * Runs the logger and thread pool test objects in turn under one application, returning nonzero if
 * either fails.
 */
#include <QCoreApplication>
#include <QtTest>

#include <memory>

QObject* createLoggerTest();
QObject* createThreadPoolTest();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    for (auto* make : { createLoggerTest, createThreadPoolTest }) {
        std::unique_ptr<QObject> test(make());
        status |= QTest::qExec(test.get(), argc, argv);
    }
    return status;
}
