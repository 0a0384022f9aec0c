/*
 * Builds the tutorial window around one web view and switches that view between three pages, one
 * per Windows version. Each page is made only when its tab is first chosen, and the dialog owns
 * and deletes the pages itself. A file-scope QPointer holds the single instance. It turns null by
 * itself when the dialog is destroyed, and releaseGuide() clears it at once. Addresses come from
 * the configured documentation site and are checked before any page loads.
 */
#include "help/ManualGuideDialog.h"

#include "core/AppConfig.h"
#include "dialog/UiScale.h"
#include "help/GuidePage.h"
#include "net/DownloadInfo.h"
#include "ui_ManualGuideDialog.h"
#include "web/ScaledPageZoom.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWebEngineView>

namespace {
const char kDocsSiteKey[] = "docsSite";
// The article of each tab; the fragment picks it on the site.
const char* const kTabPaths[] = {"/web/#/653/3511", "/web/#/654/3510", "/web/#/655/3512"};

QPointer<ManualGuideDialog> instance;
} // namespace

ManualGuideDialog::ManualGuideDialog(QWidget* parent)
    : QExBaseDialog(parent)
    , ui(new Ui::ManualGuideDialogClass)
{
    ui->setupUi(this);
    UiScale::apply(this);

    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnWin7, &QPushButton::clicked, this, &ManualGuideDialog::toWin7Guide);
    connect(ui->btnWin10, &QPushButton::clicked, this, &ManualGuideDialog::toWin10Guide);
    connect(ui->btnWin11, &QPushButton::clicked, this, &ManualGuideDialog::toWin11Guide);

    QExBaseDialog::initDialog(QStringLiteral(":/qss/ManualGuideDialog.css"), true);
    setWindowTitle(tr("一键添加打印机教程"));

    // The view gets a layout of its own inside the form's frame, so it fills that frame when the
    // dialog is resized.
    auto* layout = new QHBoxLayout(ui->frame_3);
    view = new QWebEngineView(this);
    layout->addWidget(view);

    // This comes last because toGuide() sets a page on the view made just above. The Windows 7 tab
    // is therefore the one shown first.
    toWin7Guide();
}

ManualGuideDialog::~ManualGuideDialog()
{
    // The pages are the dialog's own; the view that shows one of them goes first.
    delete view;
    view = nullptr;
    // The pages were made with no parent in toGuide(), so nothing else deletes them. A tab that
    // was never chosen is still null, and deleting null does nothing.
    for (QWebEnginePage*& page : pages) {
        delete page;
        page = nullptr;
    }
    qDebug() << "~ManualGuideDialog";
}

void ManualGuideDialog::showGuide()
{
    if (!instance)
        instance = new ManualGuideDialog(nullptr);
    instance->show();
}

void ManualGuideDialog::releaseGuide()
{
    if (!instance)
        return;
    // The dialog is deleted later, from the event loop, so a call made inside one of its own slots
    // does not destroy it under that slot. The pointer is cleared now, so guide() returns null at
    // once.
    instance->deleteLater();
    instance = nullptr;
}

ManualGuideDialog* ManualGuideDialog::guide()
{
    return instance.data();
}

QUrl ManualGuideDialog::tabUrl(Tab tab)
{
    QString site = AppConfig::getString(QLatin1String(kDocsSiteKey)).trimmed();
    // Every trailing slash is removed because each tab path starts with one. A site ending in two
    // slashes still gets exactly one slash before the path.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    const QUrl url(site + QLatin1String(kTabPaths[tab]), QUrl::TolerantMode);
    return isWebAddress(url) ? url : QUrl();
}

QWebEnginePage* ManualGuideDialog::page(Tab tab) const
{
    return pages[tab];
}

void ManualGuideDialog::toWin7Guide()
{
    toGuide(Win7);
}

void ManualGuideDialog::toWin10Guide()
{
    toGuide(Win10);
}

void ManualGuideDialog::toWin11Guide()
{
    toGuide(Win11);
}

void ManualGuideDialog::toGuide(Tab tab)
{
    // When the tab is chosen again, the kept page is shown as the user left it. A page whose
    // address was empty stays blank and is not tried again.
    if (!pages[tab]) {
        pages[tab] = new GuidePage(nullptr);
        ScaledPageZoom::apply(pages[tab]);
        const QUrl url = tabUrl(tab);
        if (url.isEmpty())
            qDebug() << "guide site is no web address, tab not loaded";
        else
            pages[tab]->load(url);
    }
    view->setPage(pages[tab]);
}

void ManualGuideDialog::showEvent(QShowEvent* event)
{
    // At the screen's top-right corner; a guide wider than the screen (a large interface scale) keeps its
    // top-left corner and title bar on the screen and leaves its right end off instead.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Example: on a screen 1920 wide at left 0, a dialog 800 wide goes to x 1120. One 2400
        // wide would go to -480, so qMax keeps it at 0.
        move(qMax(area.left(), area.left() + area.width() - width()), area.top());
    }
    QExBaseDialog::showEvent(event);
}
