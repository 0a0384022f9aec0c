/*
 * Checks the style sheets that FlatUI and IconHelper build for widgets, and the icons that
 * IconHelper draws. Most slots style a fresh widget and compare its styleSheet() text, either
 * whole or by prefix, suffix or fragment, so the order of the rules and of the colour arguments is
 * part of what is tested. FlatUI::instance() and IconHelper::instance() are shared objects, so the
 * icon font size one call sets is what the next call starts from. Icon checks first convert images
 * to ARGB32, so equality depends on the pixels and not on the pixmap format.
 */
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "Style/FlatUI.h"
#include "Style/IconHelper.h"
#include "VistrelTests.h"

namespace {
QImage iconImage(QToolButton* button)
{
    return button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage image(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class StyleTest : public QObject
{
    Q_OBJECT

private slots:
    void sliderHandleSizes_data();
    void sliderHandleSizes();
    void buttonAndLineEditSheets();
    void scrollBarSheet();
    void navigationBorderByType_data();
    void navigationBorderByType();
    void mismatchedButtonListsChangeNothing();
    void hoverSwapsIcons();
    void drawingKeepsLastPointSize();
};

void StyleTest::sliderHandleSizes_data()
{
    QTest::addColumn<int>("thickness");
    QTest::addColumn<QString>("handle");
    // The handle width is three times the thickness and the radius is half of that, rounded down:
    // 4 gives 12 and 6, and 5 gives 15 and 7. The -4px margins do not follow the thickness.
    QTest::newRow("4") << 4 << "{width:12px;margin-top:-4px;margin-bottom:-4px;border-radius:6px;";
    QTest::newRow("5") << 5 << "{width:15px;margin-top:-4px;margin-bottom:-4px;border-radius:7px;";
}

void StyleTest::sliderHandleSizes()
{
    QFETCH(int, thickness);
    QFETCH(QString, handle);
    QSlider slider;
    FlatUI::instance()->styleSlider(
        &slider, thickness, QStringLiteral("#111"), QStringLiteral("#222"), QStringLiteral("#333"));
    const QString qss = slider.styleSheet();
    QVERIFY2(qss.contains(QStringLiteral("QSlider::handle:horizontal") + handle), qPrintable(qss));
    // The handle gradient ends in the third colour.
    QVERIFY(qss.contains(QStringLiteral("stop:0.7 #FFFFFF,stop:0.8 #333);}")));
    QVERIFY(qss.startsWith(QStringLiteral("QSlider::groove:horizontal{background:#111;height:%1px;border-radius:0px;}"
                                          "QSlider::add-page:horizontal{background:#111;")
                               .arg(thickness)));
    // Vertical pages take the colours the other way round.
    QVERIFY(qss.contains(QStringLiteral("QSlider::add-page:vertical{width:%1px;border-radius:0px;background:#222;}"
                                        "QSlider::sub-page:vertical{width:%1px;border-radius:0px;background:#111;}")
                             .arg(thickness)));
    // Two calls return the same object.
    QCOMPARE(FlatUI::instance(), FlatUI::instance());
}

void StyleTest::buttonAndLineEditSheets()
{
    QPushButton button;
    // After radius 3 and padding 5, the colours come in pairs of background then text, for the
    // normal, hover and pressed states.
    FlatUI::instance()->styleButton(&button, 3, 5, QStringLiteral("#a0a0a0"), QStringLiteral("#b0b0b0"),
        QStringLiteral("#c0c0c0"), QStringLiteral("#d0d0d0"), QStringLiteral("#e0e0e0"), QStringLiteral("#f0f0f0"));
    QCOMPARE(button.styleSheet(),
        QStringLiteral("QPushButton{border-style:none;padding:5px;border-radius:3px;color:#b0b0b0;background:#a0a0a0;}"
                       "QPushButton:hover{color:#d0d0d0;background:#c0c0c0;}QPushButton:pressed{color:#f0f0f0;"
                       "background:#e0e0e0;}"));
    QLineEdit edit;
    // Radius 4 and a 1px border. The 3px padding comes from neither number, and the second colour
    // applies only on focus.
    FlatUI::instance()->styleLineEdit(&edit, 4, 1, QStringLiteral("gray"), QStringLiteral("blue"));
    QCOMPARE(edit.styleSheet(),
        QStringLiteral("QLineEdit{border-style:none;padding:3px;border-radius:4px;border:1px solid gray;}"
                       "QLineEdit:focus{border:1px solid blue;}"));
}

void StyleTest::scrollBarSheet()
{
    QScrollBar bar;
    // 4 is the radius, 60 is the handle's minimum length and 8 is the bar's maximum thickness, as
    // the horizontal rules show.
    FlatUI::instance()->styleScrollBar(&bar, 4, 60, 8, QStringLiteral("#101010"), QStringLiteral("#202020"),
        QStringLiteral("#303030"), QStringLiteral("#404040"));
    const QString qss = bar.styleSheet();
    QVERIFY(qss.startsWith(
        QStringLiteral("QScrollBar:horizontal{background:#101010;padding:0px;border-radius:4px;max-height:8px;}"
                       "QScrollBar::handle:horizontal{background:#202020;min-width:60px;border-radius:4px;}")));
    QVERIFY(qss.endsWith(QStringLiteral("QScrollBar::sub-line:vertical{background:none;}")));
    // Eight rules are cleared to background:none, and the vertical sub-line rule comes last.
    QCOMPARE(qss.count(QStringLiteral("background:none;")), 8);
}

void StyleTest::navigationBorderByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("border");
    QTest::newRow("top") << "top"
                         << "border-width:2px 0px 0px 0px;padding:2px 4px 4px 4px;";
    QTest::newRow("right") << "right"
                           << "border-width:0px 2px 0px 0px;padding:4px 2px 4px 4px;";
    QTest::newRow("bottom") << "bottom"
                            << "border-width:0px 0px 2px 0px;padding:4px 4px 2px 4px;";
    QTest::newRow("left") << "left"
                          << "border-width:0px 0px 0px 2px;padding:4px 4px 4px 2px;";
    // Type names match only in lower case, so Left gets no border text at all.
    QTest::newRow("other type: empty border") << "Left"
                                              << "";
}

void StyleTest::navigationBorderByType()
{
    QFETCH(QString, type);
    QFETCH(QString, border);
    QWidget widget;
    // The first colour is the border of hovered, pressed and checked buttons. Then come the normal
    // and active backgrounds, followed by the normal and active text colours.
    IconHelper::styleNavigation(&widget, type, 2, QStringLiteral("#b0b0b0"), QStringLiteral("#505050"),
        QStringLiteral("#606060"), QStringLiteral("#707070"), QStringLiteral("#808080"));
    // The type appears as the flag value in every selector, and %2 inserts the row's border text.
    const QString expected
        = QStringLiteral("QWidget[flag=\"%1\"] QAbstractButton{border-style:none;border-radius:0px;padding:5px;"
                         "color:#707070;background:#505050;}"
                         "QWidget[flag=\"%1\"] QAbstractButton:hover,QWidget[flag=\"%1\"] QAbstractButton:pressed,"
                         "QWidget[flag=\"%1\"] QAbstractButton:checked{border-style:solid;%2border-color:#b0b0b0;"
                         "color:#808080;background:#606060;}")
              .arg(type, border);
    QCOMPARE(widget.styleSheet(), expected);
}

void StyleTest::mismatchedButtonListsChangeNothing()
{
    QWidget widget;
    widget.setStyleSheet(QStringLiteral("QWidget{}"));
    QToolButton a(&widget), b(&widget), c(&widget);
    IconHelper* helper = IconHelper::instance();
    // There are three buttons but only two icon characters, so the call must change no sheet,
    // pixmap or icon.
    helper->styleNavigationButtons(&widget, {&a, &b, &c}, {0x41, 0x42}, 12, 16, 16, QStringLiteral("left"), 2,
        QStringLiteral("#b0b0b0"), QStringLiteral("#505050"), QStringLiteral("#606060"), QStringLiteral("#000000"),
        QStringLiteral("#ff0000"));
    QCOMPARE(widget.styleSheet(), QStringLiteral("QWidget{}"));
    QVERIFY(helper->buttonPixmap(&a, true).isNull());
    QVERIFY(a.icon().isNull());
}

void StyleTest::hoverSwapsIcons()
{
    QWidget widget;
    widget.setObjectName(QStringLiteral("nav"));
    QToolButton plain(&widget);
    QToolButton checked(&widget);
    checked.setCheckable(true);
    checked.setChecked(true);
    IconHelper* helper = IconHelper::instance();
    helper->styleNavigationButtons(&widget, {&plain, &checked}, {0x41, 0x42}, 12, 24, 24, QStringLiteral("left"), 2,
        QStringLiteral("#b0b0b0"), QStringLiteral("#505050"), QStringLiteral("#606060"), QStringLiteral("#000000"),
        QStringLiteral("#ff0000"));
    // The bar's background rule is keyed to the widget's object name.
    QVERIFY(widget.styleSheet().contains(QStringLiteral("QWidget#nav{background:#505050;}")));
    // true selects the normal pixmap and false the one shown on hover. The two must differ, and
    // the button starts with the normal one.
    const QPixmap normal = helper->buttonPixmap(&plain, true);
    const QPixmap dark = helper->buttonPixmap(&plain, false);
    QCOMPARE(normal.size(), QSize(24, 24));
    QVERIFY(image(normal) != image(dark));
    QCOMPARE(iconImage(&plain), image(normal));

    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    // Enter and Leave are sent directly, so the swap is tested without a real pointer.
    QCoreApplication::sendEvent(&plain, &enter);
    QCOMPARE(iconImage(&plain), image(dark));
    QCoreApplication::sendEvent(&plain, &leave);
    QCOMPARE(iconImage(&plain), image(normal));

    // For a checked button, leaving does not restore the normal icon: it keeps the second pixmap.
    QCoreApplication::sendEvent(&checked, &enter);
    QCoreApplication::sendEvent(&checked, &leave);
    QCOMPARE(iconImage(&checked), image(helper->buttonPixmap(&checked, false)));
}

void StyleTest::drawingKeepsLastPointSize()
{
    IconHelper* helper = IconHelper::instance();
    QLabel label;
    // setLabelIcon puts the character into the label as text and sets both the label font and the
    // shared icon font to 18 points.
    helper->setLabelIcon(&label, QChar(0xf015), 18);
    QCOMPARE(label.text(), QString(QChar(0xf015)));
    QCOMPARE(label.font().pointSize(), 18);
    QCOMPARE(helper->iconFont().pointSize(), 18);
    // Drawing a pixmap also resizes the shared font, which stays at 9 afterwards.
    helper->iconPixmap(QStringLiteral("#123456"), QChar(0x41), 9, 10, 10);
    QCOMPARE(helper->iconFont().pointSize(), 9);
    QPushButton button;
    helper->setButtonIcon(&button, QChar(0x42), 11);
    // QChar(0x42) is B, so the button's text is the character itself.
    QCOMPARE(button.text(), QStringLiteral("B"));
    QCOMPARE(helper->iconFont().pointSize(), 11);
}

QObject* createStyleTest()
{
    // The caller owns the returned object, which has no parent.
    return new StyleTest;
}

#include "tst_style.moc"
