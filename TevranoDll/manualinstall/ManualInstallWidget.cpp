/*
 * Searches for printer drivers by keyword from two boxes, one on a start page and one on a result
 * page, and lists what comes back. onStartScan takes the keyword, drops any earlier search by
 * raising a serial number, starts a time limit and queues a query task on the thread pool; if that
 * task fails or asks to continue, two site scanners are started. Every report carries the serial
 * taken when its search began and is handled only while that serial is current. Results are
 * filtered and de-duplicated into the list; the search ends on an all-loaded report, on two
 * no-result reports or on the time limit. Typing in either box asks the server for suggestions,
 * shown in that box's completer pop-up.
 */
#include "manualinstall/ManualInstallWidget.h"

#include "autoinstall/DriverListItemWidget.h"
#include "core/AppConfig.h"
#include "dialog/UiScale.h"
#include "download/DownloadDialog.h"
#include "help/HelpDialog.h"
#include "http/HttpSettings.h"
#include "net/HttpRequestSender.h"
#include "net/OwnResourceQueryTask.h"
#include "settings/PathSettings.h"
#include "tasks/ThreadPool.h"
#include "ui_ManualInstallWidget.h"
#include "web/BaseDownloader.h"
#include "web/DrvskyScanner.h"
#include "web/DyjqdScanner.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GMsgBox.h"

#include "JsonReader.h"
#include "QUIScale.h"
#include "Windows.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QDebug>
#include <QDesktopServices>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QUrl>

#include <cmath>

namespace {
constexpr int kRestartDelayMs = 1000;
// Both site searches must report no result before the search ends without one.
constexpr int kSiteSources = 2;
constexpr int kSuggestionRowHeight = 22;
// Room on top of the sources' own limits before the page gives up on a search.
constexpr int kSearchGraceSeconds = 5;
const char kSearchTimeoutKey[] = "manualSearchTimeout";

// Words of entries that are articles about drivers, not drivers.
const char* const kNotDrivers[] = {"方法", "手册", "教程", "方案", "解决"};

// The height the suggestion pop-up may take under the box, or over it when there is more room there: the pop-up
// stays on the screen and scrolls.
int suggestionRoom(const QWidget* box)
{
    // A widget not placed on any screen gets no room, so the pop-up's minimum height becomes 0.
    const QScreen* screen = box->screen();
    if (!screen)
        return 0;
    const QRect available = screen->availableGeometry();
    const QPoint top = box->mapToGlobal(QPoint(0, 0));
    // Example: available area from 0 to 1079 and a 30 px box whose top is at 900 gives 149 below
    // and 900 above, so 900 is returned.
    const int below = available.bottom() - (top.y() + box->height());
    const int above = top.y() - available.top();
    return qMax(0, qMax(below, above));
}

// A name counts as a driver unless it contains any listed word as a case-sensitive substring.
bool isDriverName(const QString& name)
{
    for (const char* word : kNotDrivers) {
        if (name.contains(QString::fromUtf8(word)))
            return false;
    }
    return true;
}
} // namespace

ManualInstallWidget::ManualInstallWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ManualInstallWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);
    // One shot per search: each onStartScan restarts it and every ending path stops it.
    searchTimer.setSingleShot(true);
    connect(&searchTimer, &QTimer::timeout, this, &ManualInstallWidget::onSearchTimeout);
    initConnections();
    initOthers();
}

ManualInstallWidget::~ManualInstallWidget() = default;

int ManualInstallWidget::searchTimeLimitMs()
{
    // A positive configured value is taken in seconds; zero, negative or missing falls back to the
    // sum. Example: 2.5 gives 2500 ms; with no setting, limits of 10 and 15 seconds plus the grace
    // give 30000 ms.
    const double configured = AppConfig::getDouble(QLatin1String(kSearchTimeoutKey), 0.0);
    const double seconds = configured > 0
        ? configured
        : HttpSettings::driverQueryTimeout() + BaseDownloader::pageTimeoutSeconds() + kSearchGraceSeconds;
    return static_cast<int>(std::lround(seconds * 1000.0));
}

void ManualInstallWidget::initConnections()
{
    ui->lineEditSearch->installEventFilter(this);
    ui->lineEditSearch_2->installEventFilter(this);
    // Starts on the start page with both boxes empty and the no-result, searching and loaded
    // frames hidden.
    reset();

    // The page owns the movie; the label only shows it.
    searchMovie = std::make_shared<QMovie>(QStringLiteral(":/Images/searching.gif"));
    ui->label->setMovie(searchMovie.get());

    connect(ui->btnSearch, &QPushButton::clicked, this, &ManualInstallWidget::onStartScan);
    connect(ui->btnSearch_2, &QPushButton::clicked, this, &ManualInstallWidget::onStartScan);
    connect(ui->lineEditSearch, &QLineEdit::returnPressed, this, &ManualInstallWidget::onStartScan);
    connect(ui->lineEditSearch_2, &QLineEdit::returnPressed, this, &ManualInstallWidget::onStartScan);
    // The connections are kept so that onSetSearchQuery can cut them while it fills the box.
    setSuggestionsEnabled(true);
    connect(ui->btnDownloadDir, &QPushButton::clicked, this, &ManualInstallWidget::onOpenDownloadDir);
    connect(ui->btnDownloadDir_2, &QPushButton::clicked, this, &ManualInstallWidget::onOpenDownloadDir);
    connect(ui->btnHelp, &QPushButton::clicked, this, &ManualInstallWidget::onHelp);
    for (QPushButton* brand : {ui->btnRecommand1, ui->btnRecommand2, ui->btnRecommand3, ui->btnRecommand4,
             ui->btnRecommand5}) {
        // Each brand button searches for its own caption.
        connect(brand, &QPushButton::clicked, this, [this, brand] { onSetSearchQuery(brand->text()); });
    }
}

void ManualInstallWidget::initOthers()
{
    const QString popupStyle = QUIScale::loadQss(QStringLiteral(":/qss/SearchView.css"));
    suggestions = std::make_unique<QStringListModel>();
    suggestions2 = std::make_unique<QStringListModel>();
    // Each box gets its own model and a completer parented to it; matching by contains shows any
    // suggestion holding the typed text anywhere.
    for (auto edit : {std::make_pair(ui->lineEditSearch, suggestions.get()),
             std::make_pair(ui->lineEditSearch_2, suggestions2.get())}) {
        auto* completer = new QCompleter(edit.second, edit.first);
        completer->setFilterMode(Qt::MatchContains);
        completer->popup()->setStyleSheet(popupStyle);
        edit.first->setCompleter(completer);
    }
    // Picks which box's model and completer the suggestion replies go to.
    currentEdit = ui->lineEditSearch;

    ui->label_3->setText(tr("正在搜索中，请稍候..."));
    ui->lineEditSearch->setPlaceholderText(tr("请输入打印机的品牌或型号，例如惠普M100S"));
    for (QPushButton* brand : {ui->btnRecommand1, ui->btnRecommand2, ui->btnRecommand3, ui->btnRecommand4,
             ui->btnRecommand5}) {
        brand->setProperty("type", QStringLiteral("recommand"));
    }
    ui->btnHelp->setIcon(QIcon(QStringLiteral(":/Images/help.png")));
    ui->btnHelp->setIconSize(UiScale::scaled(ui->btnHelp->iconSize(), QUIScale::m_scale));
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/ManualInstallWidget.css")));
}

void ManualInstallWidget::reset()
{
    searching = false;
    ui->listWidget->clear();
    ui->lineEditSearch->clear();
    ui->lineEditSearch_2->clear();
    ui->frame_5->hide();
    ui->frame_6->hide();
    ui->frame_8->hide();
    ui->stackedWidget->setCurrentWidget(ui->pageStart);
}

void ManualInstallWidget::onStartScan()
{
    // A second start while one runs is ignored; every ending path clears the flag.
    if (searching)
        return;
    searching = true;
    noResultCount = 0;

    ui->listWidget->clear();
    ui->frame_8->hide();
    // The start box is copied only when the result box is empty and the start page is shown;
    // otherwise the result box's text is what gets searched.
    if (ui->lineEditSearch_2->text().isEmpty() && ui->stackedWidget->currentWidget() == ui->pageStart)
        ui->lineEditSearch_2->setText(ui->lineEditSearch->text());
    ui->frame_5->hide();
    ui->frame_6->show();

    // Searched exactly as typed: a keyword of blanks is a keyword.
    const QString keyword = ui->lineEditSearch_2->text();
    if (keyword.isEmpty()) {
        // The box runs its own event loop: a site still answering the earlier search must not fill the list.
        dropEarlierSearch();
        searching = false;
        GMsgBox::showText(tr("输入不能为空！"), 1);
        currentEdit = ui->lineEditSearch;
        ui->stackedWidget->setCurrentWidget(ui->pageStart);
        return;
    }

    ui->stackedWidget->setCurrentWidget(ui->pageResult);
    currentEdit = ui->lineEditSearch_2;
    searchMovie->setScaledSize(ui->label->size());
    searchMovie->start();

    // Raised before the serial is read, so the new search's reports match and all earlier ones are
    // dropped.
    dropEarlierSearch();
    const quint64 serial = searchSerial;
    searchTimer.start(searchTimeLimitMs());

    auto task = std::make_shared<OwnResourceQueryTask>(keyword);
    // Checks the serial again because the task may fail or ask to continue after a newer search or
    // the time limit has begun; then no scanner starts.
    auto searchSites = [this, keyword, serial] {
        if (!isCurrent(serial))
            return;
        startDyjqdScanner(keyword);
        startDrvskyScanner(keyword);
    };
    connect(task.get(), &OwnResourceQueryTask::signalInfo, this, [this, serial](DownloadInfo info) {
        if (isCurrent(serial))
            onInfoGet(info);
    });
    // When the query task finishes, the search ends without the sites being asked.
    connect(task.get(), &QBaseTask::signalFinished, this, [this, serial] {
        if (isCurrent(serial))
            onAllLoad();
    });
    // Failing and asking to continue both lead to the site scanners.
    connect(task.get(), &QBaseTask::signalFailed, this, [searchSites](FailFlags) { searchSites(); });
    connect(task.get(), &OwnResourceQueryTask::signalContinueSearch, this, searchSites);
    ThreadPool::instance()->enqueue(task);
}

void ManualInstallWidget::startDyjqdScanner(const QString& keyword)
{
    // Replacing the pointer releases this page's hold on the previous scanner.
    dyjqdScanner = std::make_shared<DyjqdScanner>(keyword);
    connectScanner(dyjqdScanner.get());
    dyjqdScanner->start();
}

void ManualInstallWidget::startDrvskyScanner(const QString& keyword)
{
    drvskyScanner = std::make_shared<DrvskyScanner>(keyword);
    connectScanner(drvskyScanner.get());
    drvskyScanner->start();
}

void ManualInstallWidget::connectScanner(SiteScanner* scanner)
{
    // Called only from the search's site step after its serial was checked, so this is that
    // search's serial.
    const quint64 serial = searchSerial;
    connect(scanner, &SiteScanner::signalSearchResult, this, [this, serial](DownloadInfo info) {
        if (isCurrent(serial))
            onInfoGet(info);
    });
    connect(scanner, &SiteScanner::signalAllLoad, this, [this, serial] {
        if (isCurrent(serial))
            onAllLoad();
    });
    connect(scanner, &SiteScanner::signalNoResult, this, [this, serial] {
        if (isCurrent(serial))
            onNoResult();
    });
}

void ManualInstallWidget::dropEarlierSearch()
{
    // Lambdas captured with the old serial now fail isCurrent; the query task stays with the
    // thread pool, so only the serial keeps its reports out.
    ++searchSerial;
    dyjqdScanner.reset();
    drvskyScanner.reset();
}

bool ManualInstallWidget::isCurrent(quint64 serial) const
{
    if (serial == searchSerial)
        return true;
    qDebug() << "report of an earlier search dropped";
    return false;
}

void ManualInstallWidget::onInfoGet(DownloadInfo info)
{
    // The first entry with a given name wins: a later one with exactly the same name, from any
    // source, is skipped.
    if (!isDriverName(info.name))
        return;
    // The no-result frame goes away as soon as any entry arrives.
    if (ui->frame_5->isVisible())
        ui->frame_5->hide();
    for (int row = 0; row < ui->listWidget->count(); ++row) {
        auto* listed = qobject_cast<DriverListItemWidget*>(ui->listWidget->itemWidget(ui->listWidget->item(row)));
        if (listed && listed->driverInfo().name == info.name)
            return;
    }
    auto* item = new QListWidgetItem(ui->listWidget);
    // Made without a parent; setItemWidget gives it to the list.
    auto* row = new DriverListItemWidget(item, info, nullptr);
    connect(row, &DriverListItemWidget::signalDownload, this, &ManualInstallWidget::onDownload);
    // The row's own size sets the list item's height.
    item->setSizeHint(row->size());
    ui->listWidget->setItemWidget(item, row);
}

void ManualInstallWidget::onAllLoad()
{
    searching = false;
    searchTimer.stop();
    ui->frame_6->hide();
    searchMovie->stop();
    // Shown whether or not the list holds any entry.
    ui->frame_8->show();
}

void ManualInstallWidget::onStop() { }

void ManualInstallWidget::onNoResult()
{
    // Each site reports once per search and the count restarts in onStartScan. Example: one site
    // with nothing gives 1 and the search goes on; the second gives 2 and it ends.
    ++noResultCount;
    if (noResultCount != kSiteSources)
        return;
    endSearchAsNoResult();
}

void ManualInstallWidget::endSearchAsNoResult()
{
    searching = false;
    searchTimer.stop();
    ui->frame_6->hide();
    searchMovie->stop();
    // An empty list shows the no-result frame; otherwise the page ends as a loaded search would.
    if (ui->listWidget->count() == 0) {
        ui->frame_8->hide();
        ui->frame_5->show();
    } else {
        ui->frame_8->show();
    }
}

void ManualInstallWidget::onSearchTimeout()
{
    qDebug() << "manual search timed out";
    // Whatever its sources still say belongs to a search that is over.
    dropEarlierSearch();
    endSearchAsNoResult();
}

void ManualInstallWidget::onDownload(DownloadInfo info)
{
    // Kept so restartDownload can run the same entry again.
    downloadInfo = info;
    // The dialog has no parent; replacing the member releases this page's hold on an earlier one.
    downloadDialog = std::make_shared<DownloadDialog>(nullptr);
    // Held here too: a later choice may replace the member while this one's modal run is still open.
    const std::shared_ptr<DownloadDialog> dialog = downloadDialog;
    dialog->start(info);
    // The window to bring forward is the page's top-level window; asking the page itself for a handle would
    // turn it into a native child window.
    WinSim::SetForegroundWindow(reinterpret_cast<WinSim::HWND>(window()->winId()));
}

void ManualInstallWidget::onOpenDownloadDir()
{
    // Opens the configured download folder in the desktop's file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(PathSettings::instance()->downloadDir()));
}

void ManualInstallWidget::onHelp()
{
    // Runs modally without a parent and is deleted when the function returns.
    std::unique_ptr<HelpDialog> help(new HelpDialog(nullptr));
    help->exec();
}

QStringListModel* ManualInstallWidget::suggestionModel(QLineEdit* edit) const
{
    // Any box other than the start box maps to the second model.
    return edit == ui->lineEditSearch ? suggestions.get() : suggestions2.get();
}

void ManualInstallWidget::onKeyWordChanged(QString keyWord)
{
    // Empty text, or text already among the current box's suggestions (as after picking one from
    // the pop-up), sends no request.
    if (keyWord.isEmpty() || suggestionModel(currentEdit)->stringList().contains(keyWord))
        return;
    // The reply comes back to the slot named here, so its signature must match this string.
    HttpRequestSender::instance()->searchKeyword(
        keyWord, this, SLOT(onSearchResultReceived(bool, const QValue&, const QString&)));
}

void ManualInstallWidget::onSearchResultReceived(bool ok, const QValue& value, const QString& message)
{
    if (!ok) {
        qDebug() << message;
        return;
    }
    QStringList list;
    // A reply that is not an array yields no entries. Each element's keyword field is itself JSON
    // text; an element that fails to parse is skipped, and its key is cut to one line.
    const unsigned int count = value.isArray() ? value.size() : 0;
    for (unsigned int i = 0; i < count; ++i) {
        const QString text = value[i]["keyword"].asQString();
        Json::Reader reader;
        Json::Value keyword;
        if (reader.parse(text, keyword, true))
            list.append(ElidedLabel::oneLine(keyword["key"].asQString()));
    }
    // A reply that arrives after the box was cleared is not shown.
    if (list.isEmpty() || currentEdit->text().isEmpty())
        return;

    suggestionModel(currentEdit)->setStringList(list);
    QCompleter* completer = currentEdit->completer();
    completer->popup()->setMinimumWidth(currentEdit->width());
    // Rows of 22 scaled pixels each, capped by the room on screen. Example: five suggestions want
    // 110 unscaled pixels; with 80 pixels of room the pop-up gets 80.
    completer->popup()->setMinimumHeight(
        qMin(UiScale::scaled(kSuggestionRowHeight * list.size()), suggestionRoom(currentEdit)));
    // The prefix is the box's text, so the contains-match narrows the list to what is typed.
    completer->setCompletionPrefix(currentEdit->text());
    completer->complete(currentEdit->rect());
}

void ManualInstallWidget::restartDownload()
{
    // Waits one second and runs the entry as it stood at the call, even if another download is
    // chosen in between.
    QTimer::singleShot(kRestartDelayMs, this, [this, info = downloadInfo] { onDownload(info); });
}

void ManualInstallWidget::onSetSearchQuery(QString text)
{
    // Cut while the brand text is set, so filling the box sends no suggestion request; restored
    // after the search starts.
    setSuggestionsEnabled(false);
    ui->lineEditSearch->setText(text);
    onStartScan();
    setSuggestionsEnabled(true);
}

void ManualInstallWidget::setSuggestionsEnabled(bool on)
{
    if (on) {
        keyWordConnection = connect(
            ui->lineEditSearch, &QLineEdit::textChanged, this, &ManualInstallWidget::onKeyWordChanged);
        keyWordConnection2 = connect(
            ui->lineEditSearch_2, &QLineEdit::textChanged, this, &ManualInstallWidget::onKeyWordChanged);
    } else {
        disconnect(keyWordConnection);
        disconnect(keyWordConnection2);
    }
}

void ManualInstallWidget::showCompleterPopup()
{
    // Nothing is shown while the box has no suggestions.
    if (suggestionModel(currentEdit)->stringList().isEmpty())
        return;
    QAbstractItemView* popup = currentEdit->completer()->popup();
    popup->setMinimumWidth(currentEdit->width());
    popup->move(currentEdit->mapToGlobal(pos()) + QPoint(0, currentEdit->height()));
    popup->show();
}

void ManualInstallWidget::closeEvent(QCloseEvent* event)
{
    // Closing the page also closes a download dialog it opened.
    if (downloadDialog)
        downloadDialog->close();
    QWidget::closeEvent(event);
}

bool ManualInstallWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}
