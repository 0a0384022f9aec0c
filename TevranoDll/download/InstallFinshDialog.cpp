/*
 * Drives the post-install check window: six labelled rows go from wait to right or error as pool
 * tasks and local checks answer. The printer query starts from the event loop after construction.
 * Its success or failure starts the process query and either the driver query or a false driver
 * state. Its jobs answer sets row 3 and starts a chain that decides rows 4, 5 and 6 one
 * checkStepMs apart. Rows 5 and 6 read the cached driver result, or are marked due and filled in
 * when onDriverState arrives. Failed rows 2 to 4 get a repair button that sets the row back to
 * wait and decides it again.
 */
#include "download/InstallFinshDialog.h"

#include "dialog/UiScale.h"
#include "download/DownloadPacing.h"
#include "download/DriverStateQuery.h"
#include "log/ZorvikLogger.h"
#include "printer/PrinterClearJobsTask.h"
#include "printer/PrinterDeviceQuery.h"
#include "QCommonMethod.h"
#include "QUIScale.h"
#include "system/ProcessInfoQuery.h"
#include "system/Tool.h"
#include "tasks/ThreadPool.h"
#include "ui_InstallFinshDialog.h"
#include "widgets/GMsgBox.h"
#include "widgets/LoadingWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace {
// Values stored in each row label's "state" property and returned by rowState.
const QString kWait = QStringLiteral("wait");
const QString kRight = QStringLiteral("right");
const QString kError = QStringLiteral("error");
const char* const kStateProperty = "state";
// Rows are numbered 1 to 6 to match the form's label_q_N and label_c_N names. repairButtons has 7
// slots, so a row number indexes it directly.
constexpr int kRows = 6;
constexpr int kRowPrinter = 1;
constexpr int kRowSpooler = 2;
constexpr int kRowJobs = 3;
constexpr int kRowNetwork = 4;
constexpr int kRowRuntime = 5;
constexpr int kRowErrorCode = 6;
constexpr int kFirstQueryDelayMs = 1;
// Repair button size and inset in unscaled pixels; addRepairButton scales them.
constexpr int kRepairWidth = 50;
constexpr int kRepairHeight = 22;
constexpr int kRepairInset = 10;

const char* const kRepairStyle = "font-size:12px;font-family:\"Microsoft YaHei\";font-weight:400;color:#FFFFFF;"
                                 "background-color:#1373E6;border-radius:3px;";
} // namespace

const QList<InstallFinshDialog::WatchedService> InstallFinshDialog::watchedServices {
    {QStringLiteral("Spooler"), QStringLiteral("spoolsv.exe")}};

const QString InstallFinshDialog::NetworkDiscoveryGroup = QStringLiteral("@FirewallAPI.dll,-32752");

InstallFinshDialog::InstallFinshDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::InstallFinshDialog)
{
    ui->setupUi(this);
    UiScale::apply(this);
    // The dialog filters its own events to catch Escape and the header's events to drag the
    // window.
    installEventFilter(this);
    ui->frameHeader->installEventFilter(this);
    initUi();
}

InstallFinshDialog::~InstallFinshDialog()
{
    qDebug() << "InstallFinsh dialog destroy";
    delete ui;
}

void InstallFinshDialog::initUi()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/InstallFinshDialog.css")));
    // The blank above the texts gives way where the form is a few pixels short (at scale 1).
    UiScale::fitHeight(this, ui->verticalLayout_7, Qt::TopEdge);
    setWindowTitle(QStringLiteral("安装完成"));
    setWindowIcon(QIcon(QStringLiteral(":/Images/printerIco2.ico")));
    connect(ui->pushButton_2, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString()); });
    resetSteps();
    QTimer::singleShot(kFirstQueryDelayMs, this, [this] { startPrinterQuery(); });
}

void InstallFinshDialog::resetSteps()
{
    for (int row = 1; row <= kRows; ++row)
        Tool::setStyleProperty(findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row)), kStateProperty, kWait);
}

QString InstallFinshDialog::rowState(int row) const
{
    const QLabel* text = findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row));
    // A row without a label gives an empty string rather than one of the three states.
    return text ? text->property(kStateProperty).toString() : QString();
}

void InstallFinshDialog::setRow(int row, const QString& state)
{
    // The icon is optional: when no LoadingWidget is found, only the text state changes.
    if (auto* icon = findChild<LoadingWidget*>(QStringLiteral("label_c_%1").arg(row)))
        icon->setState(state);
    Tool::setStyleProperty(findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row)), kStateProperty, state);
}

void InstallFinshDialog::scheduleStep(void (InstallFinshDialog::*step)())
{
    // The dialog is the timer's context, so a pending step is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(DownloadPacing::checkStepMs(), this, [this, step] { (this->*step)(); });
}

void InstallFinshDialog::startPrinterQuery()
{
    auto task = std::make_shared<PrinterDeviceQuery>(nullptr, true);
    connect(task.get(), &PrinterDeviceQuery::signalPrinter, this, &InstallFinshDialog::onPrinterScanSuccess);
    connect(task.get(), &QBaseTask::signalFailed, this, &InstallFinshDialog::onPrinterScanFail);
    // onPrinterJobs reads this flag to tell a queue it could not read from an empty one.
    connect(task.get(), &PrinterDeviceQuery::signalJobsUnreadable, this, [this] { jobsUnreadable = true; });
    connect(task.get(), &PrinterDeviceQuery::signalJobs, this, &InstallFinshDialog::onPrinterJobs);
    ThreadPool::instance()->enqueue(task);
}

void InstallFinshDialog::onPrinterScanSuccess(QString name)
{
    setRow(kRowPrinter, kRight);
    // Stored before startDriverQuery, which hands it to the task.
    printerName = name;
    startProcessQuery();
    startDriverQuery();
}

void InstallFinshDialog::onPrinterScanFail(FailFlags flag)
{
    Q_UNUSED(flag)
    setRow(kRowPrinter, kError);
    // The process row is checked whether or not a printer was found.
    startProcessQuery();
    // Without a printer there is no print device whose driver could be looked at.
    onDriverState(false, false, false);
    // The message box appears only while the dialog is shown; a failure before that only marks the
    // row.
    if (isVisible()) {
        GMsgBox::showInfo(this, tr("检查到您的打印机并未链接电脑，请检查打印机的电源线和数据线是否链接正确"),
            tr("知道了"));
    }
}

void InstallFinshDialog::startProcessQuery()
{
    auto task = std::make_shared<ProcessInfoQuery>(nullptr);
    connect(task.get(), &ProcessInfoQuery::signalCommandLine, this, &InstallFinshDialog::onProcessCommand);
    ThreadPool::instance()->enqueue(task);
}

void InstallFinshDialog::startDriverQuery()
{
    auto task = std::make_shared<DriverStateQuery>(printerName, nullptr);
    connect(task.get(), &DriverStateQuery::signalState, this, &InstallFinshDialog::onDriverState);
    ThreadPool::instance()->enqueue(task);
}

void InstallFinshDialog::onProcessCommand(QStringList lines)
{
    QStringList missing;
    // A service counts as running when any command line contains its image name; for example, a
    // line holding a path ending in spoolsv.exe marks Spooler as running.
    for (const WatchedService& service : watchedServices) {
        bool running = false;
        for (const QString& line : qAsConst(lines)) {
            if (line.contains(service.second)) {
                running = true;
                break;
            }
        }
        if (!running)
            missing.append(service.first);
    }
    // Kept for repair, which starts exactly these services.
    missingServices = missing;
    if (missing.isEmpty()) {
        setRow(kRowSpooler, kRight);
        // The QPointer is null when no button was made or it is already gone.
        if (repairButtons[kRowSpooler])
            repairButtons[kRowSpooler]->deleteLater();
    } else {
        setRow(kRowSpooler, kError);
        offerRepair(kRowSpooler);
    }
}

void InstallFinshDialog::onPrinterJobs(int jobs, QString name)
{
    // An unreadable queue takes precedence over any job count and offers no repair button.
    if (jobsUnreadable) {
        // A queue that could not be read has not been checked.
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"printer queue could not be read");
        setRow(kRowJobs, kError);
    } else if (jobs < 1) {
        setRow(kRowJobs, kRight);
    } else {
        // The name carried by the jobs signal, not printerName, is the queue that repair clears.
        jobsPrinter = name;
        setRow(kRowJobs, kError);
        offerRepair(kRowJobs);
    }
    // Every jobs answer, passing or not, starts the timed chain for rows 4 to 6.
    scheduleStep(&InstallFinshDialog::checkNetworkDiscovery);
}

void InstallFinshDialog::checkNetworkDiscovery()
{
    bool enabled = false;
    // A firewall that could not be asked has not been checked.
    if (Tool::queryRuleGroup(NetworkDiscoveryGroup, &enabled) && enabled) {
        setRow(kRowNetwork, kRight);
    } else {
        setRow(kRowNetwork, kError);
        offerRepair(kRowNetwork);
    }
    scheduleStep(&InstallFinshDialog::completeRuntimeStep);
}

void InstallFinshDialog::completeRuntimeStep()
{
    // If the driver query has not answered yet, onDriverState fills row 5 later.
    if (driverStateKnown)
        applyDriverRow(kRowRuntime);
    else
        runtimeDue = true;
    scheduleStep(&InstallFinshDialog::completeErrorCodeStep);
}

void InstallFinshDialog::completeErrorCodeStep()
{
    if (driverStateKnown)
        applyDriverRow(kRowErrorCode);
    else
        errorCodeDue = true;
}

void InstallFinshDialog::onDriverState(bool found, bool installed, bool noErrorCode)
{
    // Only the first driver state is kept, so rows 5 and 6 do not change once they are set.
    if (driverStateKnown)
        return;
    driverStateKnown = true;
    driverFound = found;
    driverInstalled = installed;
    deviceWithoutError = noErrorCode;
    // Rows whose timed turn came earlier are filled now, so each row waits for both its turn and
    // its data.
    if (runtimeDue)
        applyDriverRow(kRowRuntime);
    if (errorCodeDue)
        applyDriverRow(kRowErrorCode);
}

void InstallFinshDialog::applyDriverRow(int row)
{
    // Both rows fail when the device was not found. For example, found=true, installed=false and
    // noErrorCode=true make row 5 error and row 6 right.
    const bool passed = driverFound && (row == kRowRuntime ? driverInstalled : deviceWithoutError);
    setRow(row, passed ? kRight : kError);
}

void InstallFinshDialog::offerRepair(int row)
{
    // A reference into the array, so a newly made button is stored in the row's slot.
    QPointer<QPushButton>& button = repairButtons[row];
    if (!button) {
        QWidget* label = findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row));
        button = addRepairButton(label, tr("修复"));
        // Connected once at creation; later failures only show the same button again.
        connect(button.data(), &QPushButton::clicked, this, [this, row] { repair(row); });
    }
    button->setEnabled(true);
    button->setVisible(true);
}

void InstallFinshDialog::repair(int row)
{
    // The network branch below deletes the button through this pointer after a passing recheck.
    QPushButton* button = repairButtons[row];
    if (button)
        button->setVisible(false);
    // The row waits for its check to run again; only a passing check makes it green.
    setRow(row, kWait);
    if (row == kRowSpooler) {
        // Starts each service that was missing at the last process check, then reads the command
        // lines again to decide the row.
        for (const QString& service : qAsConst(missingServices))
            Tool::startService(service);
        startProcessQuery();
    } else if (row == kRowJobs) {
        auto task = std::make_shared<PrinterClearJobsTask>(nullptr, jobsPrinter);
        // Only the clear task's result decides the row; the job count is not queried again.
        connect(task.get(), &PrinterClearJobsTask::signalClearResult, this, [this](QString, bool emptied) {
            if (emptied) {
                setRow(kRowJobs, kRight);
                if (repairButtons[kRowJobs])
                    repairButtons[kRowJobs]->deleteLater();
            } else {
                setRow(kRowJobs, kError);
                offerRepair(kRowJobs);
            }
        });
        ThreadPool::instance()->enqueue(task);
    } else if (row == kRowNetwork) {
        // This check runs in the same call: enable the group, then query it again.
        Tool::enableRuleGroup(true, NetworkDiscoveryGroup);
        bool enabled = false;
        if (Tool::queryRuleGroup(NetworkDiscoveryGroup, &enabled) && enabled) {
            setRow(kRowNetwork, kRight);
            if (button)
                button->deleteLater();
        } else {
            setRow(kRowNetwork, kError);
            offerRepair(kRowNetwork);
        }
    }
}

QPushButton* InstallFinshDialog::addRepairButton(QWidget* label, const QString& text)
{
    // Parented to frame_31, whose coordinates the position below is computed in.
    auto* button = new QPushButton(ui->frame_31);
    // Made after the form was scaled, so it takes the scale itself.
    const int width = UiScale::scaled(kRepairWidth);
    const int height = UiScale::scaled(kRepairHeight);
    button->setFixedSize(width, height);
    button->setText(text);
    button->setEnabled(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QUIScale::scaleQss(QString::fromLatin1(kRepairStyle), QUIScale::m_scale));
    // Over the blank end of the row's label and on its middle line, whatever height the scale gives the row.
    // The rows' column grows faster than the scale, so where that end would reach the printer picture the
    // button moves left to clear it; where the longest row text leaves less blank than that (the column is
    // narrow at scale 1), the buttons stand right after that text instead. Every row text shows whole and the
    // buttons stay in one column. Worked out in the frame's coordinates, where the picture is.
    int textEnd = 0;
    // Uses the widest size hint of all six row texts, so every row's button lands in the same
    // column.
    for (int row = 1; row <= kRows; ++row) {
        if (const auto* text = findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row)))
            textEnd = qMax(textEnd, text->sizeHint().width());
    }
    const QPoint rowStart = Tool::mapToAncestor(label->parentWidget(), ui->frame_31, label->pos());
    const int picture = Tool::mapToAncestor(ui->label->parentWidget(), ui->frame_31, ui->label->pos()).x();
    const int blankEnd = rowStart.x() + label->width() - UiScale::scaled(kRepairInset);
    // For example, with rowStart.x 20, textEnd 200, label width 400 and inset 10, blankEnd is 410.
    // With the picture at 380 and width 50, the cap is 320, so left is max(220, min(410, 320)) =
    // 320.
    const int left = qMax(rowStart.x() + textEnd, qMin(blankEnd, picture - width - UiScale::scaled(kRepairInset)));
    // Centred on the row: a 30-pixel label and a 22-pixel button give an offset of 4.
    button->move(left, rowStart.y() + (label->height() - height) / 2);
    button->show();
    return button;
}

void InstallFinshDialog::closeEvent(QCloseEvent* event)
{
    // Emitted on every close request, before the base class handles the event.
    emit windowClosed();
    QDialog::closeEvent(event);
}

bool InstallFinshDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Escape would only hide the dialog; it is a close request like any other, so that the add-printer helper
    // still follows.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    // Header events go to the drag helper first; events it consumes stop here.
    if (watched == ui->frameHeader && drag.handle(this, event))
        return true;
    return QDialog::eventFilter(watched, event);
}
