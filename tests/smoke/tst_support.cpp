#include "TestSupport.h"

#include <QDir>
#include <QtTest>

// Guards the shared test helpers every other test stands on.
class TestSupportTest : public QObject
{
    Q_OBJECT
private slots:
    void writesAndReadsBackAFileInANewFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/a/b/c.bin";
        QVERIFY(TestSupport::writeFile(path, QByteArray("x\0y", 3)));
        QCOMPARE(TestSupport::readFile(path), QByteArray("x\0y", 3));
        QVERIFY(TestSupport::readFile(dir.path() + "/missing").isEmpty());
    }
    void findsTheBuildOutputFolder() { QVERIFY(QDir(TestSupport::binDir()).exists()); }
};

QTEST_GUILESS_MAIN(TestSupportTest)
#include "tst_support.moc"
