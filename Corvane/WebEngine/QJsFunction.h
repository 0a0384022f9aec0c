#pragma once

#include <QObject>
#include <QSize>
#include <QString>

// The size of the primary screen's geometry; 0 x 0 without a screen.
QSize primaryScreenSize();

// The object the page's scripts reach as "qtExportFunc" over the web channel.
class QJsFunction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int screen_width READ win_screen_width)
    Q_PROPERTY(int screen_height READ win_screen_height)

public:
    explicit QJsFunction(QObject* parent = nullptr);

    Q_INVOKABLE void win_message(QString message);
    Q_INVOKABLE void win_mouse_event(QString params);
    Q_INVOKABLE int win_screen_width();
    Q_INVOKABLE int win_screen_height();
    Q_INVOKABLE void win_screen_size();

signals:
    void signal_message(QString message);
    void signal_mouse_event(QString params);
    void js_set_screen_size(int width, int height);
};
