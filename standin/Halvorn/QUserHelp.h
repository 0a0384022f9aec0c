#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

// Login UI, user panel and update check of the library. The widget is only the parent of what it shows; the
// object's own Qt parent is the second argument, so it can be a value member of a window.
// Each call is recorded in the simulated machine's journal instead of reaching the maker's service.
class QUserHelp : public QObject
{
    Q_OBJECT
public:
    explicit QUserHelp(QWidget* parent, QObject* owner = nullptr);
    ~QUserHelp() override;

    void login();
    // True when the WeChat login took over; the stand-in never takes over.
    bool loginByWechat(QWidget* parent);
    void preLogin();
    void showUserWidget(const QPoint& pos);
    void checkUpdate(bool manual);

signals:
    void signal_login(const QString& name);
    void signal_logout();
    void signal_avatar(const QPixmap& avatar);

private:
    QPointer<QWidget> m_widget;
};
