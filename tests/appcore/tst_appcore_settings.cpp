// The settings file, the application paths and identity, and the start-up steps that run in-process.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "app/AppStartup.h"
#include "Journal.h"
#include "Machine.h"
#include "QUser.h"
#include "QUserHelp.h"
#include "settings/InitManager.h"
#include "settings/InitManager_p.h"
#include "settings/PathSettings.h"
#include "TestSupport.h"

// Tests the settings file kept by PathSettings and InitManager_p, the identity and paths that
// InitManager reports, its login and disk-space checks, and the start-up helpers
// registerMetaTypes, initProductIdentity and releasePages. initTestCase redirects HOME and the XDG
// folders into a temporary folder, installs a copied machine file through WINSIM_MACHINE and fixes
// the application version, so every path and identity checked is built from these.
// InitManager_p::readSettings loads the file. After setDownloadDir, the file holds the folder and
// the flag of the InitManager_p that was alive, so the tests scope each InitManager_p in a block.
// init clears the Journal so that login entries are counted for each test on its own.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void settingsFileLivesInAppDataFolder();
    void readSettings_data();
    void readSettings();
    void unreadableFileGivesDefaults();
    void downloadDirCutsOneTrailingSlash();
    void writeCreatesFolderAndReplacesFileWhole();
    void unwritableFileIsSilentlySkipped();

    void identity();
    void mainWindowIdFollowsRegisteredWindow();
    void loginWithoutUserHelpDoesNothing();
    void loginTriesWeChatFirst_data();
    void loginTriesWeChatFirst();
    void diskSpaceMustExceedLimit_data();
    void diskSpaceMustExceedLimit();

    void metaTypesAreRegistered();
    void productIdentity_data();
    void productIdentity();
    void releasePagesDeletesWhatDeletionsHandOn();

private:
    // Replaces the machine's system.freeSpace list with a single entry, so free-space queries
    // under path report bytes.
    void setMachineFreeSpace(const QString& path, qint64 bytes);
    QString defaultDir() const;

    // Holds the redirected home and the machine file for the whole run.
    QTemporaryDir m_dir;
};

void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    // These variables send the settings file and the default download folder into m_dir instead of
    // the real home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    const QString machine = m_dir.filePath(QStringLiteral("machine.json"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    // Owner write access lets Machine::modify change the copied file even if the source was
    // read-only.
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("WINSIM_MACHINE", QFile::encodeName(machine));
    // Fixes the version that identity and productIdentity compare against.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.3.7"));
}

void TestSettings::init()
{
    WinSim::Journal::clear();
}

QString TestSettings::defaultDir() const
{
    // readSettings creates this folder whenever the file names no usable folder.
    return m_dir.filePath(QStringLiteral("home/Downloads/驱动文件夹"));
}

void TestSettings::setMachineFreeSpace(const QString& path, qint64 bytes)
{
    // modify hands the lambda the machine's root object to edit, and QVERIFY checks its result.
    QVERIFY(WinSim::Machine::modify([&](QJsonObject& root) {
        // QJsonObject values are edited as copies, so system is taken out, changed and inserted
        // back.
        QJsonObject system = root.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"),
                      QJsonArray{QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("bytes"), double(bytes)}}});
        root.insert(QStringLiteral("system"), system);
        return true;
    }));
}

void TestSettings::settingsFileLivesInAppDataFolder()
{
    // The application name in the path comes from the test executable's name, which QTEST_MAIN
    // uses for the application object.
    QCOMPARE(PathSettings::instance()->settingsFilePath(),
             m_dir.filePath(QStringLiteral("home/.local/share/tst_appcore_settings/default.conf")));
}

void TestSettings::readSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expectedDir");
    QTest::addColumn<bool>("expectedFlag");
    const QString byDefault = QStringLiteral("<default>");
    // Each row gives the file bytes, the expected folder and the expected flag; <default> is
    // replaced by defaultDir() in the test.
    QTest::newRow("folder and flag") << QByteArray(R"({"DownloadDir":"/srv/a","FirstOpenParrock":true})") << "/srv/a"
                                     << true;
    QTest::newRow("trailing slash") << QByteArray(R"({"DownloadDir":"/srv/b/"})") << "/srv/b" << false;
    QTest::newRow("flag false") << QByteArray(R"({"FirstOpenParrock":false,"DownloadDir":"/srv/c"})") << "/srv/c"
                                << false;
    // An empty folder name drops the flag to false even though the file says true, and an absent
    // folder key does the same.
    QTest::newRow("empty folder resets flag") << QByteArray(R"({"DownloadDir":"","FirstOpenParrock":true})")
                                              << byDefault << false;
    QTest::newRow("folder missing") << QByteArray(R"({"FirstOpenParrock":true})") << byDefault << false;
    // Empty, non-JSON and array-rooted files all fall back to the default folder and a false flag.
    QTest::newRow("empty file") << QByteArray() << byDefault << false;
    QTest::newRow("not JSON") << QByteArray("DownloadDir=/srv/d") << byDefault << false;
    QTest::newRow("array root") << QByteArray("[\"/srv/e\"]") << byDefault << false;
}

void TestSettings::readSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expectedDir);
    QFETCH(bool, expectedFlag);
    if (expectedDir == QLatin1String("<default>"))
        expectedDir = defaultDir();
    // Removed first, so the last check can tell whether readSettings created the default folder.
    QDir(defaultDir()).removeRecursively();
    QVERIFY(TestSupport::writeFile(PathSettings::instance()->settingsFilePath(), content));

    InitManager_p state;
    // The flag starts opposite to the expected value, so the read must set it.
    state.firstOpenArchiver = !expectedFlag;
    // A different folder is set first, so the read must overwrite it.
    PathSettings::instance()->setDownloadDir(QStringLiteral("/before"));
    state.readSettings();
    QCOMPARE(PathSettings::instance()->downloadDir(), expectedDir);
    QCOMPARE(state.firstOpenArchiver, expectedFlag);
    // Only the default folder is made; a folder named in the file is neither made nor tested.
    QCOMPARE(QFileInfo(defaultDir()).isDir(), expectedDir == defaultDir());
}

void TestSettings::unreadableFileGivesDefaults()
{
    const QString path = PathSettings::instance()->settingsFilePath();
    QFile::remove(path);
    // A folder sitting at the settings path makes the file unreadable, so readSettings falls back
    // to defaults.
    QVERIFY(QDir().mkpath(path));
    {
        InitManager_p state;
        state.readSettings();
        QCOMPARE(PathSettings::instance()->downloadDir(), defaultDir());
        QCOMPARE(state.firstOpenArchiver, false);
    }
    // Cleared so later tests can write the settings file.
    QVERIFY(QDir(path).removeRecursively());
}

void TestSettings::downloadDirCutsOneTrailingSlash()
{
    PathSettings::instance()->setDownloadDir(QStringLiteral("/srv/f//"));
    // Each read drops one trailing slash from the stored value: /srv/f// reads as /srv/f/, then as
    // /srv/f.
    QCOMPARE(PathSettings::instance()->downloadDir(), QStringLiteral("/srv/f/"));
    QCOMPARE(PathSettings::instance()->downloadDir(), QStringLiteral("/srv/f"));
}

void TestSettings::writeCreatesFolderAndReplacesFileWhole()
{
    const QString path = PathSettings::instance()->settingsFilePath();
    // The whole settings folder is removed, so the write must recreate it.
    QVERIFY(QDir(QFileInfo(path).absolutePath()).removeRecursively());
    {
        InitManager_p state;
        state.firstOpenArchiver = true;
        // With state alive, the file ends up holding this folder with its slash cut and the
        // state's flag of true.
        PathSettings::instance()->setDownloadDir(QStringLiteral("/srv/g/"));
    }
    const QJsonObject written = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
    QCOMPARE(written, (QJsonObject{{QStringLiteral("DownloadDir"), QStringLiteral("/srv/g")},
                                   {QStringLiteral("FirstOpenParrock"), true}}));
    // No byte-order mark; the next write replaces the whole text.
    QVERIFY(TestSupport::readFile(path).startsWith('{'));
    // 4096 spaces before {} make the old file far longer than the new text; a result under 200
    // bytes shows no old bytes remain past the new end.
    QVERIFY(TestSupport::writeFile(path, QByteArray(4096, ' ') + "{}"));
    {
        InitManager_p state;
        PathSettings::instance()->setDownloadDir(QStringLiteral("/srv/h"));
    }
    QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(path)).object().value(QStringLiteral("DownloadDir")).toString(),
             QStringLiteral("/srv/h"));
    QVERIFY(TestSupport::readFile(path).size() < 200);
}

void TestSettings::unwritableFileIsSilentlySkipped()
{
    const QString path = PathSettings::instance()->settingsFilePath();
    QFile::remove(path);
    // A folder with content at the settings path cannot be replaced by a file; keep still being a
    // folder afterwards shows the write left it alone.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
    {
        InitManager_p state;
        PathSettings::instance()->setDownloadDir(QStringLiteral("/srv/i"));
    }
    QVERIFY(QFileInfo(path + QStringLiteral("/keep")).isDir());
    QVERIFY(QDir(path).removeRecursively());
}

void TestSettings::identity()
{
    InitManager* manager = InitManager::instance();
    // instance() returns the same object on every call.
    QCOMPARE(manager, InitManager::instance());
    QCOMPARE(manager->appName(), QStringLiteral("ZentaroTevrano"));
    QCOMPARE(manager->softId(), QStringLiteral("tevrano_win"));
    QCOMPARE(manager->version(), QStringLiteral("1.0.3.7"));
    // No "unzip" beside the application folder: the folder above it.
    QDir above(QCoreApplication::applicationDirPath());
    above.cdUp();
    QVERIFY(!above.exists(QStringLiteral("unzip")));
    QCOMPARE(manager->unzipDir(), above.absolutePath());
    // The executable path is the same parent folder plus a fixed file name.
    QCOMPARE(manager->archiverExePath(), above.absolutePath() + QStringLiteral("/Parrock.exe"));
}

void TestSettings::mainWindowIdFollowsRegisteredWindow()
{
    InitManager* manager = InitManager::instance();
    // Before any main widget is set, the id is 0.
    QCOMPARE(manager->mainWindowId(), WId(0));
    {
        QWidget window;
        manager->setMainWidget(&window);
        // mainWindowId is non-zero and equals the widget's own winId().
        QVERIFY(manager->mainWindowId() != 0);
        QCOMPARE(manager->mainWindowId(), window.winId());
    }
    // Once the widget is destroyed, the id goes back to 0.
    QCOMPARE(manager->mainWindowId(), WId(0));
}

void TestSettings::loginWithoutUserHelpDoesNothing()
{
    // With no QUserHelp set, login writes neither kind of login entry.
    InitManager::instance()->login();
    QVERIFY(WinSim::Journal::entries(QStringLiteral("halvorn.login")).isEmpty());
    QVERIFY(WinSim::Journal::entries(QStringLiteral("halvorn.loginByWechat")).isEmpty());
}

void TestSettings::loginTriesWeChatFirst_data()
{
    QTest::addColumn<bool>("weChatRunning");
    QTest::newRow("WeChat running") << true;
    QTest::newRow("WeChat not running") << false;
}

void TestSettings::loginTriesWeChatFirst()
{
    QFETCH(bool, weChatRunning);
    if (!weChatRunning) {
        // Removes the process named in the check from the machine's process list; the row where it
        // runs comes first, because this removal is never undone.
        QVERIFY(WinSim::Machine::modify([](QJsonObject& root) {
            QJsonArray kept;
            for (const QJsonValue& process : root.value(QStringLiteral("processes")).toArray()) {
                if (process.toObject().value(QStringLiteral("Name")).toString() != QLatin1String("WeChat.exe"))
                    kept.append(process);
            }
            root.insert(QStringLiteral("processes"), kept);
            return true;
        }));
    }
    QWidget window;
    QUserHelp help(&window);
    InitManager::instance()->setMainWidget(&window);
    InitManager::instance()->setUserHelp(&help);
    InitManager::instance()->login();
    // help lives only in this scope, so it is unset before it is destroyed.
    InitManager::instance()->setUserHelp(nullptr);

    QStringList kinds;
    // Only login kinds are kept, in journal order, so the comparison also checks the order of the
    // attempts.
    for (const QJsonObject& entry : WinSim::Journal::entries()) {
        const QString kind = entry.value(QStringLiteral("kind")).toString();
        if (kind.startsWith(QLatin1String("halvorn.login")))
            kinds << kind;
    }
    // The stand-in's WeChat login never takes over, so the plain login follows it.
    const QStringList expected = weChatRunning
                                     ? QStringList{QStringLiteral("halvorn.loginByWechat"), QStringLiteral("halvorn.login")}
                                     : QStringList{QStringLiteral("halvorn.login")};
    QCOMPARE(kinds, expected);
}

void TestSettings::diskSpaceMustExceedLimit_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("enough");
    // 524,288,000 is 500 × 1,048,576; the check is strict, so exactly that amount is not enough
    // and one byte more is.
    QTest::newRow("exactly 500 MiB") << qint64(524288000) << false;
    QTest::newRow("one byte more") << qint64(524288001) << true;
    QTest::newRow("nearly full") << qint64(1024) << false;
}

void TestSettings::diskSpaceMustExceedLimit()
{
    QFETCH(qint64, freeBytes);
    QFETCH(bool, enough);
    const QString folder = m_dir.filePath(QStringLiteral("volume/drivers"));
    // Removed so the last check shows the download folder exists afterwards, whether or not there
    // was enough space.
    QDir(folder).removeRecursively();
    // Free space is set for the volume folder, which the download folder lies under.
    setMachineFreeSpace(m_dir.filePath(QStringLiteral("volume")), freeBytes);
    PathSettings::instance()->setDownloadDir(folder + QLatin1Char('/'));
    QCOMPARE(InitManager::instance()->isDiskSpaceEnough(), enough);
    QVERIFY(QFileInfo(folder).isDir());
}

void TestSettings::metaTypesAreRegistered()
{
    registerMetaTypes();
    for (const char* name : {"Json::Value", "QValue", "QProcess::ExitStatus", "FailFlags", "DownloadInfo",
                             "QVector<PrinterInfo>", "QVector<PNPEntityInfo>"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // The two names resolve to the same type id, so QValue is registered as another name for
    // Json::Value.
    QCOMPARE(QMetaType::type("QValue"), QMetaType::type("Json::Value"));
}

void TestSettings::productIdentity_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("deviceCode");
    QTest::addColumn<bool>("customSourceSet");
    // CustomSource is set only when the source or the device code is empty.
    QTest::newRow("both known") << "store" << "D-1" << false;
    QTest::newRow("no source") << "" << "D-1" << true;
    QTest::newRow("no device code") << "store" << "" << true;
    QTest::newRow("neither") << "" << "" << true;
}

void TestSettings::productIdentity()
{
    QFETCH(QString, source);
    QFETCH(QString, deviceCode);
    QFETCH(bool, customSourceSet);
    QUser* user = QUser::Instance();
    user->setData(QStringLiteral("source"), source);
    user->setData(QStringLiteral("deviceCode"), deviceCode);
    // Cleared so a value left by the previous row cannot satisfy the check.
    user->setData(QStringLiteral("CustomSource"), QString());

    initProductIdentity();

    const QDtaProduct product = user->getProduct();
    // The product's type, id, name and version come out fixed or from the identity that
    // InitManager reports.
    QCOMPARE(product.getType(), 32);
    QCOMPARE(product.getId(), QStringLiteral("tevrano_win"));
    QCOMPARE(product.getName(), QStringLiteral("ZentaroTevrano"));
    QCOMPARE(product.getVersion(), QStringLiteral("1.0.3.7"));
    const QString machineId = QString::fromUtf8(QSysInfo::machineUniqueId());
    // When set, CustomSource holds the machine's unique id from QSysInfo.
    QCOMPARE(user->getData(QStringLiteral("CustomSource")), customSourceSet ? machineId : QString());
}

namespace {
// Hands what it holds to deleteLater() as it goes, as a site scanner does with its hidden view.
class Holder : public QObject
{
public:
    explicit Holder(QObject* held)
        : held(held)
    {
    }
    // Destroying a Holder only posts the deletion of held, so each link in a chain dies one
    // event-processing pass after the one before it.
    ~Holder() override { held->deleteLater(); }

private:
    // Not a QObject child of the Holder, so only the destructor hands it on.
    QObject* held;
};
} // namespace

void TestSettings::releasePagesDeletesWhatDeletionsHandOn()
{
    // Outside any event loop, as after the program's loop has ended: each deletion posts the next one.
    QPointer<QObject> last = new QObject;
    // QPointer becomes null when its object is deleted, which lets the checks below see each
    // deletion.
    QPointer<QObject> middle = new Holder(last);
    QPointer<QObject> first = new Holder(middle);
    // Only first is queued here; middle and last are queued by destructors while releasePages
    // runs.
    first->deleteLater();

    // The test expects releasePages to keep handling deferred deletions until the chain is gone,
    // since one pass would delete first and leave the others queued.
    releasePages();

    QVERIFY(!first);
    QVERIFY(!middle);
    QVERIFY(!last);
}

QTEST_MAIN(TestSettings)
#include "tst_appcore_settings.moc"
