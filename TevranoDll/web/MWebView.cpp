/*
 * A hidden view that hands each request for a window, tab, dialog or background tab to its
 * control's createWebView(), so the page goes on in that view; with no control set, the new window
 * is not opened.
 */
#include "web/MWebView.h"

#include "web/WebControl.h"

#include <QDebug>

MWebView::MWebView(QWidget* parent)
    : QWebEngineView(parent)
{
}

MWebView::~MWebView()
{
    qDebug() << "MWebView destroy";
}

void MWebView::setControl(WebControl* control)
{
    this->control = control;
}

QWebEngineView* MWebView::createWindow(QWebEnginePage::WebWindowType type)
{
    switch (type) {
    case QWebEnginePage::WebBrowserWindow:
    case QWebEnginePage::WebBrowserTab:
    case QWebEnginePage::WebDialog:
    case QWebEnginePage::WebBrowserBackgroundTab:
        if (control)
            return control->createWebView();
        return nullptr;
    }
    return QWebEngineView::createWindow(type);
}
