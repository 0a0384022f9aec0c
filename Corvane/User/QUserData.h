/*
 * Declares the wall_paper store as a QObject that owns and deletes one QBaseDatabase. It offers
 * row insert and update by id, lookup, first, last and neighbouring rows by id, and removal. A
 * private helper runs a select and returns its rows.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QBaseDatabase;

// The user's store "user.db" in the data folder, with its table wall_paper.
class QUserData : public QObject
{
    Q_OBJECT

public:
    explicit QUserData(QObject* parent = nullptr);
    ~QUserData() override;

    static QUserData* instance();

    void insert(const QVariantMap& row);
    void update(const QString& id, const QVariantMap& row);
    bool exists(const QString& id);
    QList<QVariantMap> find(const QString& id);
    QList<QVariantMap> first();
    QList<QVariantMap> last();
    QList<QVariantMap> next(const QString& id);
    QList<QVariantMap> previous(const QString& id);
    bool remove(const QString& id);
    bool removeAll();

private:
    QList<QVariantMap> rows(const QString& sql, const QList<QVariant>& values);

    QBaseDatabase* m_database;
};
