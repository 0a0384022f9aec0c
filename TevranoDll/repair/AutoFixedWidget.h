#pragma once

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

#include "printer/PrinterInfo.h"
#include "repair/FixedItemInfo.h"

namespace Ui {
class AutoFixedWidget;
}

class FixedListItemWidget;
class MainWidget;
class QMovie;
class QShowEvent;
class QTimer;

// The repair page: scans the printing system (spooler, the two firewall rule groups, each printer's sharing,
// queue and port, the default printer), lists one row per check with the failed ones first, offers the
// fix-problem dialog and fixes every failed row on request. A scan and a fix run are paced by one timer
// whose progress bar must pass 90 before the result shows. After a fix run the checks are made again on a
// fresh printer list: a row passes only when its check does.
class AutoFixedWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AutoFixedWidget(QWidget* parent = nullptr);
    ~AutoFixedWidget() override;

    // Empties the list, adds one row per check, sorts the rows and returns the number of failed ones.
    int buildCheckList();
    void addCheckItem(const FixedItemInfo& info);
    // Sets the failed rows waiting and applies their fixes; the run's result follows once the background
    // fixes have reported and a printer refresh has been read.
    void runFixes();

    // Pacing of both bars: the tick (200 ms) and the bar's advance per tick (2 to 5 at random).
    void setPacing(int tickMs, std::function<int()> advance);
    // How long a scan or a fix run waits for its printer refresh and the background fixes.
    void setWaitLimit(int ms);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Phase { Idle, Detecting, Fixing };

    void initConnections();
    void initOthers();

    void startDetect();
    void cancelDetect();
    void onTimeOut();
    void onDetectFinished();
    void onDetectTimedOut();
    void showProblemDialog(int count);
    void startFix();
    void onFixFinished();
    void cancelFix();
    void backToStart();
    void onSolution();

    void onUpdateFinished();
    void onBackgroundFix(int type, const QString& printerName);
    void applyFix(const FixedItemInfo& info);
    void requestRefresh();
    // Judges every row that failed at the scan again and counts what passes now and what still fails.
    void recheckFailedRows();
    // The rows in list order, through the list's own items.
    QList<FixedListItemWidget*> rowWidgets() const;
    void setStep(int step);

    static FixedItemInfo makeInfo(int type, const QString& printerName, bool ok);
    static bool systemCheckPasses(int type);
    static bool printerCheckPasses(int type, const PrinterInfo& printer);
    static bool checkPasses(const FixedItemInfo& info, const QVector<PrinterInfo>& printers);

    bool fixFinished = false;
    bool detectFinished = false;
    // The form lives as long as the page; kept out of this header so users need not see the generated code.
    std::unique_ptr<Ui::AutoFixedWidget> ui;
    // The window dimmed around the problem dialog; null when the page was built without one.
    MainWidget* mainWidget = nullptr;
    std::shared_ptr<QTimer> timer;
    std::shared_ptr<QMovie> scanMovie;

    Phase phase = Phase::Idle;
    // The printer refresh this scan or fix run waits for; 0 when none.
    quint64 awaitedUpdate = 0;
    bool refreshRequested = false;
    // Share and queue fixes posted and not yet reported, by check code and printer name. Kept across a
    // cancelled run, so that a later run also waits for the earlier run's tasks.
    QHash<QString, int> pendingFixes;
    int pendingCount = 0;
    int fixedCount = 0;
    int unfixedCount = 0;
    QElapsedTimer waitClock;
    int waitLimitMs;
    int tickMs;
    std::function<int()> advance;
};
