#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class MWebView;
class QWebEnginePage;

// Base of the objects that drive pages the user never sees: owns the hidden view (and the one it replaced),
// keeps the subclass's step counter and routes the page's load signals to virtual slots.
class WebControl : public QObject
{
    Q_OBJECT
public:
    explicit WebControl(QObject* parent = nullptr);
    ~WebControl() override;

    virtual MWebView* createWebView();

    MWebView* webView() const { return view.get(); }
    int state() const { return pageState; }

    // Text as a JavaScript string literal (quotes included), so page text never becomes script.
    static QString jsString(const QString& text);

public slots:
    virtual void onLoadFinished(bool ok);
    virtual void onLoadStarted();
    virtual void onLoadProgress(int process);

protected:
    // Replaces the current view by a new hidden one with a page owned by the view; the load signals are not
    // connected.
    MWebView* replaceView();
    // Runs script in the current page; callback runs only while this control is alive.
    void runScript(const QString& script, const std::function<void(const QVariant&)>& callback = nullptr);
    // Calls callback with the page's plain text, only while this control is alive.
    void pagePlainText(const std::function<void(const QString&)>& callback);
    // Whether page is the page of the current or the previous view.
    bool ownsPage(const QWebEnginePage* page) const;

    std::shared_ptr<MWebView> view;
    int pageState = 0;
    std::shared_ptr<MWebView> previousView;

private:
    // Pending page callbacks hold a weak reference: a page may answer them while it is destroyed.
    std::shared_ptr<int> m_alive;
};
