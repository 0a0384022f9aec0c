/*
 * Declares the singleton style helper. Each method takes the widget to style, sizes in pixels and
 * colours as style-sheet colour strings. The forward declarations keep the widget headers out of
 * files that include this one.
 */
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;

// Flat style sheets for common widgets, built from colours and sizes.
class FlatUI : public QObject
{
    Q_OBJECT

public:
    // Returns the one shared helper and creates it on the first call.
    static FlatUI* instance();

    void styleButton(QPushButton* button, int radius, int padding, const QString& normalBackground,
        const QString& normalText, const QString& hoverBackground, const QString& hoverText,
        const QString& pressedBackground, const QString& pressedText);
    void styleLineEdit(
        QLineEdit* edit, int radius, int borderWidth, const QString& borderColor, const QString& focusBorderColor);
    void styleProgressBar(QProgressBar* bar, int maxHeight, int radius, int fontSize, const QString& background,
        const QString& chunkColor);
    void styleSlider(QSlider* slider, int thickness, const QString& firstColor, const QString& secondColor,
        const QString& handleColor);
    void styleRadioButton(QRadioButton* button, int radius, const QString& uncheckedColor, const QString& checkedColor);
    void styleScrollBar(QScrollBar* bar, int radius, int minHandleLength, int thickness, const QString& background,
        const QString& handleColor, const QString& handleHoverColor, const QString& handlePressedColor);

private:
    // Private, so instance() is the only way to get a helper.
    FlatUI() = default;
};
