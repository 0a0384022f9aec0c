#pragma once

#include "net/DownloadInfo.h"
#include "tasks/FailFlags.h"

#include <QString>
#include <QWidget>

#include <memory>

class DownloadDialog;
class DrvskyScanner;
class DyjqdScanner;
class QCloseEvent;
class QMovie;
class QShowEvent;
class QTimer;

namespace Ui {
class AutoInstallWidget;
}

// The automatic install page: one scan names the attached printer, asks the driver service for its drivers
// (and the two driver sites when the service gives fewer than 20), lists them as rows and hands the chosen
// one to the download dialog. A step strip along the bottom follows scan, result, download and install.
class AutoInstallWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AutoInstallWidget(QWidget* parent = nullptr);
    ~AutoInstallWidget() override;

    void reset();
    void startWebScanners(QString keyword);
    void startPrinterInfoQuery();

signals:
    void signalToManualMode();
    void signalToFixedMode();

public slots:
    void onStartScan();
    void onPrinterNameRecved(QString printerName);
    void onTaskFailed(FailFlags flag);
    void onInfoGet(DownloadInfo info);
    void onAllLoad();
    void onStop();
    void onNoResult();
    void onDownload(DownloadInfo info);
    void onTimeOut();
    void linkActivated(QString link);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Whether a report of scan number scan still concerns the page.
    bool isCurrentScan(quint64 scan) const { return scan == scanNumber; }
    void showStep(int step);

    Ui::AutoInstallWidget* ui;
    std::shared_ptr<DyjqdScanner> dyjqdScanner;
    std::shared_ptr<DrvskyScanner> drvskyScanner;
    std::shared_ptr<DownloadDialog> downloadDialog;
    std::shared_ptr<QTimer> progressTimer;
    std::shared_ptr<QMovie> scanMovie;
    int tick = 0;
    bool scanning = false;
    // No-result reports of the site scanners in the current scan.
    int noResultCount = 0;
    QString printerName;
    // Number of the current scan; every reset starts a new one, so reports of earlier scans are dropped.
    quint64 scanNumber = 0;
    // The step the strip marks.
    int shownStep = 0;
};
