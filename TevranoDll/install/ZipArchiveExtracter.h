#pragma once

#include "tasks/QBaseTask.h"

#include <QString>

// Unpacks a zip archive into a folder on a ThreadPool worker, reporting the total size and the
// bytes done (a few times a second); existing files are overwritten. A stop request ends the
// extraction as a failure. Reports through its own signals only.
class ZipArchiveExtracter : public QBaseTask
{
    Q_OBJECT

public:
    ZipArchiveExtracter(QString archivePath, QString outputDir, QObject* parent = nullptr);

    void run() override;

    void onTotal(qulonglong total);
    // Always true: the extraction goes on.
    bool onProgress(qulonglong done);

signals:
    void signalSuccess();
    void signalFail(QString errMsg);
    void signalProgress(qlonglong progress, qlonglong totalSize);

private:
    QString archivePath;
    QString outputDir;
    qulonglong totalSize = 0;
};
