#pragma once

#include <QIcon>
#include <QWebEnginePage>
#include <QWebEngineView>

// A visible browser view with a developer context menu, a load-state icon and a prompt when the page's
// render process ends.
class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    void setPage(QWebEnginePage* page);
    int loadProgress() const;
    bool isWebActionEnabled(QWebEnginePage::WebAction webAction) const;
    QIcon favIcon() const;

signals:
    void webActionEnabledChanged(QWebEnginePage::WebAction webAction, bool enabled);
    void favIconChanged(const QIcon& icon);
    void devToolsRequested(QWebEnginePage* source);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    void createWebActionTrigger(QWebEnginePage* page, QWebEnginePage::WebAction webAction);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

    int m_loadProgress = 100;
};
