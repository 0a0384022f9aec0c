#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QSqlQuery;

// One named SQLite connection with a single reusable statement; statements run one at a time.
class QBaseDatabase : public QObject
{
    Q_OBJECT

public:
    QBaseDatabase(const QString& path, const QString& connectionName, QObject* parent = nullptr);
    ~QBaseDatabase() override;

    bool exec(const QString& sql);
    bool exec(const QString& sql, const QVariant& value);
    bool exec(const QString& sql, const QList<QVariant>& values);
    // Appends the rows to the list, which is not cleared first.
    bool select(const QString& sql, QList<QVariantMap>& rows);
    bool select(const QString& sql, const QVariant& value, QList<QVariantMap>& rows);
    bool select(const QString& sql, const QList<QVariant>& values, QList<QVariantMap>& rows);
    // The first column of the first row; 0 when there is none or the statement failed.
    int queryInt(const QString& sql);
    int queryInt(const QString& sql, const QVariant& value);
    int queryInt(const QString& sql, const QList<QVariant>& values);
    bool update(const QString& sql, const QList<QVariant>& values, bool commit);
    bool remove(const QString& sql, const QList<QVariant>& values, bool commit);
    // Inserts one row; false without a statement when the table or one of the keys is not in the database.
    bool insert(const QVariantMap& row, const QString& table, bool commit);
    // The table's own column names; empty when there is no such table.
    QStringList columns(const QString& table) const;
    // True when the table exists and every name is one of its columns.
    bool isColumnList(const QString& table, const QStringList& names) const;
    // A column name as the statement text carries it.
    QString quotedName(const QString& name) const;

    bool transaction();
    bool commit();
    bool endTransaction();
    void close();
    bool isOpen() const;
    QSqlDatabase& database() { return m_database; }
    QSqlError& lastError() { return m_lastError; }

private:
    // Prepares, binds and executes on the shared statement; the caller holds the lock.
    bool run(const QString& sql, const QList<QVariant>& values);

    QSqlDatabase m_database;
    QSqlError m_lastError;
    QMutex m_lock;
    QSqlQuery* m_query = nullptr;
};
