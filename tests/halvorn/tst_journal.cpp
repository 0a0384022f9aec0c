/*
 * Checks that the library's link and user calls leave entries in the WinSim journal kept in the
 * machine file that main names. init clears the journal before each test so counts start at zero;
 * entries are read either all together or filtered by kind. QUser is a singleton, so data set in
 * one test persists into later ones, which is why userValuesComeFromItsData clears what it set.
 */
#include "QCommonMethod.h"
#include "QUser.h"
#include "QUserHelp.h"

#include <QtTest>

#include "Journal.h"

// Calls that would reach the maker's service are recorded in the simulated machine's journal instead.
class JournalTest : public QObject
{
    Q_OBJECT
private slots:
    // clear reports failure through its return value, which fails the test before it runs.
    void init() { QVERIFY(WinSim::Journal::clear()); }

    void openUrlRecordsTheMakersPages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("home") << "home" << true;
        QTest::newRow("tutorial") << "tutorial" << true;
        QTest::newRow("chatwithus") << "chatwithus" << true;
        // A key outside the known set leaves no entry.
        QTest::newRow("unknown key") << "evil" << false;
    }
    void openUrlRecordsTheMakersPages()
    {
        QFETCH(QString, key);
        QFETCH(bool, recorded);
        // With an empty param, the entry records the key and an empty param.
        QCommonMethod::openUrl(key, QString());
        const auto entries = WinSim::Journal::entries(QStringLiteral("halvorn.openUrl"));
        QCOMPARE(entries.size(), recorded ? 1 : 0);
        if (recorded) {
            QCOMPARE(entries[0].value(QStringLiteral("key")).toString(), key);
            QCOMPARE(entries[0].value(QStringLiteral("param")).toString(), QString());
        }
    }

    void onlineAnnouncesTheProduct()
    {
        QUser* user = QUser::Instance();
        // Instance returns the same object on every call.
        QCOMPARE(QUser::Instance(), user);
        // The first argument comes back as the entry's type, the second as its id and the last as
        // its version.
        user->setProduct(QDtaProduct(32, QStringLiteral("tevrano_win"), QStringLiteral("ZentaroTevrano"),
                                     QStringLiteral("1.0.0.1")));
        QCOMPARE(user->getProduct().getId(), QStringLiteral("tevrano_win"));
        user->online();
        const auto entries = WinSim::Journal::entries(QStringLiteral("halvorn.online"));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].value(QStringLiteral("id")).toString(), QStringLiteral("tevrano_win"));
        QCOMPARE(entries[0].value(QStringLiteral("type")).toInt(), 32);
        QCOMPARE(entries[0].value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0.1"));
    }

    void userValuesComeFromItsData()
    {
        QUser* user = QUser::Instance();
        // Depends on no earlier test having set login.
        QVERIFY(!user->isLogin());
        user->setData(QStringLiteral("source"), QStringLiteral("site"));
        user->setData(QStringLiteral("deviceCode"), QStringLiteral("D-1"));
        user->setData(QStringLiteral("CustomSource"), QStringLiteral("machine-id"));
        QCOMPARE(user->getSource(), QStringLiteral("site"));
        QCOMPARE(user->getDeviceCode(), QStringLiteral("D-1"));
        QCOMPARE(user->getData(QStringLiteral("CustomSource")), QStringLiteral("machine-id"));
        // "1" makes isLogin true; setting it to an empty string turns it off again.
        user->setData(QStringLiteral("login"), QStringLiteral("1"));
        QVERIFY(user->isLogin());
        // These resets keep the singleton's state from leaking into later tests.
        user->setData(QStringLiteral("login"), QString());
        user->setData(QStringLiteral("source"), QString());
        user->setData(QStringLiteral("deviceCode"), QString());
    }

    void userHelpRecordsLoginAndUpdateCheck()
    {
        // A value member of a window: its Qt parent is the second argument, never the widget.
        QUserHelp help(nullptr, nullptr);
        // Constructed with null arguments it has no Qt parent.
        QVERIFY(!help.parent());
        help.preLogin();
        help.checkUpdate(false);
        // With a null argument this login call returns false, yet it still leaves an entry, as the
        // kinds list below shows.
        QVERIFY(!help.loginByWechat(nullptr));
        help.login();
        help.showUserWidget(QPoint(10, 20));
        QStringList kinds;
        for (const QJsonObject& entry : WinSim::Journal::entries())
            kinds << entry.value(QStringLiteral("kind")).toString();
        // Entries come back in call order, and nothing else was recorded since init cleared the
        // journal.
        QCOMPARE(kinds, (QStringList { "halvorn.preLogin", "halvorn.checkUpdate", "halvorn.loginByWechat",
                                       "halvorn.login", "halvorn.showUserWidget" }));
        // checkUpdate(false) is stored with manual set to false.
        QCOMPARE(WinSim::Journal::entries(QStringLiteral("halvorn.checkUpdate"))[0].value("manual").toBool(), false);
    }
};

QObject* createJournalTest()
{
    return new JournalTest;
}

#include "tst_journal.moc"
