/*
 * Runs each library test object in turn under one QCoreApplication, with a temporary machine file
 * named in the environment first, and returns the OR of their results.
 */
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

QObject* createJsonTest();
QObject* createUiScaleTest();
QObject* createLogSinkTest();
QObject* createJournalTest();
QObject* createHttpClientTest();

int main(int argc, char** argv)
{
    // The library's outside effects land in this machine's journal.
    QTemporaryDir machineDir;
    // Set before the application and every test object are created, so the library sees it from
    // the start; the directory is removed when main returns.
    qputenv("WINSIM_MACHINE", QFile::encodeName(machineDir.path() + QStringLiteral("/machine.json")));
    QCoreApplication app(argc, argv);
    int status = 0;
    for (auto* make : { createJsonTest, createUiScaleTest, createLogSinkTest, createJournalTest, createHttpClientTest }) {
        std::unique_ptr<QObject> test(make());
        // Each test object is deleted after its run, before the next one is made; any nonzero
        // result makes the exit status nonzero.
        status |= QTest::qExec(test.get(), argc, argv);
    }
    return status;
}
