#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include "Json/QValue.h"

class QJsFunction;
class QWebChannel;
class QWebEngineProfile;
class QWidget;
class QCustomWebEnginePage;

// The bridge between Vistrel and its page: the browser view in the window's frame, the exported object
// "qtExportFunc", the page's JSON commands and the messages sent back through the page's onMessage.
// Commands are taken only from the page's own origin, and messages go only to it.
// A page has started with its first message after a load. Until then it is given a time (setting
// "vistrelPageTimeout", seconds) before it is loaded again, and a render process that ends brings it back
// whenever it ends; a page that does not start is given up after a few loads since it last started. The engine
// itself may cut the first load: turning the profile's cache off clears it in the background, and when that is
// done the engine restarts the profile's network, cancelling whatever is loading then.
// A page that starts is given the latest status of every install task of the run, as a request that joins a
// running task is, so that a page loaded again shows what the one before it showed: an application asked for again
// after an install ended is given that outcome first, as the card showed it when it was asked for.
class QWebEngineWrapper : public QObject
{
    Q_OBJECT

public:
    // Builds the view inside frame, which must have a layout.
    explicit QWebEngineWrapper(QWidget* frame);
    ~QWebEngineWrapper() override;

    void loadUrl(const QString& url);
    void runJs(const QString& script);
    void consoleLog(const QString& text);
    void resizeWidget(int w, int h);
    void loadHtmlFile(const QString& path);

    QWebEngineView* view() const { return m_view; }

public slots:
    void onLoadStart();
    void onMessage(QString message);
    void onMouseEvent(QString params);
    // Sends one message to the page; on the GUI thread only.
    void sendMessage(int cmd, QValue param);

signals:
    void load_finished();
    void mouse_move(int x, int y);
    void lbutton_down(int x, int y);
    void lbutton_up(int x, int y);
    void appCloseSignal();
    void downLoad(QValue data);
    void cancelDownLoad();
    void resizeMainWidget(int w, int h);
    void changePosition(bool isNewPress, int mouseX, int mouseY);

private:
    void initWebEngine();
    void initConnect();
    void loadPage();
    void loadPageAgain(const QString& reason);
    void pageStarted();
    // The task's status goes to the page, and is kept for a page that starts later.
    void taskStatus(int cmd, QValue param);
    // True when the page now shown has the origin of the page that was loaded.
    bool showsOwnPage() const;
    // The same, with a log line when it is not.
    bool fromOwnPage() const;
    // False, with a log line, for a message too long to be read.
    bool withinBound(const QString& message) const;
    void handleCommand(int cmd, const Json::Value& value);
    void openAddress(const Json::Value& param);
    void startInstall(const Json::Value& param);
    // The object held as JSON text by a command's param; false when there is none.
    static bool paramObject(const Json::Value& value, Json::Value& object);

    QPointer<QWebEngineView> m_view;
    QJsFunction* m_jsFunction = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    QCustomWebEnginePage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    QUrl m_pageUrl;
    QTimer m_pageWatch;
    // Loads since the page last started.
    int m_pageLoads = 0;
    bool m_pageStarted = false;
    // The latest status message of each task id, and the outcome of an earlier task of that id while another runs.
    QMap<int, QValue> m_taskStatuses;
    QMap<int, QValue> m_taskOutcomes;
};
