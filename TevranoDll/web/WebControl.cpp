#include "web/WebControl.h"

#include "core/JsStringLiteral.h"
#include "web/MWebView.h"

#include <QDebug>
#include <QWebEnginePage>
#include <QWebEngineProfile>

WebControl::WebControl(QObject* parent)
    : QObject(parent)
    , m_alive(std::make_shared<int>(0))
{
}

WebControl::~WebControl()
{
    // Callbacks the pages run while they go away must not reach this half-destroyed object.
    m_alive.reset();
    view.reset();
    previousView.reset();
}

MWebView* WebControl::replaceView()
{
    // The replaced view lives on, but its page no longer drives this control: a late load report or window
    // request of an earlier page would otherwise act on the step of the current one.
    if (view) {
        disconnect(view->page(), nullptr, this, nullptr);
        view->setControl(nullptr);
    }
    previousView = view;
    // A replaced view may be the one whose page is asking for a window right now: let it go from the event loop.
    view = std::shared_ptr<MWebView>(new MWebView(nullptr), [](MWebView* old) {
        old->setControl(nullptr);
        old->deleteLater();
    });
    auto* page = new QWebEnginePage(QWebEngineProfile::defaultProfile(), view.get());
    view->setPage(page);
    view->setControl(this);
    return view.get();
}

MWebView* WebControl::createWebView()
{
    MWebView* created = replaceView();
    QWebEnginePage* page = created->page();
    connect(page, SIGNAL(loadFinished(bool)), this, SLOT(onLoadFinished(bool)));
    connect(page, SIGNAL(loadStarted()), this, SLOT(onLoadStarted()));
    connect(page, SIGNAL(loadProgress(int)), this, SLOT(onLoadProgress(int)));
    return created;
}

bool WebControl::ownsPage(const QWebEnginePage* page) const
{
    return page && ((view && view->page() == page) || (previousView && previousView->page() == page));
}

void WebControl::onLoadFinished(bool ok)
{
    qDebug() << (ok ? "load finished" : "load fail");
}

void WebControl::onLoadStarted() { }

void WebControl::onLoadProgress(int process)
{
    Q_UNUSED(process)
}

void WebControl::runScript(const QString& script, const std::function<void(const QVariant&)>& callback)
{
    if (!view)
        return;
    if (!callback) {
        view->page()->runJavaScript(script);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    view->page()->runJavaScript(script, [alive, callback](const QVariant& value) {
        if (!alive.expired())
            callback(value);
    });
}

void WebControl::pagePlainText(const std::function<void(const QString&)>& callback)
{
    if (!view)
        return;
    std::weak_ptr<int> alive = m_alive;
    view->page()->toPlainText([alive, callback](const QString& text) {
        if (!alive.expired())
            callback(text);
    });
}

QString WebControl::jsString(const QString& text)
{
    return QLatin1Char('\'') + jsStringLiteral(text) + QLatin1Char('\'');
}
