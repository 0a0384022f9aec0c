/*
 * Holds one shared instance, reached through instance() because the constructor is private, that
 * turns characters of an icon font into label or button icons and pixmaps of a given colour and
 * size. The navigation styling calls take a widget, its buttons with a parallel list of icon
 * codes, sizes and normal and dark colours. The buttons and their two pixmap sets are held in
 * three lists on the instance, and eventFilter is overridden so the helper can react to events of
 * the objects it watches.
 */
#pragma once

#include <QChar>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

// Forward declarations only: every widget is passed by pointer, so their headers are not needed
// here.
class QAbstractButton;
class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// Icons drawn from an icon font, and navigation-bar styles whose tool buttons swap icons on hover.
class IconHelper : public QObject
{
    Q_OBJECT

public:
    static IconHelper* instance();

    void setLabelIcon(QLabel* label, QChar icon, int pointSize);
    void setButtonIcon(QAbstractButton* button, QChar icon, int pointSize);
    QPixmap iconPixmap(const QString& color, QChar icon, int pointSize, int width, int height);
    QPixmap buttonPixmap(QToolButton* button, bool normal);

    // Static, so it uses none of the registered buttons or pixmaps.
    static void styleNavigation(QWidget* widget, const QString& type, int borderWidth, const QString& borderColor,
        const QString& normalBackground, const QString& darkBackground, const QString& normalText,
        const QString& darkText);
    void styleNavigationButtons(QWidget* widget, const QList<QToolButton*>& buttons, const QList<int>& icons,
        int iconSize, int iconWidth, int iconHeight, const QString& type, int borderWidth, const QString& borderColor,
        const QString& normalBackground, const QString& darkBackground, const QString& normalText,
        const QString& darkText);
    // Takes no type, border width or border colour, unlike the navigation variant.
    void styleFrameButtons(QFrame* frame, const QList<QToolButton*>& buttons, const QList<int>& icons, int iconSize,
        int iconWidth, int iconHeight, const QString& normalBackground, const QString& darkBackground,
        const QString& normalText, const QString& darkText);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The font the icons are drawn with.
    QFont iconFont() const { return m_iconFont; }

private:
    explicit IconHelper(QObject* parent);
    // Takes the parameters the two button-styling calls have in common.
    void registerButtons(const QList<QToolButton*>& buttons, const QList<int>& icons, int iconSize, int iconWidth,
        int iconHeight, const QString& normalText, const QString& darkText);

    QFont m_iconFont;
    QList<QToolButton*> m_buttons;
    QList<QPixmap> m_normalPixmaps;
    QList<QPixmap> m_darkPixmaps;
};
