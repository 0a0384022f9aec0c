/*
 * Wraps a visible web engine view. Its load signals keep m_loadProgress at 0 on start, at the
 * percentage while loading, at 100 on success and at -1 on failure. Each start, finish or page
 * icon change emits favIconChanged with the icon favIcon picks. Page actions report their enabled
 * state through webActionEnabledChanged, window requests are refused, and the context menu offers
 * an inspector. When the render process ends, the user is asked whether to reload.
 */
#include "web/WebView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWebEngineSettings>

#include <algorithm>

namespace {
constexpr int kLoadDone = 100;
constexpr int kLoadFailed = -1;
} // namespace

WebView::WebView(QWidget* parent)
    : QWebEngineView(parent)
{
    connect(this, &QWebEngineView::loadStarted, this, [this] {
        m_loadProgress = 0;
        emit favIconChanged(favIcon());
    });
    connect(this, &QWebEngineView::loadProgress, this, [this](int progress) { m_loadProgress = progress; });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loadProgress = ok ? kLoadDone : kLoadFailed;
        emit favIconChanged(favIcon());
    });
    connect(this, &QWebEngineView::iconChanged, this, [this](const QIcon&) { emit favIconChanged(favIcon()); });
    connect(this, &QWebEngineView::renderProcessTerminated, this, &WebView::onRenderProcessTerminated);
    // A page's script gets no window from this view: window.open is refused outright, not answered with a
    // window that closes later.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
}

void WebView::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    QString title;
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        title = tr("Render process normal exit");
        break;
    case QWebEnginePage::AbnormalTerminationStatus:
        title = tr("Render process abnormal exit");
        break;
    case QWebEnginePage::CrashedTerminationStatus:
        title = tr("Render process crashed");
        break;
    case QWebEnginePage::KilledTerminationStatus:
        title = tr("Render process killed");
        break;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(window(), title,
        tr("Render process exited with code: %1\nDo you want to reload the page ?").arg(exitCode),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        QTimer::singleShot(0, this, [this] { reload(); });
}

void WebView::setPage(QWebEnginePage* page)
{
    // This hides QWebEngineView::setPage, so only a call made through a WebView adds the triggers.
    createWebActionTrigger(page, QWebEnginePage::Forward);
    createWebActionTrigger(page, QWebEnginePage::Back);
    createWebActionTrigger(page, QWebEnginePage::Reload);
    createWebActionTrigger(page, QWebEnginePage::Stop);
    // settings() belong to the current page, so a page set here gets the window refusal again.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    QWebEngineView::setPage(page);
}

void WebView::createWebActionTrigger(QWebEnginePage* page, QWebEnginePage::WebAction webAction)
{
    QAction* action = page->action(webAction);
    // QAction::changed fires on any change to the action, so the same enabled state may be
    // reported more than once.
    connect(action, &QAction::changed, this,
        [this, action, webAction] { emit webActionEnabledChanged(webAction, action->isEnabled()); });
}

int WebView::loadProgress() const
{
    return m_loadProgress;
}

bool WebView::isWebActionEnabled(QWebEnginePage::WebAction webAction) const
{
    return page()->action(webAction)->isEnabled();
}

QIcon WebView::favIcon() const
{
    const QIcon pageIcon = icon();
    if (!pageIcon.isNull())
        return pageIcon;
    // Without a page icon, the load state picks the icon. A value of -1 gives the error icon. A
    // value of 100 or more, which is also the state before any load, gives the page icon. Values
    // from 0 to 99 give the loading icon. Each icon is built once.
    if (m_loadProgress < 0) {
        static const QIcon errorIcon(QStringLiteral(":dialog-error.png"));
        return errorIcon;
    }
    if (m_loadProgress >= kLoadDone) {
        static const QIcon loadedIcon(QStringLiteral(":text-html.png"));
        return loadedIcon;
    }
    static const QIcon loadingIcon(QStringLiteral(":view-refresh.png"));
    return loadingIcon;
}

QWebEngineView* WebView::createWindow(QWebEnginePage::WebWindowType type)
{
    // Returning no view leaves every new-window request unanswered.
    Q_UNUSED(type)
    return nullptr;
}

void WebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = page()->createStandardContextMenu();
    // The menu frees itself once it is closed, since popup does not wait for it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAction*> actions = menu->actions();
    auto inspect = std::find(actions.cbegin(), actions.cend(), page()->action(QWebEnginePage::InspectElement));
    // If the engine's inspect entry is missing, an action that requests an inspector window is
    // appended, set off by a separator only when there is no view-source entry. If the inspect
    // entry is there, it is renamed instead.
    if (inspect == actions.cend()) {
        auto viewSource = std::find(actions.cbegin(), actions.cend(), page()->action(QWebEnginePage::ViewSource));
        if (viewSource == actions.cend())
            menu->addSeparator();
        QAction* action = new QAction(menu);
        action->setText(QStringLiteral("Open inspector in new window"));
        connect(action, &QAction::triggered, this, [this] { emit devToolsRequested(page()); });
        menu->addAction(action);
    } else {
        (*inspect)->setText(tr("Inspect element"));
    }
    menu->popup(event->globalPos());
}
