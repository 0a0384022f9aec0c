/*
 * Checks the system helpers against the simulated machine from TestMachine. The split helper feeds
 * the command-line splitter and copies out its arguments, so each splitter row also checks the
 * closing null pointer. The 64-bit rows rebuild the sample machine with its two architecture
 * fields replaced by the ones the row gives, and the query then reads that machine. The
 * named-mutex tests depend on call order, because a call that creates a mutex leaves its name
 * taken for every later call. The number helpers are checked with plain values.
 */
#include "platform/SystemHelper.h"
#include "TestMachine.h"

#include <cstdlib>

#include <QtTest>

namespace {
// Runs commandLineToArgv and copies the arguments out, checking the block's closing null pointer.
QStringList split(const char* line, bool* terminated)
{
    int argc = -1;
    char** argv = SystemHelper::commandLineToArgv(line, &argc);
    QStringList out;
    *terminated = false;
    // A null block gives no arguments and leaves terminated false, so
    // nullCommandLineGivesNoArguments passes only if a null line still yields a non-null, empty
    // block.
    if (!argv)
        return out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLatin1(argv[i]);
    *terminated = argv[argc] == nullptr;
    // Only the returned pointer is freed, with std::free; the strings it points to are not freed
    // one by one.
    std::free(argv);
    return out;
}
} // namespace

// Guards the system helpers: the command-line splitter, the 64-bit and named-mutex tests
// against the simulated machine, and the small number helpers.
class SystemHelperTest : public QObject
{
    Q_OBJECT
private slots:
    void splitsCommandLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("quoted middle") << QByteArray("a \"b c\" d") << QStringList({"a", "b c", "d"});
        QTest::newRow("empty quotes") << QByteArray("\"\"") << QStringList({""});
        QTest::newRow("empty quotes between") << QByteArray("a \"\" b") << QStringList({"a", "", "b"});
        QTest::newRow("nothing") << QByteArray() << QStringList();
        // Tab, CR, LF and space all separate arguments, and a line of them alone yields no
        // argument, not an empty one.
        QTest::newRow("blanks only") << QByteArray(" \t\r\n ") << QStringList();
        QTest::newRow("every blank separates") << QByteArray("a\tb\rc\nd  e") << QStringList({"a", "b", "c", "d", "e"});
        // A quote switches quoting on and off without ending the word, so a, the quoted b c, and d
        // join into one argument.
        QTest::newRow("quotes inside a word") << QByteArray("a\"b c\"d") << QStringList({"ab cd"});
        // An open quote runs to the end of the line instead of failing.
        QTest::newRow("unterminated quote") << QByteArray("x \"open end") << QStringList({"x", "open end"});
        // A backslash never escapes a quote: the second quoted part closes at the quote right
        // after its backslash, giving a\.
        QTest::newRow("backslash is plain") << QByteArray("C:\\dir\\ \"a\\\"") << QStringList({"C:\\dir\\", "a\\"});
        QTest::newRow("single characters") << QByteArray("a b c d e") << QStringList({"a", "b", "c", "d", "e"});
        QTest::newRow("one character") << QByteArray("x") << QStringList({"x"});
    }
    void splitsCommandLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, arguments);
        bool terminated = false;
        QCOMPARE(split(line.constData(), &terminated), arguments);
        QVERIFY(terminated);
    }

    void nullCommandLineGivesNoArguments()
    {
        bool terminated = false;
        QCOMPARE(split(nullptr, &terminated), QStringList());
        QVERIFY(terminated);
    }

    void answers64BitFromTheMachine_data()
    {
        QTest::addColumn<QJsonValue>("architecture");
        QTest::addColumn<QJsonValue>("is64Bit");
        QTest::addColumn<bool>("expected");
        QTest::newRow("x64") << QJsonValue(9) << QJsonValue() << true;
        QTest::newRow("itanium") << QJsonValue(6) << QJsonValue() << true;
        // A given architecture decides even against an is64Bit flag of true; the flag counts only
        // when the architecture is absent, and with neither field the answer is false.
        QTest::newRow("x86") << QJsonValue(0) << QJsonValue(true) << false;
        QTest::newRow("arm64") << QJsonValue(12) << QJsonValue() << false;
        QTest::newRow("only the flag") << QJsonValue() << QJsonValue(true) << true;
        QTest::newRow("nothing said") << QJsonValue() << QJsonValue() << false;
    }
    void answers64BitFromTheMachine()
    {
        QFETCH(QJsonValue, architecture);
        QFETCH(QJsonValue, is64Bit);
        QFETCH(bool, expected);
        QJsonObject machine = TestMachine::sample();
        QJsonObject system = machine.value("system").toObject();
        system.remove("processorArchitecture");
        system.remove("is64Bit");
        // A null QJsonValue marks a field the row leaves out, since only non-null values are put
        // back.
        if (!architecture.isNull())
            system.insert("processorArchitecture", architecture);
        if (!is64Bit.isNull())
            system.insert("is64Bit", is64Bit);
        machine.insert("system", system);
        TestMachine simulated(machine);
        QVERIFY(simulated.isValid());
        // is64BitSystem takes no argument, so it answers for the machine that simulated sets up.
        QCOMPARE(SystemHelper::is64BitSystem(), expected);
    }

    void sampleMachineIs64Bit()
    {
        TestMachine simulated;
        QVERIFY(simulated.isValid());
        QVERIFY(SystemHelper::is64BitSystem());
    }

    void unreadableMachineIsNot64Bit()
    {
        TestMachine simulated;
        QVERIFY(simulated.writeRaw("not json"));
        // A machine description that cannot be parsed gives false rather than an error.
        QVERIFY(!SystemHelper::is64BitSystem());
    }

    void mutexExistsOnceThisProcessHoldsIt()
    {
        TestMachine simulated;
        QVERIFY(simulated.isValid());
        const std::wstring name = L"Tevrano-test-{5B2C0E7A}";
        // The first call creates the mutex, so it reports the name as free.
        QVERIFY(!SystemHelper::isMutexExist(name));
        // The first call kept its handle, so the name is now taken.
        QVERIFY(SystemHelper::isMutexExist(name));
        QVERIFY(SystemHelper::isMutexExist(name));
        QVERIFY(!SystemHelper::isMutexExist(L"Tevrano-test-other"));
    }

    void failedMutexCreationCountsAsAbsent()
    {
        TestMachine simulated;
        // With creation failing, every call reports the name absent; the failed first call leaves
        // nothing that would make the second call see it taken.
        QVERIFY(simulated.setFailure("CreateMutexW", 5));
        QVERIFY(!SystemHelper::isMutexExist(L"Tevrano-test-denied"));
        QVERIFY(!SystemHelper::isMutexExist(L"Tevrano-test-denied"));
    }

    void sumsBytes()
    {
        // The four bytes add up: 1+2+3+4 = 10, and 4 × 255 = 1020.
        QCOMPARE(SystemHelper::byteSum(0x01020304u), 10);
        QCOMPARE(SystemHelper::byteSum(0xFFFFFFFFu), 1020);
        QCOMPARE(SystemHelper::byteSum(0u), 0);
    }

    void comparesFloats()
    {
        // |1.0005 − 1.0| = 0.0005 is under 0.001, while 0.002 is not.
        QVERIFY(SystemHelper::floatEqual(1.0f, 1.0005f, 0.001f));
        QVERIFY(!SystemHelper::floatEqual(1.0f, 1.002f, 0.001f));
        // The comparison is strict, so even equal values are not equal with a tolerance of zero.
        QVERIFY(!SystemHelper::floatEqual(1.0f, 1.0f, 0.0f));
    }
};

QTEST_GUILESS_MAIN(SystemHelperTest)
#include "tst_systemhelper.moc"
