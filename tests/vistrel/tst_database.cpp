/*
 * Tests the QBaseDatabase wrapper and the QUserData table on files inside one temporary folder
 * shared by every slot. Each QBaseDatabase opens a file path under a connection name. A second
 * object that asks for a name already in use joins that connection and ignores its own path. The
 * slots check that exec, select, queryInt, update, remove and insert report failure through their
 * return values and lastError, that insert takes column names only from the table and binds the
 * values, and that QUserData orders rows by the text of their id. The second QUserData slot relies
 * on the rows the first one leaves, and cleanupTestCase drops every connection at the end.
 */
#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include "Global/QGlobal.h"
#include "User/QBaseDatabase.h"
#include "User/QUserData.h"
#include "VistrelTests.h"

class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void secondObjectJoinsNamedConnection();
    void selectAppendsAndQueryIntDefaults();
    void failuresSetLastError();
    void insertBuildsNamedStatement();
    void insertTakesNamesOnlyFromTheTable_data();
    void insertTakesNamesOnlyFromTheTable();
    void userDataStepsInTextOrder();
    void userDataUpdateAndRemove();

private:
    // Named without the program's name, which the data folder would replace.
    QTemporaryDir m_dir {QDir::tempPath() + QStringLiteral("/db-XXXXXX")};
};

// Runs after the last slot, when every database object is gone, and removes each connection name
// from Qt's global list.
void DatabaseTest::cleanupTestCase()
{
    for (const QString& name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
}

void DatabaseTest::secondObjectJoinsNamedConnection()
{
    const QString first = m_dir.path() + QStringLiteral("/join-a.db");
    // The connection name join is new at this point, so a opens join-a.db.
    QBaseDatabase a(first, QStringLiteral("join"));
    QVERIFY(a.isOpen());
    QVERIFY(a.exec(QStringLiteral("create table t(v integer)")));
    QVERIFY(a.exec(QStringLiteral("insert into t(v) values(?)"), QVariant(7)));
    QVERIFY(a.commit());
    // b asks for a different file under the same name. It reuses a's connection, so it reads a's
    // table, and its own file is never created.
    QBaseDatabase b(m_dir.path() + QStringLiteral("/join-b.db"), QStringLiteral("join"));
    QCOMPARE(b.database().databaseName(), first);
    QCOMPARE(b.queryInt(QStringLiteral("select v from t")), 7);
    QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/join-b.db")));
}

void DatabaseTest::selectAppendsAndQueryIntDefaults()
{
    QBaseDatabase db(m_dir.path() + QStringLiteral("/select.db"), QStringLiteral("select"));
    QVERIFY(db.exec(QStringLiteral("create table t(a integer, b text)")));
    QVERIFY(db.exec(QStringLiteral("insert into t(a, b) values(?, ?)"), QList<QVariant> {1, QStringLiteral("x")}));
    QVERIFY(db.exec(QStringLiteral("insert into t(a, b) values(?, ?)"), QList<QVariant> {2, QStringLiteral("y")}));

    // rows starts with one entry so the test can show that select appends rather than replacing.
    QList<QVariantMap> rows {QVariantMap {{QStringLiteral("old"), 0}}};
    QVERIFY(db.select(QStringLiteral("select a, b from t where a>=? order by a"), QVariant(1), rows));
    // The old entry plus the two selected rows makes three.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].value(QStringLiteral("old")).toInt(), 0);
    QCOMPARE(rows[1].value(QStringLiteral("b")).toString(), QStringLiteral("x"));
    QCOMPARE(rows[2].value(QStringLiteral("a")).toInt(), 2);

    // When no row matches, queryInt returns its default of 0.
    QCOMPARE(db.queryInt(QStringLiteral("select a from t where a=?"), QVariant(99)), 0);
    QCOMPARE(db.queryInt(QStringLiteral("select count(*) from t")), 2);
    // update and remove return true when their statement runs, whether or not it touches any row.
    QVERIFY(db.update(QStringLiteral("update t set b=? where a=?"), {QStringLiteral("z"), 2}, true));
    QVERIFY(db.remove(QStringLiteral("delete from t where a=?"), {42}, true)); // no such row: still executed
}

void DatabaseTest::failuresSetLastError()
{
    QBaseDatabase db(m_dir.path() + QStringLiteral("/fail.db"), QStringLiteral("fail"));
    QCOMPARE(db.lastError().type(), QSqlError::NoError);
    // lastError starts as NoError on a fresh connection; a failing statement returns false and
    // sets it.
    QVERIFY(!db.exec(QStringLiteral("select * from missing")));
    QVERIFY(db.lastError().type() != QSqlError::NoError);

    QList<QVariantMap> rows {QVariantMap {{QStringLiteral("keep"), 1}}};
    // A failed select leaves rows untouched, so its single entry stays.
    QVERIFY(!db.select(QStringLiteral("select * from nothing_here"), rows));
    QCOMPARE(rows.size(), 1);
    // queryInt hides the failure behind its default of 0. update and remove fail on the missing
    // table even with no values to bind.
    QCOMPARE(db.queryInt(QStringLiteral("select * from nothing_here")), 0);
    QVERIFY(!db.update(QStringLiteral("update nothing_here set a=1"), {}, true));
    QVERIFY(!db.remove(QStringLiteral("delete from nothing_here"), {}, true));
    QVERIFY(db.lastError().isValid());

    // The folder does not exist, so the file cannot be opened. The object still exists, but it
    // reports the error and refuses statements.
    QBaseDatabase closed(m_dir.path() + QStringLiteral("/no/such/folder/x.db"), QStringLiteral("closed"));
    QVERIFY(!closed.isOpen());
    QVERIFY(closed.lastError().isValid());
    QVERIFY(!closed.exec(QStringLiteral("select 1")));
}

void DatabaseTest::insertBuildsNamedStatement()
{
    QBaseDatabase db(m_dir.path() + QStringLiteral("/insert.db"), QStringLiteral("insert"));
    QVERIFY(db.exec(QStringLiteral("create table w(a text, b integer)")));
    // A QVariantMap orders its keys as a then b, whatever order they are written in. The non-Latin
    // value checks that such text is stored unchanged.
    QVERIFY(db.insert(QVariantMap {{QStringLiteral("b"), 3}, {QStringLiteral("a"), QStringLiteral("名")}},
        QStringLiteral("w"), true));
    QList<QVariantMap> rows;
    QVERIFY(db.select(QStringLiteral("select * from w"), rows));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(QStringLiteral("a")).toString(), QStringLiteral("名"));
    QCOMPARE(rows[0].value(QStringLiteral("b")).toInt(), 3);

    const QSqlError before = db.lastError();
    // An empty map gives insert nothing to insert, so it returns false.
    QVERIFY(!db.insert(QVariantMap(), QStringLiteral("w"), true));
    QCOMPARE(db.lastError().text(), before.text()); // insert leaves the last error alone
}

void DatabaseTest::insertTakesNamesOnlyFromTheTable_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    // Two rows hide a statement in the key or in the table name, and two use names that do not
    // exist. Each must fail, leaving the table empty and both of its columns in place.
    QTest::newRow("statement in a key") << QStringLiteral("w") << QStringLiteral("a) values(1); drop table w; --");
    QTest::newRow("unknown column") << QStringLiteral("w") << QStringLiteral("c");
    QTest::newRow("statement in the table")
        << QStringLiteral("w(a) values(1); drop table w; --") << QStringLiteral("a");
    QTest::newRow("unknown table") << QStringLiteral("nothing") << QStringLiteral("a");
}

void DatabaseTest::insertTakesNamesOnlyFromTheTable()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QBaseDatabase db(m_dir.path() + QStringLiteral("/names.db"), QStringLiteral("names"));
    // All rows share names.db, so the table is created once and emptied before each row.
    QVERIFY(db.exec(QStringLiteral("create table if not exists w(a text, b integer)")));
    QVERIFY(db.exec(QStringLiteral("delete from w")));
    QVERIFY(!db.insert(QVariantMap {{key, 1}}, table, true));
    QCOMPARE(db.queryInt(QStringLiteral("select count(*) from w")), 0);
    // The columns are still a and b, so nothing in the key or table text ran as a statement.
    QCOMPARE(db.columns(QStringLiteral("w")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // A value is only ever a value, whatever it holds.
    const QString text = QStringLiteral("x'); drop table w; --");
    QVERIFY(db.insert(QVariantMap {{QStringLiteral("a"), text}}, QStringLiteral("w"), true));
    QList<QVariantMap> rows;
    QVERIFY(db.select(QStringLiteral("select a from w"), rows));
    // value(0) gives an empty map when no row comes back, so a missing row fails the comparison
    // instead of reading past the end.
    QCOMPARE(rows.value(0).value(QStringLiteral("a")).toString(), text);
}

void DatabaseTest::userDataStepsInTextOrder()
{
    // XDG_DATA_HOME is set only around QGlobal::init, then put back as it was before, or unset if
    // it was empty.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    QGlobal::init(QStringLiteral("dbprod"));
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);

    // Making a QUserData creates user.db in the data folder.
    QUserData data;
    QVERIFY(QFileInfo::exists(QGlobal::appDataPath() + QStringLiteral("/user.db")));
    // Ids compare as text, so "10" < "2" < "9".
    for (const char* id : {"9", "10", "2"})
        data.insert({{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("name"), QStringLiteral("n")}});

    // So first is 10 and last is 9, next of 10 and previous of 9 are both 2, and stepping past
    // either end gives an empty list.
    QCOMPARE(data.first().value(0).value(QStringLiteral("id")).toString(), QStringLiteral("10"));
    QCOMPARE(data.last().value(0).value(QStringLiteral("id")).toString(), QStringLiteral("9"));
    QCOMPARE(data.next(QStringLiteral("10")).value(0).value(QStringLiteral("id")).toString(), QStringLiteral("2"));
    QCOMPARE(data.previous(QStringLiteral("9")).value(0).value(QStringLiteral("id")).toString(), QStringLiteral("2"));
    QVERIFY(data.next(QStringLiteral("9")).isEmpty());
    QVERIFY(data.previous(QStringLiteral("10")).isEmpty());
    // The row that is found also has a wid column, which the table holds besides the inserted id
    // and name.
    QVERIFY(data.find(QStringLiteral("2")).value(0).contains(QStringLiteral("wid")));
}

void DatabaseTest::userDataUpdateAndRemove()
{
    QUserData data; // joins the connection of the previous test
    // Relies on the rows the previous slot inserted, since QTest runs slots in the order they are
    // declared.
    QVERIFY(data.exists(QStringLiteral("9")));
    data.insert({{QStringLiteral("id"), QStringLiteral("9")}});
    QVERIFY(data.exists(QStringLiteral("9"))); // two rows: still true

    data.update(QStringLiteral("2"), {{QStringLiteral("name"), QStringLiteral("new")}, {QStringLiteral("type"), 4}});
    const QVariantMap row = data.find(QStringLiteral("2")).value(0);
    QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("new"));
    QCOMPARE(row.value(QStringLiteral("type")).toInt(), 4);
    data.update(QStringLiteral("2"), QVariantMap()); // runs nothing
    QCOMPARE(data.find(QStringLiteral("2")).value(0).value(QStringLiteral("name")).toString(), QStringLiteral("new"));
    // A key that is not a column of the table changes nothing, not even the columns that are.
    data.update(QStringLiteral("2"),
        {{QStringLiteral("name"), QStringLiteral("other")}, {QStringLiteral("type=5, id"), QStringLiteral("x")}});
    const QVariantMap unchanged = data.find(QStringLiteral("2")).value(0);
    QCOMPARE(unchanged.value(QStringLiteral("name")).toString(), QStringLiteral("new"));
    QCOMPARE(unchanged.value(QStringLiteral("type")).toInt(), 4);

    // Removing an id that has no rows still counts as success.
    QVERIFY(data.remove(QStringLiteral("nobody")));
    // Both rows with id 9 go, as the exists check below shows.
    QVERIFY(data.remove(QStringLiteral("9")));
    QVERIFY(!data.exists(QStringLiteral("9")));
    // removeAll empties the table, so first has nothing to return.
    QVERIFY(data.removeAll());
    QVERIFY(data.first().isEmpty());
}

QObject* createDatabaseTest()
{
    // Returns a new test object, which the caller owns.
    return new DatabaseTest;
}

#include "tst_database.moc"
