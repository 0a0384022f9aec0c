/*
 * Drives the scan-and-repair page. A scan starts a printer refresh and a timer that moves a
 * progress bar. Once the awaited refresh has reported and the bar is past 90, the result list is
 * built with one row per check. A fix run applies the fixes of the failing rows and counts the
 * share and clear tasks still outstanding in pendingFixes. When they have all reported it asks for
 * one more refresh, then checks the failing rows again against that list. phase, awaitedUpdate and
 * waitClock tie the shared timer and the manager signals to the run in progress.
 */
#include "repair/AutoFixedWidget.h"

#include <algorithm>

#include <QListWidget>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QShowEvent>
#include <QTimer>

#include "dialog/UiScale.h"
#include "log/ZorvikLogger.h"
#include "mainwindow/MainWidget.h"
#include "printer/PrinterInfoManager.h"
#include "QCommonMethod.h"
#include "QUIScale.h"
#include "repair/FixedListItemData.h"
#include "repair/FixedListItemWidget.h"
#include "repair/FixProblemDialog.h"
#include "ui_AutoFixedWidget.h"
#include "widgets/GMsgBox.h"
#include "widgets/ShowStepWidget.h"

namespace {
constexpr int kTickMs = 200;
constexpr int kFixDelayMs = 200;
// A bar must pass this before a finished scan or fix run is shown.
constexpr int kShowAbove = 90;
constexpr int kBarEnd = 100;
constexpr int kMinAdvance = 2;
// bounded excludes its upper end, so each tick adds 2 to 5.
constexpr int kAdvanceBound = 6;
// A printer refresh or a background fix that has not reported by then is given up.
constexpr int kWaitLimitMs = 60000;

const QString kWait = QStringLiteral("wait");
const QString kError = QStringLiteral("error");
const QString kRight = QStringLiteral("right");
const QString kCountMark = QStringLiteral("###");
const char* const kCountSpan = "<span style='color: #3670f7;'>%1</span>";
const char* const kTimedOutText = "读取打印机信息超时，请重新检测";
const char* const kNoOtherProblems = "暂未发现其他异常错误";
const char* const kUnfixedText = "仍有 %1 个问题未能修复";

// Texts for one check type; problem is shown on failing rows and ok on passing ones.
struct CheckTexts
{
    int type;
    const char* problem;
    const char* ok;
};

// The per-printer texts follow the printer's name and so begin with a blank.
const CheckTexts kTexts[] = {
    {SpoolerService, "打印机服务未启动", "打印机服务正常"},
    {NetworkDiscovery, "网络发现未打开", "网络发现设置正常"},
    {FileSharing, "打印机和文件共享未打开", "打印机和文件共享设置正常"},
    {PrinterShared, " 打印机未开启共享", " 打印机已开启共享"},
    {PrintQueue, " 打印机打印队列排队中", " 打印机打印队列为空"},
    {DefaultPrinter, "默认打印机未设置", "默认打印机正常"},
    {PrinterPort, " 打印机端口异常", " 打印机端口正常"},
};

// One row each per scan, whatever printers there are.
const int kSystemChecks[] = {SpoolerService, NetworkDiscovery, FileSharing};
// Three rows for every listed printer.
const int kPrinterChecks[] = {PrinterShared, PrintQueue, PrinterPort};

// Example: type 4 and printer HP give "4:HP", so the share fix and the clear fix of one printer
// are tracked apart.
QString fixKey(int type, const QString& printerName)
{
    return QString::number(type) + QLatin1Char(':') + printerName;
}

// Every ### is replaced by the count wrapped in a coloured span, which is why the labels are
// switched to rich text.
QString withCount(const QString& text, int count)
{
    QString result = text;
    return result.replace(kCountMark, QString::fromUtf8(kCountSpan).arg(count), Qt::CaseSensitive);
}
} // namespace

AutoFixedWidget::AutoFixedWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::AutoFixedWidget>())
    , waitLimitMs(kWaitLimitMs)
    , tickMs(kTickMs)
    , advance([]() { return static_cast<int>(QRandomGenerator64::global()->bounded(kMinAdvance, kAdvanceBound)); })
{
    // setupUi must come first, because initConnections reads the ui labels and buttons.
    ui->setupUi(this);
    UiScale::apply(this);
    initConnections();
    initOthers();
}

AutoFixedWidget::~AutoFixedWidget() = default;

// Takes effect the next time startDetect or startFix starts the timer; a timer already running
// keeps its interval.
void AutoFixedWidget::setPacing(int ms, std::function<int()> step)
{
    tickMs = ms;
    advance = std::move(step);
}

void AutoFixedWidget::setWaitLimit(int ms)
{
    waitLimitMs = ms;
}

void AutoFixedWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void AutoFixedWidget::initConnections()
{
    // One timer serves both scan and fix; onTimeOut tells them apart by which progress bar is
    // visible.
    timer = std::make_shared<QTimer>();
    scanMovie = std::make_shared<QMovie>(QStringLiteral(":/Images/labelScanGif.gif"));
    // Scaled to the label's size as it is at this point.
    scanMovie->setScaledSize(ui->labelScanGif->size());
    ui->labelScanGif->setMovie(scanMovie.get());
    mainWidget = qobject_cast<MainWidget*>(MainWidget::instance());

    connect(ui->btnSatrtDetect, &QPushButton::clicked, this, &AutoFixedWidget::startDetect);
    connect(ui->btnReDetect, &QPushButton::clicked, this, &AutoFixedWidget::startDetect);
    connect(ui->btnReDetect_2, &QPushButton::clicked, this, &AutoFixedWidget::startDetect);
    connect(ui->btnCancelDetect, &QPushButton::clicked, this, &AutoFixedWidget::cancelDetect);
    connect(ui->btnFixed, &QPushButton::clicked, this, &AutoFixedWidget::startFix);
    connect(ui->btnCancelFixed, &QPushButton::clicked, this, &AutoFixedWidget::cancelFix);
    connect(ui->btnToStart, &QPushButton::clicked, this, &AutoFixedWidget::backToStart);
    connect(ui->btnToStart_2, &QPushButton::clicked, this, &AutoFixedWidget::backToStart);
    connect(timer.get(), &QTimer::timeout, this, &AutoFixedWidget::onTimeOut);

    // Made once: every scan and fix run listens through the same connections.
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    connect(manager, &PrinterInfoManager::updateFinished, this, &AutoFixedWidget::onUpdateFinished);
    // The ok flag is ignored; only the recheck after the refresh decides whether the fix worked.
    connect(manager, &PrinterInfoManager::printerShared, this,
        [this](const QString& name, bool) { onBackgroundFix(PrinterShared, name); });
    connect(manager, &PrinterInfoManager::printerJobsCleared, this,
        [this](const QString& name, bool) { onBackgroundFix(PrintQueue, name); });
}

void AutoFixedWidget::initOthers()
{
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/AutoFixedWidget.css")));
    ui->stackedWidget->setCurrentWidget(ui->pageStart);
    if (auto* steps = qobject_cast<ShowStepWidget*>(ui->widgetStep))
        steps->setMode(1);
    ui->listWidget->setFocusPolicy(Qt::NoFocus);
}

void AutoFixedWidget::setStep(int step)
{
    if (auto* steps = qobject_cast<ShowStepWidget*>(ui->widgetStep))
        steps->setStep(step);
}

FixedItemInfo AutoFixedWidget::makeInfo(int type, const QString& printerName, bool ok)
{
    FixedItemInfo info;
    info.type = type;
    info.ok = ok;
    info.printerName = printerName;
    // A type missing from kTexts leaves both texts empty. System checks pass an empty name, so
    // their texts show unchanged.
    for (const CheckTexts& texts : kTexts) {
        if (texts.type == type) {
            info.problemText = printerName + QString::fromUtf8(texts.problem);
            info.okText = printerName + QString::fromUtf8(texts.ok);
        }
    }
    return info;
}

bool AutoFixedWidget::systemCheckPasses(int type)
{
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    switch (type) {
    case SpoolerService:
        return manager->isSpoolerRunning();
    case NetworkDiscovery:
        return manager->isNetworkDiscoveryEnabled();
    case FileSharing:
        return manager->isFileSharingEnabled();
    default:
        // Unknown types count as failing.
        return false;
    }
}

bool AutoFixedWidget::checkPasses(const FixedItemInfo& info, const QVector<PrinterInfo>& printers)
{
    switch (info.type) {
    case SpoolerService:
    case NetworkDiscovery:
    case FileSharing:
        return systemCheckPasses(info.type);
    case DefaultPrinter:
        // Passes when any listed printer is the default, whatever the row's printer name.
        return std::any_of(printers.begin(), printers.end(), [](const PrinterInfo& p) { return p.isDefault; });
    case PrinterPort:
        // The port check has no test and always passes.
        return true;
    case PrinterShared:
    case PrintQueue:
        for (const PrinterInfo& printer : printers) {
            if (printer.name == info.printerName)
                return printerCheckPasses(info.type, printer);
        }
        // A printer that is no longer listed cannot be shown to be fixed.
        return false;
    default:
        return false;
    }
}

bool AutoFixedWidget::printerCheckPasses(int type, const PrinterInfo& printer)
{
    switch (type) {
    case PrinterShared:
        return printer.shared;
    case PrintQueue:
        return printer.jobs == 0;
    case PrinterPort:
        return true;
    default:
        return false;
    }
}

// Builds three system-check rows, three rows per printer and one default-printer row; e.g. two
// printers give 3 + 6 + 1 = 10 rows. Returns how many of them fail.
int AutoFixedWidget::buildCheckList()
{
    ui->listWidget->clear();
    int failed = 0;
    auto add = [&](const FixedItemInfo& info) {
        if (!info.ok)
            ++failed;
        addCheckItem(info);
    };
    for (int type : kSystemChecks)
        add(makeInfo(type, QString(), systemCheckPasses(type)));
    const QVector<PrinterInfo> printers = PrinterInfoManager::instance()->printerInfos();
    bool hasDefault = false;
    for (const PrinterInfo& printer : printers) {
        if (printer.isDefault)
            hasDefault = true;
        for (int type : kPrinterChecks)
            add(makeInfo(type, printer.name, printerCheckPasses(type, printer)));
    }
    add(makeInfo(DefaultPrinter, QString(), hasDefault));
    // Sorted once all rows are in, by the ordering FixedListItemData defines.
    ui->listWidget->sortItems(Qt::AscendingOrder);
    return failed;
}

void AutoFixedWidget::addCheckItem(const FixedItemInfo& info)
{
    auto* item = new FixedListItemData(info, ui->listWidget);
    // Created without a parent; setItemWidget hands it to the list.
    auto* row = new FixedListItemWidget(info, nullptr);
    connect(row, &FixedListItemWidget::signalSolution, this, &AutoFixedWidget::onSolution);
    // The row's current size becomes the item's size hint.
    item->setSizeHint(row->size());
    ui->listWidget->setItemWidget(item, row);
}

QList<FixedListItemWidget*> AutoFixedWidget::rowWidgets() const
{
    QList<FixedListItemWidget*> rows;
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        if (auto* row = qobject_cast<FixedListItemWidget*>(ui->listWidget->itemWidget(ui->listWidget->item(i))))
            rows.append(row);
    }
    return rows;
}

void AutoFixedWidget::startDetect()
{
    ui->stackedWidget->setCurrentWidget(ui->pageDetection);
    ui->stackedWidgetTop->setCurrentWidget(ui->pageDetecting);
    ui->stackedWidgetBottom->setCurrentWidget(ui->pageLoading);
    scanMovie->start();
    detectFinished = false;
    phase = Phase::Detecting;
    timer->start(tickMs);
    ui->progressBarDetect->setValue(0);
    setStep(1);
    waitClock.start();
    // The returned number is what onUpdateFinished waits for, so a refresh started earlier cannot
    // end this scan.
    awaitedUpdate = PrinterInfoManager::instance()->update();
}

void AutoFixedWidget::cancelDetect()
{
    ui->stackedWidget->setCurrentWidget(ui->pageStart);
    setStep(0);
    scanMovie->stop();
    timer->stop();
    phase = Phase::Idle;
    // Zero makes onUpdateFinished ignore the refresh that is still running.
    awaitedUpdate = 0;
}

void AutoFixedWidget::onUpdateFinished()
{
    // Only the refresh this run asked for (or a later one) ends it, never one started before.
    if (awaitedUpdate == 0 || PrinterInfoManager::instance()->storedUpdate() < awaitedUpdate)
        return;
    // Example: while waiting for 5, a stored list from 4 returns early above; once a refresh
    // numbered 5 or later is stored, the wait ends, and later replies are ignored until a new
    // number is set.
    awaitedUpdate = 0;
    if (phase == Phase::Detecting)
        detectFinished = true;
    else if (phase == Phase::Fixing)
        fixFinished = true;
}

void AutoFixedWidget::onTimeOut()
{
    QProgressBar* bar = nullptr;
    // Checked first, so while the scan bar is visible the fix bar is not looked at.
    if (ui->progressBarDetect->isVisible()) {
        bar = ui->progressBarDetect;
        // The timeout is checked before completion, so a refresh slower than waitLimitMs ends the
        // scan with an error even when the bar is far along.
        if (!detectFinished && waitClock.hasExpired(waitLimitMs)) {
            onDetectTimedOut();
            return;
        }
        // With 200 ms ticks and 2 to 5 per tick, the bar needs 19 to 46 ticks to pass 90, about
        // 3.8 to 9.2 seconds, even if the refresh reported at once.
        if (detectFinished && bar->value() > kShowAbove)
            onDetectFinished();
    } else if (ui->progressBarFixed->isVisible()) {
        bar = ui->progressBarFixed;
        if (!fixFinished && waitClock.hasExpired(waitLimitMs)) {
            // What has not reported by now counts as not fixed; the checks below say what really changed.
            Zorvik::logger::write(Zorvik::logger::Warning, __FILE__, __LINE__,
                L"repair: %d background fixes or the printer refresh did not report in time", pendingCount);
            // Clearing the map makes any late share or clear report miss pendingFixes, so it is
            // ignored.
            pendingFixes.clear();
            pendingCount = 0;
            awaitedUpdate = 0;
            fixFinished = true;
        }
        if (fixFinished && bar->value() > kShowAbove) {
            // Must come before onFixFinished, which shows the fixedCount and unfixedCount that the
            // recheck sets.
            recheckFailedRows();
            onFixFinished();
        }
    }
    if (!bar)
        return;
    const int value = bar->value();
    // The bar stops moving at 100.
    if (value >= kBarEnd)
        return;
    const int next = value + advance();
    // A step past 100 is skipped, not clamped; e.g. at 97 a step of 4 is dropped and the next tick
    // tries again, so the bar lands on exactly 100 or stays below it.
    if (next <= kBarEnd)
        bar->setValue(next);
}

void AutoFixedWidget::onDetectFinished()
{
    const int failed = buildCheckList();
    ui->stackedWidgetTop->setCurrentWidget(failed > 0 ? ui->pageProblem : ui->pageNoProplem);
    ui->stackedWidgetBottom->setCurrentWidget(ui->pageResult);
    scanMovie->stop();
    timer->stop();
    phase = Phase::Idle;
    // Step 2 when something failed, step 4 when every check passed.
    setStep(failed > 0 ? 2 : 4);
    ui->label_title_1->setTextFormat(Qt::RichText);
    ui->label_title_1->setText(withCount(QStringLiteral("扫描已完成! 发现 ### 个打印机需要处理"), failed));
    // Returns at once when nothing failed.
    showProblemDialog(failed);
}

void AutoFixedWidget::onDetectTimedOut()
{
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"repair: the printer refresh did not finish in time");
    cancelDetect();
    GMsgBox::showError(QString::fromUtf8(kTimedOutText), 1);
}

void AutoFixedWidget::showProblemDialog(int count)
{
    if (count <= 0)
        return;
    if (mainWidget)
        mainWidget->showMask();
    FixProblemDialog dialog(count, nullptr);
    dialog.setModal(true);
    // exec blocks in its own event loop while the main window is masked; the mask is lifted
    // whatever the result.
    const int result = dialog.exec();
    if (mainWidget)
        mainWidget->hideMask();
    if (result == QDialog::Accepted)
        QTimer::singleShot(kFixDelayMs, this, &AutoFixedWidget::startFix);
}

void AutoFixedWidget::startFix()
{
    ui->stackedWidgetTop->setCurrentWidget(ui->pageFixing);
    // Cleared before runFixes, so only this run's refresh or timeout can set it.
    fixFinished = false;
    phase = Phase::Fixing;
    timer->start(tickMs);
    ui->progressBarFixed->setValue(0);
    setStep(3);
    runFixes();
}

void AutoFixedWidget::runFixes()
{
    const QList<FixedListItemWidget*> rows = rowWidgets();
    for (FixedListItemWidget* row : rows) {
        // Every failing row shows wait before any fix runs.
        if (!row->info().ok)
            row->setState(kWait);
    }
    awaitedUpdate = 0;
    // Reset so this run can request its refresh once.
    refreshRequested = false;
    // The wait limit of a fix run counts from here and covers both the background fixes and the
    // refresh.
    waitClock.start();
    // System fixes run right here; share and clear only start tasks, whose reports arrive later
    // through onBackgroundFix.
    for (FixedListItemWidget* row : rows) {
        if (!row->info().ok)
            applyFix(row->info());
    }
    // The checks are made again on a printer list read after every background fix has reported.
    if (pendingCount == 0)
        requestRefresh();
}

void AutoFixedWidget::applyFix(const FixedItemInfo& info)
{
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    switch (info.type) {
    case SpoolerService:
        manager->startSpooler();
        break;
    case NetworkDiscovery:
        manager->enableNetworkDiscovery();
        break;
    case FileSharing:
        manager->enableFileSharing();
        break;
    case PrinterShared:
        // Counted per key, so two failing rows for the same printer and type need two reports
        // before the key is removed.
        ++pendingFixes[fixKey(info.type, info.printerName)];
        ++pendingCount;
        manager->sharePrinter(info.printerName);
        break;
    case PrintQueue:
        ++pendingFixes[fixKey(info.type, info.printerName)];
        ++pendingCount;
        manager->clearPrinterJobs(info.printerName);
        break;
    default:
        // The default printer and the port have no fix.
        break;
    }
}

void AutoFixedWidget::onBackgroundFix(int type, const QString& printerName)
{
    auto pending = pendingFixes.find(fixKey(type, printerName));
    // Unknown keys are dropped, such as reports that arrive after a timeout cleared the map.
    if (pending == pendingFixes.end())
        return;
    if (--pending.value() == 0)
        pendingFixes.erase(pending);
    --pendingCount;
    // The last report of a fix run asks for the refresh; refreshRequested stops a second request.
    if (phase == Phase::Fixing && pendingCount == 0 && !refreshRequested)
        requestRefresh();
}

void AutoFixedWidget::requestRefresh()
{
    refreshRequested = true;
    // Replaces any earlier awaited number, so only this refresh or a later one ends the run.
    awaitedUpdate = PrinterInfoManager::instance()->update();
}

void AutoFixedWidget::recheckFailedRows()
{
    const QVector<PrinterInfo> printers = PrinterInfoManager::instance()->printerInfos();
    fixedCount = 0;
    unfixedCount = 0;
    for (FixedListItemWidget* row : rowWidgets()) {
        // Rows that passed the scan keep their state and are not counted.
        if (row->info().ok)
            continue;
        // Judged against the list stored at this point; a row whose printer is no longer listed
        // counts as unfixed.
        if (checkPasses(row->info(), printers)) {
            row->setState(kRight);
            ++fixedCount;
        } else {
            row->setState(kError);
            ++unfixedCount;
        }
    }
}

void AutoFixedWidget::onFixFinished()
{
    ui->stackedWidgetTop->setCurrentWidget(ui->pageComplete);
    timer->stop();
    phase = Phase::Idle;
    setStep(4);
    ui->label_title_3->setTextFormat(Qt::RichText);
    ui->label_title_3->setText(withCount(QStringLiteral("修复已完成! 已成功修复 ### 个打印机异常问题"), fixedCount));
    // Example: 2 fixed and 1 not fixed puts 2 in the title and 1 in the subtitle; with 0 unfixed
    // the subtitle shows the no-other-problems text.
    ui->label_sub_title_3->setText(unfixedCount == 0 ? QString::fromUtf8(kNoOtherProblems)
                                                    : QString::fromUtf8(kUnfixedText).arg(unfixedCount));
}

void AutoFixedWidget::cancelFix()
{
    ui->stackedWidgetTop->setCurrentWidget(ui->pageProblem);
    ui->stackedWidgetBottom->setCurrentWidget(ui->pageResult);
    timer->stop();
    phase = Phase::Idle;
    // Zero leaves fixFinished alone when the refresh still running reports.
    awaitedUpdate = 0;
    setStep(2);
    for (FixedListItemWidget* row : rowWidgets()) {
        // Rows that still fail are marked error, since no check is repeated.
        if (!row->info().ok)
            row->setState(kError);
    }
}

void AutoFixedWidget::backToStart()
{
    ui->stackedWidget->setCurrentWidget(ui->pageStart);
    timer->stop();
    phase = Phase::Idle;
    // Zero so that a refresh still running is ignored.
    awaitedUpdate = 0;
    setStep(0);
}

void AutoFixedWidget::onSolution()
{
    // Passes the key "tutorial" and an empty second argument to QCommonMethod::openUrl.
    QCommonMethod::openUrl(QStringLiteral("tutorial"), QString());
}
