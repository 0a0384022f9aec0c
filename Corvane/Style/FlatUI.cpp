/*
 * Builds Qt style sheets from sizes and colour strings and applies them to single widgets. Each
 * style method collects one rule per state or sub-control in a list, fills the placeholders with
 * QString::arg, and joins the rules without separators. The result is set as the widget's whole
 * style sheet, replacing any sheet it had. Colours are passed through as given, so any style-sheet
 * colour form works, and the helper keeps no state apart from its single instance.
 */
#include "Style/FlatUI.h"

#include <mutex>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStringList>

FlatUI* FlatUI::instance()
{
    // Created on the first call and never deleted; it has no parent.
    static FlatUI* theInstance = nullptr;
    static std::mutex lock;
    // The second check under the lock keeps two first callers from both creating an instance.
    if (!theInstance) {
        std::lock_guard<std::mutex> guard(lock);
        if (!theInstance)
            theInstance = new FlatUI;
    }
    return theInstance;
}

void FlatUI::styleButton(QPushButton* button, int radius, int padding, const QString& normalBackground,
    const QString& normalText, const QString& hoverBackground, const QString& hoverText,
    const QString& pressedBackground, const QString& pressedText)
{
    QStringList qss;
    // Chained arg fills the lowest-numbered placeholder first: padding 6 and radius 4 give
    // "padding:6px;border-radius:4px;".
    qss << QStringLiteral("QPushButton{border-style:none;padding:%1px;border-radius:%2px;color:%3;background:%4;}")
               .arg(padding)
               .arg(radius)
               .arg(normalText)
               .arg(normalBackground);
    // The hover and pressed rules change only the colours; padding and radius come from the base
    // rule.
    qss << QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverText).arg(hoverBackground);
    qss << QStringLiteral("QPushButton:pressed{color:%1;background:%2;}").arg(pressedText).arg(pressedBackground);
    button->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleLineEdit(
    QLineEdit* edit, int radius, int borderWidth, const QString& borderColor, const QString& focusBorderColor)
{
    QStringList qss;
    // The border shorthand after border-style sets width, style and colour together: 1 and "#ccc"
    // give "border:1px solid #ccc".
    qss << QStringLiteral("QLineEdit{border-style:none;padding:3px;border-radius:%1px;border:%2px solid %3;}")
               .arg(radius)
               .arg(borderWidth)
               .arg(borderColor);
    // On focus only the border colour changes; the width stays borderWidth.
    qss << QStringLiteral("QLineEdit:focus{border:%1px solid %2;}").arg(borderWidth).arg(focusBorderColor);
    edit->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleProgressBar(
    QProgressBar* bar, int maxHeight, int radius, int fontSize, const QString& background, const QString& chunkColor)
{
    QStringList qss;
    // The text colour and font family are fixed here; only the font size, background, height and
    // radius come from the caller.
    qss << QStringLiteral("QProgressBar{font:%1px;font-family:Microsoft YaHei;font-weight:400;"
                          "color:rgba(13,104,69,1);background:%2;max-height:%3px;border-radius:%4px;"
                          "text-align:center;border:none;}")
               .arg(fontSize)
               .arg(background)
               .arg(maxHeight)
               .arg(radius);
    // The rule lists %2 before %1, but arg still fills %1 first, so chunkColor becomes
    // background-color and radius becomes border-radius.
    qss << QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}").arg(chunkColor).arg(radius);
    bar->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleSlider(
    QSlider* slider, int thickness, const QString& firstColor, const QString& secondColor, const QString& handleColor)
{
    const int grooveRadius = 0;
    // For thickness 4, the handle is 12 px wide with radius 6 and margin 4 (6 / 2 + 1).
    const int handleWidth = thickness * 3;
    const int handleRadius = handleWidth / 2;
    const int handleMargin = handleRadius / 2 + 1;
    // The gradient carries the closing brace of the handle rule, so the handle prefixes below
    // leave theirs open. Inside 0.7 the handle is white, and from 0.8 outward it takes
    // handleColor.
    const QString gradient = QStringLiteral("background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,"
                                            "fy:0.5,stop:0.7 #FFFFFF,stop:0.8 %1);}");

    QStringList qss;
    qss << QStringLiteral("QSlider::groove:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(firstColor)
               .arg(thickness)
               .arg(grooveRadius);
    qss << QStringLiteral("QSlider::add-page:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(firstColor)
               .arg(thickness)
               .arg(grooveRadius);
    qss << QStringLiteral("QSlider::sub-page:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(secondColor)
               .arg(thickness)
               .arg(grooveRadius);
    // %1 sits in the appended gradient, so handleColor, given first, fills it. The negative top
    // and bottom margins let the handle reach past the groove by handleMargin on each side.
    qss << (QStringLiteral("QSlider::handle:horizontal{width:%2px;margin-top:-%3px;margin-bottom:-%3px;"
                           "border-radius:%4px;")
        + gradient)
               .arg(handleColor)
               .arg(handleWidth)
               .arg(handleMargin)
               .arg(handleRadius);
    // The vertical rules mirror the horizontal ones with width in place of height. Here
    // secondColor goes to add-page, while on horizontal it goes to sub-page.
    qss << QStringLiteral("QSlider::groove:vertical{width:%2px;border-radius:%3px;background:%1;}")
               .arg(firstColor)
               .arg(thickness)
               .arg(grooveRadius);
    qss << QStringLiteral("QSlider::add-page:vertical{width:%2px;border-radius:%3px;background:%1;}")
               .arg(secondColor)
               .arg(thickness)
               .arg(grooveRadius);
    qss << QStringLiteral("QSlider::sub-page:vertical{width:%2px;border-radius:%3px;background:%1;}")
               .arg(firstColor)
               .arg(thickness)
               .arg(grooveRadius);
    qss << (QStringLiteral("QSlider::handle:vertical{height:%2px;margin-left:-%3px;margin-right:-%3px;"
                           "border-radius:%4px;")
        + gradient)
               .arg(handleColor)
               .arg(handleWidth)
               .arg(handleMargin)
               .arg(handleRadius);
    slider->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleRadioButton(
    QRadioButton* button, int radius, const QString& uncheckedColor, const QString& checkedColor)
{
    QStringList qss;
    // The indicator is a circle twice the radius across: radius 8 gives a 16 × 16 indicator with 8
    // px corners.
    qss << QStringLiteral("QRadioButton::indicator{border-radius:%1px;width:%2px;height:%2px;}")
               .arg(radius)
               .arg(radius * 2);
    // Unchecked draws a white centre out to 0.6, with an outer ring of uncheckedColor from 0.7.
    qss << QStringLiteral("QRadioButton::indicator::unchecked{background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
                          "radius:0.5,fx:0.5,fy:0.5,stop:0.6 #FFFFFF,stop:0.7 %1);}")
               .arg(uncheckedColor);
    // Checked adds a solid dot of checkedColor out to 0.3, a white band from 0.4 to 0.6, and the
    // same outer ring.
    qss << QStringLiteral("QRadioButton::indicator::checked{background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
                          "radius:0.5,fx:0.5,fy:0.5,stop:0 %1,stop:0.3 %1,stop:0.4 #FFFFFF,stop:0.6 #FFFFFF,"
                          "stop:0.7 %1);}")
               .arg(checkedColor);
    button->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleScrollBar(QScrollBar* bar, int radius, int minHandleLength, int thickness, const QString& background,
    const QString& handleColor, const QString& handleHoverColor, const QString& handlePressedColor)
{
    const int padding = 0;
    QStringList qss;
    // max-height caps the bar at thickness, and the handle keeps at least minHandleLength along
    // the bar.
    qss << QStringLiteral("QScrollBar:horizontal{background:%1;padding:%2px;border-radius:%3px;max-height:%4px;}")
               .arg(background)
               .arg(padding)
               .arg(radius)
               .arg(thickness);
    qss << QStringLiteral("QScrollBar::handle:horizontal{background:%1;min-width:%2px;border-radius:%3px;}")
               .arg(handleColor)
               .arg(minHandleLength)
               .arg(radius);
    qss << QStringLiteral("QScrollBar::handle:horizontal:hover{background:%1;}").arg(handleHoverColor);
    qss << QStringLiteral("QScrollBar::handle:horizontal:pressed{background:%1;}").arg(handlePressedColor);
    // Clearing the pages and arrow lines lets the bar's own background show as the track behind
    // the handle.
    qss << QStringLiteral("QScrollBar::add-page:horizontal{background:none;}")
        << QStringLiteral("QScrollBar::sub-page:horizontal{background:none;}")
        << QStringLiteral("QScrollBar::add-line:horizontal{background:none;}")
        << QStringLiteral("QScrollBar::sub-line:horizontal{background:none;}");
    qss << QStringLiteral("QScrollBar:vertical{background:%1;padding:%2px;border-radius:%3px;max-width:%4px;}")
               .arg(background)
               .arg(padding)
               .arg(radius)
               .arg(thickness);
    qss << QStringLiteral("QScrollBar::handle:vertical{background:%1;min-height:%2px;border-radius:%3px;}")
               .arg(handleColor)
               .arg(minHandleLength)
               .arg(radius);
    qss << QStringLiteral("QScrollBar::handle:vertical:hover{background:%1;}").arg(handleHoverColor);
    qss << QStringLiteral("QScrollBar::handle:vertical:pressed{background:%1;}").arg(handlePressedColor);
    qss << QStringLiteral("QScrollBar::add-page:vertical{background:none;}")
        << QStringLiteral("QScrollBar::sub-page:vertical{background:none;}")
        << QStringLiteral("QScrollBar::add-line:vertical{background:none;}")
        << QStringLiteral("QScrollBar::sub-line:vertical{background:none;}");
    bar->setStyleSheet(qss.join(QString()));
}
