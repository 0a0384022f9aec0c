#include "TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <QtTest>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

// The leak check of the sanitizer build as the tests set it up: a library that keeps a block in its static data
// and is unloaded before exit is no leak; a block our own code loses still is, and the report says how large it
// was and where it was allocated, on an X server as on the offscreen platform.

namespace {
// The process the rows judge: a Qt GUI program on the platform it is given, that loads the stand-in driver,
// starts it, unloads it and, if asked, loses a block of its own.
void* volatile lostBlock;

__attribute__((noinline)) void leakOwnBlock()
{
    lostBlock = new char[77];
    std::memset(lostBlock, 2, 77);
    lostBlock = nullptr;
}

int childMain(int argc, char** argv, bool leak)
{
    QGuiApplication app(argc, argv);
    QWindow window;
    window.resize(64, 64);
    window.show();
    void* driver = dlopen(qgetenv("LEAKCHECK_DRIVER").constData(), RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "cannot load the driver: %s\n", dlerror());
        return 2;
    }
    auto start = reinterpret_cast<void (*)()>(dlsym(driver, "fake_driver_start"));
    if (!start)
        return 3;
    start();
    dlclose(driver);
    if (leak)
        leakOwnBlock();
    return 0;
}

// ASAN_OPTIONS with its report path moved: the child's reports are the row's to read, not the test's own.
QByteArray optionsReportingTo(const QString& folder)
{
    QList<QByteArray> options = qgetenv("ASAN_OPTIONS").split(':');
    options.erase(std::remove_if(options.begin(), options.end(),
                      [](const QByteArray& o) { return o.startsWith("log_path=") || o.isEmpty(); }),
        options.end());
    options << "log_path=" + QFile::encodeName(folder) + "/asan";
    return options.join(':');
}
} // namespace

class LeakCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("only the sanitizer build checks for leaks");
#endif
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "the test wants an X server of its own");
    }

    void leaksAreJudgedByWhoseCodeLostThem_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("ownLeak");
        QTest::newRow("driver unloaded, X server") << "xcb" << false;
        QTest::newRow("driver unloaded, offscreen") << "offscreen" << false;
        QTest::newRow("own block lost, X server") << "xcb" << true;
        QTest::newRow("own block lost, offscreen") << "offscreen" << true;
    }

    void leaksAreJudgedByWhoseCodeLostThem()
    {
        QFETCH(QString, platform);
        QFETCH(bool, ownLeak);
        QTemporaryDir reports;
        QVERIFY(reports.isValid());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("ASAN_OPTIONS", QString::fromLocal8Bit(optionsReportingTo(reports.path())));
        env.insert("LEAKCHECK_DRIVER", QStringLiteral(TEVRANO_FAKE_DRIVER));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            {ownLeak ? QStringLiteral("--child-leaking") : QStringLiteral("--child")});
        QVERIFY2(child.waitForFinished(TestSupport::waitMs()), "the child did not end");

        QString said;
        const QStringList files = QDir(reports.path()).entryList(QDir::Files);
        for (const QString& file : files)
            said += QString::fromLocal8Bit(TestSupport::readFile(reports.filePath(file)));
        if (!ownLeak) {
            QVERIFY2(said.isEmpty(), qPrintable("a block of an unloaded library was reported:\n" + said));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        QVERIFY2(said.contains("Direct leak of 77 byte(s) in 1 object(s)"),
            qPrintable("no report of the lost block:\n" + said));
        QVERIFY2(said.contains("leakOwnBlock"), qPrintable("the report does not name where it was allocated:\n" + said));
        QVERIFY2(!said.contains("128 byte(s)"), qPrintable("the unloaded library's block was reported too:\n" + said));
        QVERIFY(child.exitCode() != 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-leaking") == 0))
        return childMain(argc, argv, std::strcmp(argv[1], "--child-leaking") == 0);
    QCoreApplication app(argc, argv);
    LeakCheckTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_leakcheck.moc"
