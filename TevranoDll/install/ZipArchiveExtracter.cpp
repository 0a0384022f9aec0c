/*
 * Runs a ZipExtractor as a task, with both paths turned to backslash form, and overwrites existing
 * files. The extractor's total and progress callbacks become signalProgress. The outcome is
 * signalSuccess, or signalFail carrying the ArchiveException's text. When a stop is requested,
 * either callback returns false, the extractor throws, and the task ends in signalFail.
 */
#include "install/ZipArchiveExtracter.h"

#include "install/ArchiveException.h"
#include "install/ZipExtractor.h"

#include <QDebug>

namespace {
QString backslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}
} // namespace

ZipArchiveExtracter::ZipArchiveExtracter(QString archivePath, QString outputDir, QObject* parent)
    : QBaseTask(parent)
    , archivePath(backslashes(std::move(archivePath)))
    , outputDir(backslashes(std::move(outputDir)))
{
}

void ZipArchiveExtracter::run()
{
    try {
        ZipExtractor extractor;
        extractor.setTotalCallback([this](quint64 total) {
            onTotal(total);
            return !isStopRequested();
        });
        extractor.setProgressCallback([this](quint64 done) { return onProgress(done) && !isStopRequested(); });
        extractor.setOverwrite(true);
        extractor.extract(archivePath, outputDir);
        emit signalSuccess();
    } catch (const ArchiveException& error) {
        const QString message = QString::fromLocal8Bit(error.what());
        qDebug() << "extract fail:" << message;
        emit signalFail(message);
    }
}

void ZipArchiveExtracter::onTotal(qulonglong total)
{
    // Kept for every later signalProgress, which pairs each done count with this total.
    totalSize = total;
}

bool ZipArchiveExtracter::onProgress(qulonglong done)
{
    emit signalProgress(qlonglong(done), qlonglong(totalSize));
    return true;
}
