#include "tutorial/TutorialWidget.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "dialog/UiScale.h"
#include "QUIScale.h"
#include "ui_TutorialWidget.h"
#include "web/ScaledPageZoom.h"
#include "widgets/ElidedLabel.h"

namespace {
const char* const kListFileName = "common.ini";
const char* const kGroup = "tutorials";
constexpr int kRowHeight = 46;

// A tutorial is a web page; any other address (file:, javascript:, data: ...) must not reach the view.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

TutorialWidget::TutorialWidget(QWidget* parent)
    : TutorialWidget(defaultListFile(), parent)
{
}

TutorialWidget::TutorialWidget(const QString& listFile, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TutorialWidget)
    , listFile(listFile)
{
    ui->setupUi(this);
    UiScale::apply(this);

    webView = new QWebEngineView(nullptr);
    webView->setObjectName(QStringLiteral("TWebView"));
    auto* layout = new QVBoxLayout(ui->frame_4);
    layout->addWidget(webView);

    connect(ui->btnReturn, &QPushButton::clicked, this, [this] { ui->stackedWidget->setCurrentWidget(ui->pageHome); });
    // A reload an earlier click began may still land after a later click on an entry that is no web address: the
    // blank page is there at once, so the earlier page would stay.
    connect(webView, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (blankPicked && url != QUrl(QStringLiteral("about:blank")))
            webView->setUrl(QUrl(QStringLiteral("about:blank")));
    });

    loadSettings();
    initList();

    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/Tutorial.css")));
}

TutorialWidget::~TutorialWidget() = default;

QString TutorialWidget::defaultListFile()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kListFileName);
}

void TutorialWidget::loadSettings()
{
    if (!QFileInfo(listFile).isFile())
        return;
    settings = std::make_unique<QSettings>(listFile, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
}

int TutorialWidget::tutorialCount()
{
    if (!settings)
        return 0;
    settings->beginGroup(QLatin1String(kGroup));
    const QString text = settings->value(QStringLiteral("Count")).toString().trimmed();
    settings->endGroup();
    // The count is outside data: bounded, so a wrong number cannot make the page build rows for ever, and a
    // number beyond the integer range is not cut down to some other number.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\+?\\d+$"));
    bool ok = false;
    const qlonglong count = text.toLongLong(&ok);
    if (ok)
        return static_cast<int>(qBound<qlonglong>(0, count, kMaxTutorials));
    return wholeNumber.match(text).hasMatch() ? kMaxTutorials : 0;
}

QString TutorialWidget::tutorialValue(const QString& keyPattern, int n)
{
    if (!settings)
        return QString();
    settings->beginGroup(QLatin1String(kGroup));
    const QString value = settings->value(keyPattern.arg(n, 3, 10, QLatin1Char('0'))).toString();
    settings->endGroup();
    return value;
}

QString TutorialWidget::tutorialText(int n)
{
    return tutorialValue(QStringLiteral("text_%1"), n);
}

QString TutorialWidget::tutorialUrl(int n)
{
    return tutorialValue(QStringLiteral("url_%1"), n);
}

void TutorialWidget::initList()
{
    const int count = tutorialCount();
    for (int i = 0; i < count; ++i) {
        const QString text = tutorialText(i + 1);
        // The list file is outside data: a title shows on its one row, and whole in its tooltip.
        auto* item = new QListWidgetItem(ElidedLabel::oneLine(text), ui->listWidget);
        item->setToolTip(ElidedLabel::plainToolTip(text));
        // No width of its own: the row is as wide as the list, and a long title ends in "…" instead of pushing
        // the list sideways.
        item->setSizeHint(QSize(0, UiScale::scaled(kRowHeight)));
        // Every entry keeps its row, so row r always opens entry r + 1.
        if (text.isEmpty())
            item->setHidden(true);
    }
    connect(ui->listWidget, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { onIndexChanged(ui->listWidget->row(item)); });
}

void TutorialWidget::onIndexChanged(int index)
{
    const QUrl address(tutorialUrl(index + 1), QUrl::TolerantMode);
    // The view's page, and with it the browser engine, is made here, once a tutorial is asked for: never while
    // the main window is built.
    QWebEnginePage* page = webView->page();
    ScaledPageZoom::apply(page);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    ui->stackedWidget->setCurrentWidget(ui->pageContent);
    blankPicked = !isWebAddress(address);
    const QUrl target = blankPicked ? QUrl(QStringLiteral("about:blank")) : address;
    webView->setUrl(target);
    const quint64 serial = ++openSerial;
    QTimer::singleShot(kReloadDelayMs, webView, [this, serial, target] {
        // A reload before the new page has replaced the shown one would bring the shown one back, and a later
        // click has its own reload.
        if (serial == openSerial && webView->history()->currentItem().url() == target)
            webView->reload();
    });
}
