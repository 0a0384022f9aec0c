/*
 * Runs the automatic install page's scan and hands the chosen driver to a download dialog.
 * onStartScan() starts a numbered scan and queues a printer query on the task pool. The printer's
 * name goes to the driver service. Should that task fail or ask to go on, both driver sites are
 * searched. Each result becomes a list row through onInfoGet(). The scan ends in onAllLoad() on a
 * complete answer or in onTaskFailed(). It also ends once both site scanners have reported no
 * result. Every queued report is checked against scanNumber, and reset() drops the site scanners,
 * so a stopped or restarted scan leaves nothing on the page.
 */
#include "autoinstall/AutoInstallWidget.h"

#include "autoinstall/DriverListItemWidget.h"
#include "dialog/UiScale.h"
#include "download/DownloadDialog.h"
#include "net/OwnResourceQueryTask.h"
#include "printer/PrinterBrandTable.h"
#include "printer/PrinterDeviceQuery.h"
#include "printer/QueryPrinterInfoTask.h"
#include "QCommonMethod.h"
#include "QUIScale.h"
#include "tasks/ThreadPool.h"
#include "ui_AutoInstallWidget.h"
#include "web/DrvskyScanner.h"
#include "web/DyjqdScanner.h"

#include <QCloseEvent>
#include <QListWidgetItem>
#include <QMovie>
#include <QTimer>

namespace {
// onTimeOut() sets the bar to tick × 10 and stops after tick 8: nine timeouts of 600 ms each take
// the bar from 0 to 80 % in about 5.4 s.
constexpr int kTickMs = 600;
constexpr int kLastTick = 8;
constexpr int kPercentPerTick = 10;
// Each reported driver adds 6 while the bar is below 85: from 80 a result gives 86, and the bar
// then rises no further until the scan ends at 100.
constexpr int kRecordStep = 6;
constexpr int kRecordCeiling = 85;
constexpr int kDone = 100;
// Both driver sites are searched in one scan; when both end without a result the scan ends.
constexpr int kSiteScanners = 2;

// Values handed to the step strip; their order matters, as onAllLoad() compares shownStep against
// StepResult.
enum Step { NoStep = 0, StepScan = 1, StepResult = 2, StepDownload = 3, StepInstalled = 4 };

// Must match the href values written in failSupportText(), since linkActivated() compares the
// activated link against them.
const QString kLinkManualMode = QStringLiteral("linkManualMode");
const QString kLinkContact = QStringLiteral("linkContact");
const QString kLinkFixedMode = QStringLiteral("linkFixedMode");

QString failSupportText()
{
    return QStringLiteral("<html><head/><body><p>未匹配到该电脑连接的打印机型号，请选择 "
                          "<a href=\"linkManualMode\"><span style=\" text-decoration: none; color:#0000ff;\">"
                          "手动安装模式</span></a> 或 "
                          "<a href=\"linkContact\"><span style=\" text-decoration: none; color:#0000ff;\">"
                          "联系客服</span></a></p></body></html>");
}
} // namespace

AutoInstallWidget::AutoInstallWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AutoInstallWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);
    // reset() touches only the ui and the scanners, so it may run before the timer and the movie
    // exist.
    reset();

    // The timer and movie have no QObject parent; the shared pointers alone own them, and the
    // destructor releases them.
    progressTimer = std::make_shared<QTimer>();
    scanMovie = std::make_shared<QMovie>(QStringLiteral(":/Images/labelScanGif.gif"));
    ui->labelScanGif->setMovie(scanMovie.get());

    connect(ui->btnScan, &QPushButton::clicked, this, &AutoInstallWidget::onStartScan);
    connect(ui->btnReturn, &QPushButton::clicked, this, &AutoInstallWidget::onStop);
    connect(ui->btnCancel, &QPushButton::clicked, this, &AutoInstallWidget::onStop);
    connect(ui->btnReCheck, &QPushButton::clicked, this, &AutoInstallWidget::onStartScan);
    connect(ui->btnToManualMode, &QPushButton::clicked, this, &AutoInstallWidget::signalToManualMode);
    for (QLabel* label : {ui->label_4, ui->label_advice_2, ui->label_advice_3, ui->label_advice_4, ui->labelSupport})
        connect(label, &QLabel::linkActivated, this, &AutoInstallWidget::linkActivated);
    connect(progressTimer.get(), &QTimer::timeout, this, &AutoInstallWidget::onTimeOut);

    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/AutoInstallWidget.css")));
    ui->widgetStep->setMode(0);
}

AutoInstallWidget::~AutoInstallWidget()
{
    // The movie is stopped before it goes, as its label still points at it, and every owned object
    // is released while ui still exists.
    if (scanMovie)
        scanMovie->stop();
    scanMovie.reset();
    progressTimer.reset();
    downloadDialog.reset();
    dyjqdScanner.reset();
    drvskyScanner.reset();
    delete ui;
}

void AutoInstallWidget::reset()
{
    scanning = false;
    tick = 0;
    // A new run: whatever an earlier scan still reports is no longer the page's business.
    ++scanNumber;
    noResultCount = 0;
    dyjqdScanner.reset();
    drvskyScanner.reset();
    ui->stackedWidget->setCurrentWidget(ui->pageStart);
    ui->progressBar->setValue(0);
    ui->listWidget->clear();
}

void AutoInstallWidget::onStartScan()
{
    // A second click while a scan runs is ignored rather than starting a parallel scan.
    if (scanning)
        return;
    reset();
    scanning = true;

    scanMovie->setScaledSize(ui->labelScanGif->size());
    scanMovie->start();
    showStep(StepScan);
    ui->stackedWidget->setCurrentWidget(ui->pageScan);

    const quint64 scan = scanNumber;
    auto query = std::make_shared<PrinterDeviceQuery>(nullptr, false);
    // The connections use this as context, so the pool thread's signals are delivered on the
    // page's thread.
    connect(query.get(), &PrinterDeviceQuery::signalPrinter, this, [this, scan](QString name) {
        if (isCurrentScan(scan))
            onPrinterNameRecved(name);
    });
    connect(query.get(), &PrinterDeviceQuery::signalFailed, this, [this, scan](FailFlags flag) {
        if (isCurrentScan(scan))
            onTaskFailed(flag);
    });
    ThreadPool::instance()->enqueue(query);

    progressTimer->start(kTickMs);
}

void AutoInstallWidget::onStop()
{
    reset();
    ui->stackedWidget->setCurrentWidget(ui->pageStart);
    showStep(NoStep);
}

void AutoInstallWidget::onTimeOut()
{
    // Trace: timeouts with tick 0 to 7 set 0 to 70, and the one with tick 8 stops the timer and
    // sets 80.
    if (tick == kLastTick)
        progressTimer->stop();
    ui->progressBar->setValue(tick * kPercentPerTick);
    ++tick;
}

void AutoInstallWidget::onPrinterNameRecved(QString printerName)
{
    this->printerName = printerName;
    // No name to search for: the sites would wait for a search that never comes.
    if (printerName.trimmed().isEmpty()) {
        onTaskFailed(NoResult);
        return;
    }

    const quint64 scan = scanNumber;
    auto task = std::make_shared<OwnResourceQueryTask>(printerName, nullptr);
    // The service failing and the service asking to go on both lead to the same site search,
    // guarded by the scan's number.
    const auto searchSites = [this, scan, printerName] {
        if (isCurrentScan(scan))
            startWebScanners(printerName);
    };
    connect(task.get(), &OwnResourceQueryTask::signalFailed, this, [searchSites](FailFlags) { searchSites(); });
    connect(task.get(), &OwnResourceQueryTask::signalContinueSearch, this, searchSites);
    connect(task.get(), &OwnResourceQueryTask::signalInfo, this, [this, scan](DownloadInfo info) {
        if (isCurrentScan(scan))
            onInfoGet(info);
    });
    connect(task.get(), &OwnResourceQueryTask::signalFinished, this, [this, scan] {
        if (isCurrentScan(scan))
            onAllLoad();
    });
    ThreadPool::instance()->enqueue(task);
}

void AutoInstallWidget::startWebScanners(QString keyword)
{
    // These connections carry no scan check; they belong to scanner objects that reset() releases.
    // The members keep both scanners alive for the scan's duration.
    auto dyjqd = std::make_shared<DyjqdScanner>(keyword, nullptr);
    connect(dyjqd.get(), &DyjqdScanner::signalSearchResult, this, &AutoInstallWidget::onInfoGet);
    connect(dyjqd.get(), &DyjqdScanner::signalAllLoad, this, &AutoInstallWidget::onAllLoad);
    connect(dyjqd.get(), &DyjqdScanner::signalNoResult, this, &AutoInstallWidget::onNoResult);
    dyjqdScanner = dyjqd;
    dyjqd->start();

    auto drvsky = std::make_shared<DrvskyScanner>(keyword, nullptr);
    drvskyScanner = drvsky;
    connect(drvsky.get(), &DrvskyScanner::signalSearchResult, this, &AutoInstallWidget::onInfoGet);
    connect(drvsky.get(), &DrvskyScanner::signalAllLoad, this, &AutoInstallWidget::onAllLoad);
    connect(drvsky.get(), &DrvskyScanner::signalNoResult, this, &AutoInstallWidget::onNoResult);
    drvsky->start();
}

void AutoInstallWidget::onInfoGet(DownloadInfo info)
{
    // The bar advances before the duplicate check, so a repeated driver still moves it.
    const int value = ui->progressBar->value();
    if (value < kRecordCeiling)
        ui->progressBar->setValue(value + kRecordStep);

    // Rows are matched by driver name: the first report of a name stays and later ones with the
    // same name are dropped.
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        const auto* row = qobject_cast<DriverListItemWidget*>(ui->listWidget->itemWidget(ui->listWidget->item(i)));
        if (row && row->driverInfo().name == info.name)
            return;
    }

    auto* item = new QListWidgetItem(ui->listWidget);
    auto* row = new DriverListItemWidget(item, info, nullptr);
    connect(row, &DriverListItemWidget::signalDownload, this, &AutoInstallWidget::onDownload);
    item->setSizeHint(row->size());
    ui->listWidget->setItemWidget(item, row);
}

void AutoInstallWidget::onAllLoad()
{
    scanning = false;
    scanMovie->stop();
    ui->progressBar->setValue(kDone);
    ui->stackedWidget->setCurrentWidget(ui->pageScanFinsh);
    ui->stackedWidgetFinish->setCurrentWidget(ui->pageScanSuccess);
    ui->labelSysInfo->hide();
    ui->labelSupport->setText(QStringLiteral("匹配到以下打印机驱动, 请选择安装对应的型号安装"));
    ui->labelSupport->setTextFormat(Qt::PlainText);
    // A later no-result report starts counting afresh after this answer.
    noResultCount = 0;

    // A name with a space is shown with the brand table's display name for its first word in
    // front. For "HP LaserJet 1020", displayName("HP") is prefixed to the full name.
    const QStringList parts = printerName.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() > 1) {
        const PrinterBrandTable brands;
        ui->labelPrinterType->setText(
            tr("扫描到您的打印机型号为：%1%2").arg(brands.displayName(parts.first()), printerName));
    } else {
        ui->labelPrinterType->setText(tr("扫描到您的打印机型号为：%1").arg(printerName));
    }
    // A later complete answer of the same scan (the other site's) never takes the strip back from a download.
    if (shownStep < StepResult)
        showStep(StepResult);
}

void AutoInstallWidget::onTaskFailed(FailFlags flag)
{
    // Every failure kind leads to the same page.
    Q_UNUSED(flag)
    scanMovie->stop();
    ui->stackedWidget->setCurrentWidget(ui->pageScanFinsh);
    ui->stackedWidgetFinish->setCurrentWidget(ui->pageScanFail);
    scanning = false;
    ui->labelPrinterType->setText(tr("未能自动发现可用的打印机"));
    ui->labelSysInfo->hide();
    // Rich text, so that the manual-mode and contact links in failSupportText() are clickable.
    ui->labelSupport->setTextFormat(Qt::RichText);
    ui->labelSupport->setText(failSupportText());
    noResultCount = 0;
}

void AutoInstallWidget::onNoResult()
{
    ++noResultCount;
    // Only the report that brings the count to exactly two ends the scan. For example, a first
    // no-result report gives 1 and returns, and a second gives 2 and ends the scan.
    if (noResultCount != kSiteScanners)
        return;
    // Both sites ended without an answer: the scan ends with what the service listed, or on the fail page.
    if (ui->listWidget->count() > 0)
        onAllLoad();
    else
        onTaskFailed(TransferFailed);
}

void AutoInstallWidget::onDownload(DownloadInfo info)
{
    showStep(StepDownload);
    // A new download replaces any earlier dialog held by the member.
    downloadDialog = std::make_shared<DownloadDialog>(nullptr);
    connect(downloadDialog.get(), &DownloadDialog::signalInstallFinished, this,
        [this] { showStep(StepInstalled); });
    // Held here too, so the dialog outlives its modal run whatever happens to the member meanwhile.
    const std::shared_ptr<DownloadDialog> dialog = downloadDialog;
    dialog->start(info);
}

void AutoInstallWidget::showStep(int step)
{
    // Recorded so that onAllLoad() can tell whether the strip has already moved past the result
    // step.
    shownStep = step;
    ui->widgetStep->setStep(step);
}

void AutoInstallWidget::linkActivated(QString link)
{
    if (link == kLinkManualMode)
        emit signalToManualMode();
    else if (link == kLinkContact)
        QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString());
    else if (link == kLinkFixedMode)
        emit signalToFixedMode();
}

void AutoInstallWidget::closeEvent(QCloseEvent* event)
{
    // An open download dialog is closed along with the page.
    if (downloadDialog)
        downloadDialog->close();
    QWidget::closeEvent(event);
}

void AutoInstallWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void AutoInstallWidget::startPrinterInfoQuery()
{
    // Queued without connections: nothing on this page receives the task's result.
    ThreadPool::instance()->enqueue(std::make_shared<QueryPrinterInfoTask>(nullptr));
}
