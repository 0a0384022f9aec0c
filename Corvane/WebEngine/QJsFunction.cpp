/*
 * Bridges page scripts to the program. The invokable methods turn script calls into signals for
 * listeners, or answer with the primary screen's size. Each width or height read is logged to both
 * the file log and the debug output.
 */
#include "WebEngine/QJsFunction.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include "Log/Logger.h"

namespace {
constexpr int kInfoLevel = 3;
} // namespace

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(0, 0);
}

QJsFunction::QJsFunction(QObject* parent)
    : QObject(parent)
{
}

void QJsFunction::win_message(QString message)
{
    // Only forwards the text; the receiver decides what it means.
    emit signal_message(message);
}

void QJsFunction::win_mouse_event(QString params)
{
    emit signal_mouse_event(params);
}

int QJsFunction::win_screen_width()
{
    const int width = primaryScreenSize().width();
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"get screen width: %d", width);
    qDebug() << "get screen width: " << width;
    return width;
}

int QJsFunction::win_screen_height()
{
    const int height = primaryScreenSize().height();
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"get screen height: %d", height);
    qDebug() << "get screen height: " << height;
    return height;
}

// Answers through the js_set_screen_size signal instead of a return value, so the size reaches
// whatever is connected to it.
void QJsFunction::win_screen_size()
{
    const QSize size = primaryScreenSize();
    emit js_set_screen_size(size.width(), size.height());
}
