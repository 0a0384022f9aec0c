/*
 * Wraps one named Qt SQL connection on the SQLite driver and a single QSqlQuery reused for every
 * statement, with a mutex so the statement methods run one at a time. The constructor reuses an
 * existing connection of that name, or creates and opens one. It then begins a transaction that
 * lasts until a commit or the destructor's commit. exec, select, queryInt, update and remove all
 * go through run under the lock and keep the query's error in m_lastError on failure. insert
 * builds its statement only from names checked against the table's own columns.
 */
#include "User/QBaseDatabase.h"

#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "Log/Logger.h"

namespace {
constexpr int kErrorLevel = 1;
const QString kDriver = QStringLiteral("QSQLITE");

// The caller passes its own __LINE__, so the log entry points at the failing call rather than at
// this helper.
void logError(const QSqlError& error, int line)
{
    // The error text is the message itself, never a format.
    Zorvik::logger::write(kErrorLevel, __FILE__, line, L"%s", error.text().toStdWString().c_str());
}
} // namespace

QBaseDatabase::QBaseDatabase(const QString& path, const QString& connectionName, QObject* parent)
    : QObject(parent)
{
    if (QSqlDatabase::contains(connectionName)) {
        // Passing false asks Qt for the connection without opening it; the check below opens it
        // only when it is closed.
        m_database = QSqlDatabase::database(connectionName, false);
        if (!m_database.isOpen())
            m_database.open();
    } else {
        m_database = QSqlDatabase::addDatabase(kDriver, connectionName);
        m_database.setDatabaseName(path);
        if (!m_database.open()) {
            m_lastError = m_database.lastError();
            logError(m_lastError, __LINE__);
        }
    }
    // Statements run inside this transaction until the first commit; after that, none of this
    // class's calls start another unless transaction() is called.
    m_database.transaction();
    m_query = new QSqlQuery(m_database);
}

QBaseDatabase::~QBaseDatabase()
{
    // Whatever the open transaction still holds is committed before the statement is freed and the
    // connection closed.
    m_database.commit();
    delete m_query;
    m_database.close();
}

bool QBaseDatabase::run(const QString& sql, const QList<QVariant>& values)
{
    // Values bind to the ? placeholders by position in list order; for example "where id=?" with
    // {"a"} binds "a" to the only placeholder.
    m_query->prepare(sql);
    for (const QVariant& value : values)
        m_query->addBindValue(value, QSql::In);
    return m_query->exec();
}

bool QBaseDatabase::exec(const QString& sql)
{
    return exec(sql, QList<QVariant>());
}
bool QBaseDatabase::exec(const QString& sql, const QVariant& value)
{
    return exec(sql, QList<QVariant> {value});
}

bool QBaseDatabase::exec(const QString& sql, const QList<QVariant>& values)
{
    QMutexLocker locker(&m_lock);
    // Unlike select, queryInt and remove, a failure here is recorded in m_lastError but not
    // logged.
    if (run(sql, values))
        return true;
    m_lastError = m_query->lastError();
    return false;
}

bool QBaseDatabase::select(const QString& sql, QList<QVariantMap>& rows)
{
    return select(sql, QList<QVariant>(), rows);
}

bool QBaseDatabase::select(const QString& sql, const QVariant& value, QList<QVariantMap>& rows)
{
    return select(sql, QList<QVariant> {value}, rows);
}

bool QBaseDatabase::select(const QString& sql, const QList<QVariant>& values, QList<QVariantMap>& rows)
{
    QMutexLocker locker(&m_lock);
    if (!run(sql, values)) {
        m_lastError = m_query->lastError();
        logError(m_lastError, __LINE__);
        return false;
    }
    // Column names are read once from the result record, and each row becomes a map from name to
    // value; two result columns with the same name leave one entry per row.
    const QSqlRecord record = m_query->record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    while (m_query->next()) {
        QVariantMap row;
        for (const QString& column : columns)
            row.insert(column, m_query->value(column));
        rows.append(row);
    }
    return true;
}

int QBaseDatabase::queryInt(const QString& sql)
{
    return queryInt(sql, QList<QVariant>());
}
int QBaseDatabase::queryInt(const QString& sql, const QVariant& value)
{
    return queryInt(sql, QList<QVariant> {value});
}

int QBaseDatabase::queryInt(const QString& sql, const QList<QVariant>& values)
{
    QMutexLocker locker(&m_lock);
    if (!run(sql, values)) {
        m_lastError = m_query->lastError();
        logError(m_lastError, __LINE__);
        return 0;
    }
    // Only the first row's first column is read; a null or non-numeric value also comes out as 0
    // through toInt.
    return m_query->next() ? m_query->value(0).toInt() : 0;
}

bool QBaseDatabase::update(const QString& sql, const QList<QVariant>& values, bool commit)
{
    QMutexLocker locker(&m_lock);
    if (!run(sql, values)) {
        m_lastError = m_query->lastError();
        return false;
    }
    // With commit false the change stays in the open transaction and waits for a later commit or
    // the destructor.
    if (commit)
        m_database.commit();
    return true;
}

bool QBaseDatabase::remove(const QString& sql, const QList<QVariant>& values, bool commit)
{
    QMutexLocker locker(&m_lock);
    if (!run(sql, values)) {
        m_lastError = m_query->lastError();
        logError(m_lastError, __LINE__);
        return false;
    }
    if (commit)
        m_database.commit();
    return true;
}

QStringList QBaseDatabase::columns(const QString& table) const
{
    QStringList names;
    // An unknown table gives an empty list here, without running any query.
    if (!m_database.tables().contains(table))
        return names;
    const QSqlRecord record = m_database.record(table);
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

bool QBaseDatabase::isColumnList(const QString& table, const QStringList& names) const
{
    const QStringList known = columns(table);
    if (known.isEmpty())
        return false;
    for (const QString& name : names) {
        if (!known.contains(name))
            return false;
    }
    return true;
}

QString QBaseDatabase::quotedName(const QString& name) const
{
    return m_database.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

bool QBaseDatabase::insert(const QVariantMap& row, const QString& table, bool commit)
{
    QMutexLocker locker(&m_lock);
    // QVariantMap keys come back sorted, and both the column list and the bound values follow this
    // same list, so each placeholder lines up with its column.
    const QStringList keys = row.keys();
    // Only the values travel as bound values; table and column names come from the database itself, so a
    // key that is not one of the table's columns runs no statement at all.
    bool executed = false;
    if (isColumnList(table, keys)) {
        QStringList names;
        QStringList placeholders;
        for (const QString& key : keys) {
            names << quotedName(key);
            placeholders << QStringLiteral("?");
        }
        m_query->prepare(QStringLiteral("insert into %1(%2) values(%3)")
                             .arg(m_database.driver()->escapeIdentifier(table, QSqlDriver::TableName),
                                 names.join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))));
        for (const QString& key : keys)
            m_query->addBindValue(row.value(key), QSql::In);
        executed = m_query->exec();
    }
    // The commit happens even when the key check failed and no statement ran, or when the
    // statement failed.
    if (commit)
        m_database.commit();
    return executed;
}

bool QBaseDatabase::transaction()
{
    return m_database.transaction();
}
bool QBaseDatabase::commit()
{
    return m_database.commit();
}
// Same as commit: it ends the open transaction and starts no new one.
bool QBaseDatabase::endTransaction()
{
    return m_database.commit();
}
void QBaseDatabase::close()
{
    m_database.close();
}
bool QBaseDatabase::isOpen() const
{
    return m_database.isOpen();
}
