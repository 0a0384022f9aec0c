#pragma once

#include <QPixmap>
#include <QPushButton>

class QPaintEvent;

// Push button that paints itself: a background picture while checked or hovered, the icon centred and
// the text centred below it.
class QIconButton : public QPushButton
{
    Q_OBJECT

public:
    explicit QIconButton(QWidget* parent = nullptr);

    void setPixmap(const QPixmap& pixmap);
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_spacing = 10;
    QPixmap pixmap;
};
