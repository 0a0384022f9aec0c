#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The user's installation source and id, read once from the registry.
class QUser : public QObject
{
public:
    // Reads the registry; the program uses the one instance().
    QUser();
    ~QUser() override;

    static QUser* instance();

    QString source() const { return m_source; }
    QString guid() const { return m_guid; }
    QString productKey() const { return m_productKey; }

    // The bytes summed as signed 8-bit numbers, remainder by 100 with the sum's sign.
    static int byteSum(const QByteArray& bytes);
    // An INI settings object that nothing reads.
    static void setIniFile(const QString& path);

private:
    void load();

    QString m_source;
    QString m_guid;
    QString m_productKey;
};
