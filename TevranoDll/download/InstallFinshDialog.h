#pragma once

#include "dialog/WindowDrag.h"
#include "tasks/FailFlags.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

class QCloseEvent;
class QEvent;
class QLabel;
class QPushButton;
class LoadingWidget;

namespace Ui {
class InstallFinshDialog;
}

// The window that follows a finished driver installation: six rows, decided one after another, check the
// attached printer, the spooler's process, the printer's waiting jobs, network discovery, the printer's
// driver and its device error code; a failed row that can be repaired offers a "修复" button, and a repair
// counts only once the row's check passes again. Every close request emits windowClosed.
class InstallFinshDialog : public QDialog
{
    Q_OBJECT

public:
    // (service name, process image name) of the services whose process row 2 looks for.
    using WatchedService = QPair<QString, QString>;
    static const QList<WatchedService> watchedServices;

    // The firewall rule group of network discovery.
    static const QString NetworkDiscoveryGroup;

    explicit InstallFinshDialog(QWidget* parent = nullptr);
    ~InstallFinshDialog() override;

    // "wait", "right" or "error" of row 1 to 6.
    QString rowState(int row) const;

signals:
    void windowClosed();

public slots:
    void onPrinterScanSuccess(QString name);
    void onPrinterScanFail(FailFlags flag);
    void onProcessCommand(QStringList lines);
    void onPrinterJobs(int jobs, QString name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void initUi();
    void startPrinterQuery();
    void startProcessQuery();
    void startDriverQuery();
    void checkNetworkDiscovery();
    void completeRuntimeStep();
    void completeErrorCodeStep();
    void resetSteps();
    QPushButton* addRepairButton(QWidget* label, const QString& text);

    void setRow(int row, const QString& state);
    // The row's repair button, made on its first failure and shown again on a later one.
    void offerRepair(int row);
    void repair(int row);
    void onDriverState(bool found, bool driverInstalled, bool noErrorCode);
    void applyDriverRow(int row);
    void scheduleStep(void (InstallFinshDialog::*step)());

    Ui::InstallFinshDialog* ui = nullptr;
    WindowDrag drag;

    QString printerName;
    QString jobsPrinter;
    bool jobsUnreadable = false;
    QStringList missingServices;
    QPointer<QPushButton> repairButtons[7];
    // Result of the driver query, once it has come: found, driver installed, no error code.
    bool driverStateKnown = false;
    bool driverFound = false;
    bool driverInstalled = false;
    bool deviceWithoutError = false;
    // Rows 5 and 6 whose turn has come while the driver query still ran.
    bool runtimeDue = false;
    bool errorCodeDue = false;
};
