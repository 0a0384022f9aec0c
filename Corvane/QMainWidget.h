#pragma once

#include <QPoint>
#include <QWidget>

#include "ui_QMainWidget.h"

class QWebEngineWrapper;

// Vistrel's one window: frameless, filled by the page of recommended applications. It stays hidden until
// the page asks for a size, and writes the show marker for the main program the first time it is shown.
class QMainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QMainWidget(QWidget* parent = nullptr);
    ~QMainWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The edge-resize functions of a frameless window.
    bool updateCursorShape(int x, int y);
    bool resizeByDrag(int x, int y);

    QWebEngineWrapper* webEngine() const { return m_webEngine; }

public slots:
    void onLButtonDown(int x, int y);
    void onLButtonUp(int x, int y);
    void onMouseMove(int x, int y);
    void onLoadFinished();
    void onResizeWidgetSize(int width, int height);
    void onChangePosition(bool isNewPress, int x, int y);
    void showTopMost();
    void onAppClose();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initWindow();
    void initWebView();

    Ui::QMainWidgetClass ui;
    QPoint dragOffset;
    bool pressed = false;
    bool dragAllowed = false;
    int resizeZone = 0;
    bool closed = false;
    int lastX = 0;
    int lastY = 0;
    bool markerWritten = false;
    QWebEngineWrapper* m_webEngine = nullptr;
};
