/*
 * Runs each test class of the executable in turn under Qt Test, one object at a time, and exits
 * with the sum of their failure counts.
 */
#include <memory>

#include <QApplication>
#include <QTest>

#include "VistrelTests.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    using Factory = QObject* (*)();
    const Factory factories[] = {createUtilitiesTest, createJsonTest, createLogSettingsTest, createIdentityTest,
        createScaleTest, createStyleTest, createWorkersTest, createDatabaseTest, createCrashTest, createAppTaskTest};
    int failures = 0;
    for (Factory factory : factories) {
        // Deleted before the next class is created, so no two test objects are alive at once.
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
