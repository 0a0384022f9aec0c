/*
 * A frameless main window that hosts a web page and is moved, sized and closed by the wrapper's
 * signals. A press stores the cursor's offset from the window's corner, and while the button is
 * held, moves drag the window if the press fell in the top band. The page's size request is
 * clamped to the screen and shows a hidden window, briefly top-most. The first show prints a
 * marker line to standard output. updateCursorShape and resizeByDrag share pressed, resizeZone and
 * dragOffset for resizing at the edges.
 */
#include "QMainWidget.h"

#include <atomic>
#include <iostream>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "Log/Logger.h"
#include "Settings/QGlobalSettings.h"
#include "Ui/WindowOrder.h"
#include "WebEngine/QWebEngineWrapper.h"
#include "Windows.h"

namespace {
constexpr int kInfoLevel = 3;
// A press less than 44 pixels below the window's top starts a drag.
constexpr int kDragBand = 44;
constexpr int kShowDelayMs = 50;
constexpr int kTopMostMs = 50;
// Points within 3 pixels of an edge, counted from its last pixel, pick a resize zone.
constexpr int kEdge = 3;
const char kShowMarker[] = "corvane_show_{617F7BE8-2E28-47A4-A7A6-250B93280ACC}";

// ZoneNone makes resizeByDrag move the window instead of resizing it.
enum Zone {
    ZoneNone = 0,
    ZoneLeft = 10,
    ZoneRight = 11,
    ZoneTop = 12,
    ZoneTopLeft = 13,
    ZoneTopRight = 14,
    ZoneBottom = 15,
    ZoneBottomLeft = 16,
    ZoneBottomRight = 17
};

// Shared by every instance in the file; exchange lets only the first close request log and quit.
std::atomic<bool> appClosing {false};
} // namespace

QMainWidget::QMainWidget(QWidget* parent)
    : QWidget(parent)
{
    // setupUi must run first, because initWebView places the wrapper in ui.frame.
    ui.setupUi(this);
    initWindow();
}

QMainWidget::~QMainWidget()
{
    // The page goes before its profile, and both before the application's browser engine.
    delete m_webEngine;
}

void QMainWidget::initWindow()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
    setWindowTitle(QGlobalSettings::appId());
    initWebView();
    QCoreApplication::instance()->installEventFilter(this);
}

void QMainWidget::initWebView()
{
    setWindowTitle(QStringLiteral("Corvane"));
    // With no path in the settings, the page falls back to dist/index.html under the current
    // directory.
    QString url = QGlobalSettings::value(QStringLiteral("default"), QStringLiteral("path"), QString());
    // "file:///%1/dist/index.html" with the current directory, as a local file address of this system.
    if (url.isEmpty())
        url = QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/dist/index.html")).toString();
    qDebug() << "url: " << url;
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"load url: %s", url.toStdWString().c_str());

    // Child of the frame; the destructor deletes it explicitly so it goes before the rest of the
    // window.
    m_webEngine = new QWebEngineWrapper(ui.frame);
    connect(m_webEngine, &QWebEngineWrapper::load_finished, this, &QMainWidget::onLoadFinished);
    connect(m_webEngine, &QWebEngineWrapper::lbutton_down, this, &QMainWidget::onLButtonDown);
    connect(m_webEngine, &QWebEngineWrapper::lbutton_up, this, &QMainWidget::onLButtonUp);
    connect(m_webEngine, &QWebEngineWrapper::mouse_move, this, &QMainWidget::onMouseMove);
    connect(m_webEngine, &QWebEngineWrapper::appCloseSignal, this, &QMainWidget::onAppClose);
    connect(m_webEngine, &QWebEngineWrapper::resizeMainWidget, this, &QMainWidget::onResizeWidgetSize);
    // Loaded after every connect, so signals from the load reach their slots.
    m_webEngine->loadUrl(url);
}

bool QMainWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void QMainWidget::onLButtonDown(int, int)
{
    pressed = true;
    // Example: window at (100,200), cursor at (130,220) gives offset (30,20); 20 < 44, so the
    // press can drag.
    dragOffset = QCursor::pos() - pos();
    dragAllowed = dragOffset.y() < kDragBand;
}

void QMainWidget::onLButtonUp(int, int)
{
    pressed = false;
}

void QMainWidget::onMouseMove(int, int)
{
    if (pressed && dragAllowed)
        move(QCursor::pos() - dragOffset);
}

void QMainWidget::onLoadFinished()
{
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"load url finish");
}

void QMainWidget::onResizeWidgetSize(int width, int height)
{
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"resize widget widget=%d  height=%d", width, height);
    qDebug() << "resize widget size: " << width << "x" << height;
    // The page names the size; the window never grows past the screen it is on.
    const QScreen* screen = this->screen();
    // With no screen the requested size is used as given.
    if (screen) {
        // Example: a request of 2000x1200 on a screen with 1920x1040 available becomes 1920x1040.
        const QSize room = screen->availableGeometry().size();
        width = qMin(width, room.width());
        height = qMin(height, room.height());
    }
    if (width != this->width() || height != this->height())
        resize(width, height);
    if (!isVisible())
        QTimer::singleShot(kShowDelayMs, this, &QMainWidget::showTopMost);
}

void QMainWidget::onChangePosition(bool isNewPress, int x, int y)
{
    const QRect g = geometry();
    // A new press resets the reference point, so its first move is zero. After that, x going from
    // 10 to 15 moves the window 5 right.
    if (isNewPress) {
        lastX = x;
        lastY = y;
    }
    move(g.x() + x - lastX, g.y() + y - lastY);
    lastX = x;
    lastY = y;
}

void QMainWidget::showTopMost()
{
    show();
    // winId() creates the native window; without a handle the top-most step is skipped.
    if (winId() == 0)
        return;
    // Raised top-most and released 50 ms later, so the window comes forward without staying above
    // others.
    setWindowTopMost(this, true);
    QTimer::singleShot(kTopMostMs, this, [this] { setWindowTopMost(this, false); });
}

void QMainWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The main program waits for this line: it comes with the first show, whichever way the window was shown
    // (the page's size request, or another start of the program bringing the window forward).
    if (markerWritten || winId() == 0)
        return;
    // Set before printing, so only the first show prints; endl flushes the line so the waiting
    // program reads it at once.
    markerWritten = true;
    std::cout << kShowMarker << std::endl;
}

void QMainWidget::onAppClose()
{
    if (appClosing.exchange(true))
        return;
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"App close");
    QCoreApplication::quit();
}

void QMainWidget::resizeEvent(QResizeEvent* event)
{
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"resize event");
    qDebug() << "resizeEvent:" << event->size() << event->oldSize();
    QWidget::resizeEvent(event);
}

void QMainWidget::closeEvent(QCloseEvent* event)
{
    closed = true;
    QWidget::closeEvent(event);
}

bool QMainWidget::updateCursorShape(int x, int y)
{
    // While pressed, the zone and cursor stay as chosen at the press.
    if (pressed)
        return true;
    const int left = 0;
    const int top = 0;
    const int right = width() - 1;
    const int bottom = height() - 1;
    // Example: width 800 gives right 799, so x >= 796 is the right band and x <= 3 the left.
    const bool atLeft = x <= left + kEdge;
    const bool atRight = x >= right - kEdge;
    const bool atTop = y <= top + kEdge;
    const bool atBottom = y >= bottom - kEdge;
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners are tested first, so a point in two bands gets a diagonal cursor.
    if (atLeft && atTop) {
        resizeZone = ZoneTopLeft;
        shape = Qt::SizeFDiagCursor;
    } else if (atRight && atTop) {
        resizeZone = ZoneTopRight;
        shape = Qt::SizeBDiagCursor;
    } else if (atLeft && atBottom) {
        resizeZone = ZoneBottomLeft;
        shape = Qt::SizeBDiagCursor;
    } else if (atRight && atBottom) {
        resizeZone = ZoneBottomRight;
        shape = Qt::SizeFDiagCursor;
    } else if (atLeft) {
        resizeZone = ZoneLeft;
        shape = Qt::SizeHorCursor;
    } else if (atRight) {
        resizeZone = ZoneRight;
        shape = Qt::SizeHorCursor;
    } else if (atTop) {
        resizeZone = ZoneTop;
        shape = Qt::SizeVerCursor;
    } else if (atBottom) {
        resizeZone = ZoneBottom;
        shape = Qt::SizeVerCursor;
    } else {
        resizeZone = ZoneNone;
    }
    setCursor(shape);
    return true;
}

bool QMainWidget::resizeByDrag(int, int)
{
    if (!pressed)
        return true;
    const QPoint d = QCursor::pos() - dragOffset;
    // dragOffset becomes the cursor position, so from the next call on, d is the movement since
    // the previous call.
    dragOffset = QCursor::pos();
    QPoint p = pos() + d;
    int w = width();
    int h = height();
    switch (resizeZone) {
    case ZoneNone:
        move(p);
        break;
    case ZoneRight:
        // The right and bottom edges grow with d; QWidget::resize keeps the size within the
        // minimum.
        resize(w + d.x(), h);
        break;
    case ZoneBottom:
        resize(w, h + d.y());
        break;
    case ZoneBottomRight:
        resize(w + d.x(), h + d.y());
        break;
    case ZoneLeft:
        // The left edge moves by d.x while the width changes by the opposite amount, so the right
        // edge stays put. Example: d.x = -10 widens the window by 10 and moves it 10 left. This
        // applies only above the minimum width.
        p.setY(y());
        w -= d.x();
        if (minimumWidth() < w) {
            resize(w, h);
            move(p);
        }
        break;
    case ZoneTop:
        // Top edge: x stays, and the height changes against d.y.
        p.setX(x());
        h -= d.y();
        if (minimumHeight() < h) {
            resize(w, h);
            move(p);
        }
        break;
    case ZoneTopLeft:
        w -= d.x();
        h -= d.y();
        if (minimumWidth() < w && minimumHeight() < h) {
            resize(w, h);
            move(p);
        }
        break;
    case ZoneTopRight:
        w += d.x();
        h -= d.y();
        if (minimumWidth() < w && minimumHeight() < h) {
            resize(w, h);
            // Top-right: x stays and y follows the top edge.
            p.setX(x());
            move(p);
        }
        break;
    case ZoneBottomLeft:
        w -= d.x();
        h += d.y();
        if (minimumWidth() < w && minimumHeight() < h) {
            resize(w, h);
            // Bottom-left: y stays and x follows the left edge.
            p.setY(y());
            move(p);
        }
        break;
    default:
        break;
    }
    return true;
}
