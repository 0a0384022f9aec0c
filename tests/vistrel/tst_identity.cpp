/*
 * Checks how QGlobal derives the data, image and download folders from the product key and the
 * environment, and how QUser reads its source and guid from the simulated registry. TemporaryHome
 * points HOME and XDG_DATA_HOME into a fresh temporary folder for the life of one test, then
 * restores them when it goes out of scope, so each QGlobal::init call sees a clean home.
 * userValues writes the registry values first, and only then calls init and builds the QUser that
 * reads them. byteSum compares QUser::byteSum against fixed byte strings.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "Global/QGlobal.h"
#include "Global/QUser.h"
#include "RegistrySettings.h"
#include "TestMachine.h"
#include "VistrelTests.h"

namespace {
// Points the user's data and download locations into a temporary home for one test.
class TemporaryHome
{
public:
    // dataName lets a test choose the data folder's name, for example one that holds the program's
    // name.
    explicit TemporaryHome(const QString& dataName = QStringLiteral("data"))
        : m_dir(QDir::tempPath() + QStringLiteral("/home-XXXXXX")) // the default name holds the program's name
        , m_oldHome(qgetenv("HOME"))
        , m_oldData(qgetenv("XDG_DATA_HOME"))
    {
        // m_dir is the first member, so it is already made and its path is ready here.
        m_data = m_dir.path() + QLatin1Char('/') + dataName;
        QDir().mkpath(m_data);
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data));
    }
    // XDG_DATA_HOME is unset if it was empty before, so a test does not leave an empty setting
    // behind.
    ~TemporaryHome()
    {
        qputenv("HOME", m_oldHome);
        if (m_oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldData);
    }
    QString home() const { return m_dir.path(); }
    QString data() const { return m_data; }

private:
    // Removed with its contents after the destructor body has restored the environment.
    QTemporaryDir m_dir;
    QString m_data;
    QByteArray m_oldHome;
    QByteArray m_oldData;
};
} // namespace

class IdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void dataFolderOfProduct();
    void dataFolderWithoutProduct();
    void profilePathHoldingProgramNameIsReplacedToo();
    void userValues_data();
    void userValues();
    void byteSum_data();
    void byteSum();
};

void IdentityTest::dataFolderOfProduct()
{
    TemporaryHome home;
    QGlobal::init(QStringLiteral("abc"));
    // With XDG_DATA_HOME at <home>/data, product abc gives <home>/data/abc.
    const QString data = home.data() + QStringLiteral("/abc");
    QCOMPARE(QGlobal::appDataPath(), data);
    QCOMPARE(QGlobal::productKey(), QStringLiteral("abc"));
    QCOMPARE(QGlobal::imgPath(), data + QStringLiteral("/img"));
    QCOMPARE(QGlobal::userDataPath(), data + QStringLiteral("/UserData"));
    QCOMPARE(QGlobal::pelmarStaticPath(), data + QStringLiteral("/Pelmar/static"));
    QCOMPARE(QGlobal::qoravelDynamicPath(), data + QStringLiteral("/Qoravel/dynamic"));
    QCOMPARE(QGlobal::appDirPath(), QCoreApplication::applicationDirPath());
    // init creates these three folders. The two paths checked below are only computed, not
    // created.
    for (const QString& made : {QStringLiteral("img"), QStringLiteral("UserData"), QStringLiteral("Pelmar")})
        QVERIFY2(QFileInfo(data + QLatin1Char('/') + made).isDir(), qPrintable(made));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Pelmar/dynamic")));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Qoravel")));
    // The download folder is made inside the temporary HOME.
    QVERIFY(QFileInfo(QGlobal::downloadPath()).isDir());
    QVERIFY(QGlobal::downloadPath().startsWith(home.home()));
}

void IdentityTest::dataFolderWithoutProduct()
{
    TemporaryHome home;
    // With an empty product, the application name takes its place in the path.
    QGlobal::init(QString());
    QCOMPARE(QGlobal::appDataPath(), home.data() + QLatin1Char('/') + QCoreApplication::applicationName());
    QVERIFY(QFileInfo(QGlobal::imgPath()).isDir());
}

void IdentityTest::profilePathHoldingProgramNameIsReplacedToo()
{
    // Here the data folder itself is named after the program, as <app>-profile.
    TemporaryHome home(QCoreApplication::applicationName() + QStringLiteral("-profile"));
    QGlobal::init(QStringLiteral("p1"));
    // The program name is replaced in the data folder's name as well as in the last part of the
    // path.
    QVERIFY(QGlobal::appDataPath().endsWith(QStringLiteral("/p1-profile/p1")));
}

void IdentityTest::userValues_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QVariantMap>("productValues");
    QTest::addColumn<QString>("fallbackGuid");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("guid");

    // Columns are: the product passed to init, the values written under abc/, a fallback guid
    // stored under its own key, and the source and guid QUser should report.
    QTest::newRow("own values") << "abc" << QVariantMap {{"source", "site"}, {"guid", "G-1"}} << "G-F"
                                << "site"
                                << "G-1";
    QTest::newRow("no own guid: fallback") << "abc" << QVariantMap {{"source", "site"}} << "G-F"
                                           << "site"
                                           << "G-F";
    QTest::newRow("empty own guid: fallback") << "abc" << QVariantMap {{"guid", ""}} << "G-F"
                                              << ""
                                              << "G-F";
    // With no product, the values under abc/ are ignored: the source is empty and only the
    // fallback guid is used.
    QTest::newRow("no product: fallback only") << "" << QVariantMap {{"source", "site"}, {"guid", "G-1"}} << "G-F"
                                               << ""
                                               << "G-F";
    // With no values at all, QUser reports empty strings rather than failing.
    QTest::newRow("nothing") << "abc" << QVariantMap {} << ""
                             << ""
                             << "";
}

void IdentityTest::userValues()
{
    QFETCH(QString, product);
    QFETCH(QVariantMap, productValues);
    QFETCH(QString, fallbackGuid);
    QFETCH(QString, source);
    QFETCH(QString, guid);

    TestMachine machine;
    QVERIFY(machine.isValid());
    // Values go into the machine's simulated registry before init runs, so QUser can read them.
    WinSim::RegistrySettings registry(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE"));
    for (auto it = productValues.cbegin(); it != productValues.cend(); ++it)
        registry.setValue(QStringLiteral("abc/") + it.key(), it.value());
    // An empty fallbackGuid leaves the fallback key unset.
    if (!fallbackGuid.isEmpty())
        registry.setValue(QStringLiteral("Quenmar/guid"), fallbackGuid);

    TemporaryHome home;
    QGlobal::init(product);
    QUser user;
    QCOMPARE(user.source(), source);
    QCOMPARE(user.guid(), guid);
    QCOMPARE(user.productKey(), product);
}

void IdentityTest::byteSum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    // The rows read each byte as signed. 0x7f and 0x80 give 127 - 128 = -1, and three 0xff give
    // -3, which keeps its minus sign. 200 ones (sum 200) and five 0x7f (sum 635) come back reduced
    // to 0 and 35.
    QTest::newRow("7F and 80") << QByteArray("\x7f\x80", 2) << -1;
    QTest::newRow("200 ones") << QByteArray(200, '\x01') << 0;
    QTest::newRow("negative remainder") << QByteArray(3, '\xff') << -3;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("large positive") << QByteArray(5, '\x7f') << 35;
}

void IdentityTest::byteSum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(QUser::byteSum(bytes), expected);
}

QObject* createIdentityTest()
{
    // Returns a new test object, which the caller owns.
    return new IdentityTest;
}

#include "tst_identity.moc"
