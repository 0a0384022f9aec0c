#pragma once

#include <QWebEngineView>

class WebControl;

// A browser view that is never shown; pages that open a window or tab continue in a fresh view of its control.
class MWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit MWebView(QWidget* parent = nullptr);
    ~MWebView() override;

    void setControl(WebControl* control);

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    WebControl* control = nullptr;
};
