/*
 * Draws glyphs from an icon font loaded from the resources and uses them as label text, button
 * text or pixmaps. The navigation and frame stylers set a style sheet on the container.
 * registerButtons then renders each button's glyph twice, in the normal and the dark text colour,
 * and appends the button and both pixmaps to three parallel lists at the same index. The helper
 * filters events for its registered buttons and swaps to the dark pixmap when the mouse enters and
 * back when it leaves. buttonPixmap reads the same lists.
 */
#include "Style/IconHelper.h"

#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QToolButton>
#include <QVariant>

namespace {
const QString kIconFontResource = QStringLiteral(":/fontawesome-webfont.ttf");
// %1 is the type, used as the value of a "flag" property, so the rule matches only buttons inside
// a widget whose flag property equals that type. %2 is the text colour and %3 the background.
const QString kPlainButtonRule
    = QStringLiteral("QWidget[flag=\"%1\"] QAbstractButton{border-style:none;border-radius:0px;padding:5px;color:%2;"
                     "background:%3;}");
// %2 takes the border-width and padding text from borderPart; hover, pressed and checked buttons
// share this look.
const QString kDarkButtonRule = QStringLiteral(
    "QWidget[flag=\"%1\"] QAbstractButton:hover,QWidget[flag=\"%1\"] QAbstractButton:pressed,QWidget[flag=\"%1\"] "
    "QAbstractButton:checked{border-style:solid;%2border-color:%3;color:%4;background:%5;}");

// Puts the border on one side, with padding equal to the width there and twice the width
// elsewhere, so the content sits 2 × width in on every side. "left" with 2 gives "border-width:0px
// 0px 0px 2px;padding:4px 4px 4px 2px;". Any other type gives an empty string.
QString borderPart(const QString& type, int borderWidth)
{
    QString part;
    if (type == QLatin1String("top"))
        part = QStringLiteral("border-width:%1px 0px 0px 0px;padding:%1px %2px %2px %2px;");
    else if (type == QLatin1String("right"))
        part = QStringLiteral("border-width:0px %1px 0px 0px;padding:%2px %1px %2px %2px;");
    else if (type == QLatin1String("bottom"))
        part = QStringLiteral("border-width:0px 0px %1px 0px;padding:%2px %2px %1px %2px;");
    else if (type == QLatin1String("left"))
        part = QStringLiteral("border-width:0px 0px 0px %1px;padding:%2px %2px %2px %1px;");
    // The empty case skips arg, which would print a warning on a string with no placeholder.
    return part.isEmpty() ? part : part.arg(borderWidth).arg(borderWidth * 2);
}
} // namespace

IconHelper* IconHelper::instance()
{
    static IconHelper* theInstance = nullptr;
    static std::mutex lock;
    if (!theInstance) {
        std::lock_guard<std::mutex> guard(lock);
        if (!theInstance)
            theInstance = new IconHelper(qApp);
    }
    return theInstance;
}

IconHelper::IconHelper(QObject* parent)
    : QObject(parent)
{
    const int id = QFontDatabase::addApplicationFont(kIconFontResource);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // When the font fails to load, m_iconFont keeps its default font and the glyph codes are drawn
    // in that font.
    if (families.isEmpty())
        qDebug() << "load fontawesome-webfont.ttf error";
    else
        m_iconFont = QFont(families.first());
}

void IconHelper::setLabelIcon(QLabel* label, QChar icon, int pointSize)
{
    // One shared font serves every call, so each call sets the point size again before using it.
    m_iconFont.setPointSize(pointSize);
    label->setFont(m_iconFont);
    label->setText(icon);
}

void IconHelper::setButtonIcon(QAbstractButton* button, QChar icon, int pointSize)
{
    m_iconFont.setPointSize(pointSize);
    button->setFont(m_iconFont);
    button->setText(icon);
}

QPixmap IconHelper::iconPixmap(const QString& color, QChar icon, int pointSize, int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(QColor(color));
    painter.setBrush(QColor(color));
    m_iconFont.setPointSize(pointSize);
    painter.setFont(m_iconFont);
    // The glyph is centred in a transparent pixmap of width by height and drawn in the given
    // colour.
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(icon));
    painter.end();
    return pixmap;
}

QPixmap IconHelper::buttonPixmap(QToolButton* button, bool normal)
{
    const int index = m_buttons.indexOf(button);
    if (index < 0)
        return QPixmap();
    // A button that was never registered gets a null pixmap.
    return normal ? m_normalPixmaps.at(index) : m_darkPixmaps.at(index);
}

void IconHelper::styleNavigation(QWidget* widget, const QString& type, int borderWidth, const QString& borderColor,
    const QString& normalBackground, const QString& darkBackground, const QString& normalText, const QString& darkText)
{
    QStringList qss;
    qss << kPlainButtonRule.arg(type).arg(normalText).arg(normalBackground);
    qss << kDarkButtonRule.arg(type)
               .arg(borderPart(type, borderWidth))
               .arg(borderColor)
               .arg(darkText)
               .arg(darkBackground);
    widget->setStyleSheet(qss.join(QString()));
}

void IconHelper::styleNavigationButtons(QWidget* widget, const QList<QToolButton*>& buttons, const QList<int>& icons,
    int iconSize, int iconWidth, int iconHeight, const QString& type, int borderWidth, const QString& borderColor,
    const QString& normalBackground, const QString& darkBackground, const QString& normalText, const QString& darkText)
{
    // Buttons and icons pair by index, so nothing happens unless both lists are non-empty and of
    // equal length.
    if (buttons.isEmpty() || icons.isEmpty() || buttons.size() != icons.size())
        return;
    const QString border = borderPart(type, borderWidth);
    QStringList qss;
    // Only the first button's style is checked, and it decides the rule for all of them.
    if (buttons.first()->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
        // The border takes the background colour: it keeps the space without showing.
        qss << QStringLiteral("QWidget[flag=\"%1\"] QAbstractButton{border-style:solid;border-radius:0px;%2"
                              "border-color:%3;color:%4;background:%5;}")
                   .arg(type)
                   .arg(border)
                   .arg(normalBackground)
                   .arg(normalText)
                   .arg(normalBackground);
    } else {
        qss << kPlainButtonRule.arg(type).arg(normalText).arg(normalBackground);
    }
    qss << kDarkButtonRule.arg(type).arg(border).arg(borderColor).arg(darkText).arg(darkBackground);
    // Targets the container by its object name, so that name needs to be set.
    qss << QStringLiteral("QWidget#%1{background:%2;}").arg(widget->objectName()).arg(normalBackground);
    // These rules match any tool button whose parent is a QWidget under this container.
    qss << QStringLiteral("QWidget>QToolButton{border-width:0px;}");
    qss << QStringLiteral("QWidget>QToolButton{background-color:%1;color:%2;}").arg(normalBackground).arg(normalText);
    qss << QStringLiteral("QWidget>QToolButton:hover,QWidget>QToolButton:pressed,QWidget>QToolButton:checked{"
                          "background-color:%1;color:%2;}")
               .arg(darkBackground)
               .arg(darkText);
    widget->setStyleSheet(qss.join(QString()));
    registerButtons(buttons, icons, iconSize, iconWidth, iconHeight, normalText, darkText);
}

void IconHelper::styleFrameButtons(QFrame* frame, const QList<QToolButton*>& buttons, const QList<int>& icons,
    int iconSize, int iconWidth, int iconHeight, const QString& normalBackground, const QString& darkBackground,
    const QString& normalText, const QString& darkText)
{
    if (buttons.isEmpty() || icons.isEmpty() || buttons.size() != icons.size())
        return;
    QStringList qss;
    qss << QStringLiteral("QFrame>QToolButton{border-style:none;border-width:0px;}");
    qss << QStringLiteral("QFrame>QToolButton{background-color:%1;color:%2;}").arg(normalBackground).arg(normalText);
    qss << QStringLiteral("QFrame>QToolButton:hover,QFrame>QToolButton:pressed,QFrame>QToolButton:checked{"
                          "background-color:%1;color:%2;}")
               .arg(darkBackground)
               .arg(darkText);
    frame->setStyleSheet(qss.join(QString()));
    registerButtons(buttons, icons, iconSize, iconWidth, iconHeight, normalText, darkText);
}

void IconHelper::registerButtons(const QList<QToolButton*>& buttons, const QList<int>& icons, int iconSize,
    int iconWidth, int iconHeight, const QString& normalText, const QString& darkText)
{
    for (int i = 0; i < buttons.size(); ++i) {
        QToolButton* button = buttons.at(i);
        // Each int becomes one UTF-16 code unit, the glyph's code in the icon font.
        const QChar icon(static_cast<ushort>(icons.at(i)));
        const QPixmap normal = iconPixmap(normalText, icon, iconSize, iconWidth, iconHeight);
        const QPixmap dark = iconPixmap(darkText, icon, iconSize, iconWidth, iconHeight);
        button->setIcon(QIcon(normal));
        button->setIconSize(QSize(iconWidth, iconHeight));
        // Registering a button again appends it again; indexOf then finds its first entry.
        button->installEventFilter(this);
        m_buttons << button;
        m_normalPixmaps << normal;
        m_darkPixmaps << dark;
    }
}

bool IconHelper::eventFilter(QObject* watched, QEvent* event)
{
    // inherits checks the type by name before the static_cast.
    if (watched->inherits("QToolButton")) {
        auto* button = static_cast<QToolButton*>(watched);
        const int index = m_buttons.indexOf(button);
        if (index >= 0) {
            // Enter shows the dark pixmap. On Leave, a checked button keeps the dark pixmap and an
            // unchecked one goes back to normal.
            if (event->type() == QEvent::Enter)
                button->setIcon(QIcon(m_darkPixmaps.at(index)));
            else if (event->type() == QEvent::Leave)
                button->setIcon(QIcon(button->isChecked() ? m_darkPixmaps.at(index) : m_normalPixmaps.at(index)));
        }
    }
    // The base filter returns false, so the button still receives every event.
    return QObject::eventFilter(watched, event);
}
