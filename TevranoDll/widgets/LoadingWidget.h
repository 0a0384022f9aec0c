#pragma once

#include <QLabel>
#include <QString>

class QPaintEvent;
class QTimer;

// Three-state status indicator: a turning spinner while waiting ("wait"), then a success ("right") or
// failure ("error") picture. Placed in forms as a promoted label. The spinner's size follows the interface
// scale only, never the widget's size; the pictures fill the widget.
class LoadingWidget : public QLabel
{
    Q_OBJECT

public:
    explicit LoadingWidget(QWidget* parent = nullptr);

    void setState(QString state);
    void setRightImage(const QString& path);
    void setErrorImage(const QString& path);

private slots:
    void updateAngle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer = nullptr;
    int angleIndex = 0;
    QString state;
    QString rightImage;
    QString errorImage;
};
