/*
 * Keeps wall_paper records in user.db under the application data folder. All access goes through
 * one QBaseDatabase that the constructor creates on the default connection name, and it is usually
 * reached through a singleton built on first use. insert, update and remove pass commit as true,
 * so each change is committed at once. Reads return lists of column-to-value maps, which are empty
 * when nothing matches or the query fails.
 */
#include "User/QUserData.h"

#include <memory>

#include "Global/QGlobal.h"
#include "User/QBaseDatabase.h"

namespace {
const QString kTable = QStringLiteral("wall_paper");
const QString kConnection = QStringLiteral("qt_sql_default_connection");
} // namespace

QUserData::QUserData(QObject* parent)
    : QObject(parent)
    , m_database(new QBaseDatabase(QGlobal::appDataPath() + QStringLiteral("/user.db"), kConnection))
{
    m_database->exec(QStringLiteral("create table if not exists wall_paper\n"
                                    "(wid integer not null primary key, id TEXT, name varchar(255), type integer, "
                                    "isLove bool, class integer)"));
}

QUserData::~QUserData()
{
    delete m_database;
}

QUserData* QUserData::instance()
{
    // Built on the first call and destroyed at program exit, which deletes the database wrapper
    // and commits its open transaction.
    static std::unique_ptr<QUserData> data(new QUserData);
    return data.get();
}

void QUserData::insert(const QVariantMap& row)
{
    m_database->insert(row, kTable, true);
}

void QUserData::update(const QString& id, const QVariantMap& row)
{
    // Column names come only from the table itself; a key that is not one of its columns changes nothing.
    if (row.isEmpty() || !m_database->isColumnList(kTable, row.keys()))
        return;
    QString set;
    QList<QVariant> values;
    // Map iteration is in key order, and each value is appended in that order with id last for the
    // where clause; for example {name:"a", type:2} gives "name=?, type=?" bound to "a", 2, then
    // id.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (!set.isEmpty())
            set += QStringLiteral(", ");
        set += QStringLiteral("%1=?").arg(m_database->quotedName(it.key()));
        values << it.value();
    }
    values << id;
    // Any failure is kept only in the wrapper's lastError; this method reports nothing.
    m_database->update(QStringLiteral("update wall_paper set %1 where id=?").arg(set), values, true);
}

bool QUserData::exists(const QString& id)
{
    return m_database->queryInt(QStringLiteral("select count(*) from wall_paper where id=?"), QVariant(id)) > 0;
}

QList<QVariantMap> QUserData::rows(const QString& sql, const QList<QVariant>& values)
{
    QList<QVariantMap> result;
    m_database->select(sql, values, result);
    return result;
}

QList<QVariantMap> QUserData::find(const QString& id)
{
    return rows(QStringLiteral("select * from wall_paper where id=?"), {id});
}

// id is a TEXT column, so the ordering is textual: "10" sorts before "9".
QList<QVariantMap> QUserData::first()
{
    return rows(QStringLiteral("select * from wall_paper order by id asc limit 1"), {});
}

QList<QVariantMap> QUserData::last()
{
    return rows(QStringLiteral("select * from wall_paper order by id desc limit 1"), {});
}

// next and previous walk the same text order, so the neighbour of "9" going down is "10" when both
// exist.
QList<QVariantMap> QUserData::next(const QString& id)
{
    return rows(QStringLiteral("select * from wall_paper where id>? order by id asc limit 1"), {id});
}

QList<QVariantMap> QUserData::previous(const QString& id)
{
    return rows(QStringLiteral("select * from wall_paper where id<? order by id desc limit 1"), {id});
}

bool QUserData::remove(const QString& id)
{
    return m_database->remove(QStringLiteral("DELETE FROM wall_paper WHERE id = ?"), {id}, true);
}

bool QUserData::removeAll()
{
    return m_database->remove(QStringLiteral("DELETE FROM wall_paper"), {}, true);
}
