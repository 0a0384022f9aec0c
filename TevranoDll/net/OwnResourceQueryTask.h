#pragma once

#include "net/DownloadInfo.h"
#include "tasks/QBaseTask.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Asks the driver service for the drivers of one printer model and turns the answer into DownloadInfo rows.
// Ends with signalFinished (20 rows), signalContinueSearch (1 to 19 rows) or signalFailed (8 unusable reply or
// nothing found, 9 transfer failed).
class OwnResourceQueryTask : public QBaseTask
{
    Q_OBJECT
public:
    explicit OwnResourceQueryTask(const QString& name, QObject* parent = nullptr);

    void run() override;
    void parseReply(const QByteArray& body);

signals:
    void signalInfo(DownloadInfo info);
    void signalContinueSearch();

private:
    QList<DownloadInfo> m_infos;
    QString m_name;
    QByteArray m_reply;
};
