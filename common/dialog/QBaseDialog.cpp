/*
 * Holds the behaviour the frameless dialogs share. initDialog sets the window flags, sends the
 * dialog's own events through its event filter to the drag helper, loads the scaled style sheet
 * and may add a drop shadow. Key presses send Esc to onEscapeKey and Return or Enter to
 * onEnterKey, which subclasses may override.
 */
#include "dialog/QBaseDialog.h"

#include <QKeyEvent>
#include <QStyle>
#include <QTimer>

#include "dialog/QCustomShadowEffect.h"
#include "QUIScale.h"

namespace
{
constexpr int kActivateDelayMs = 10;
constexpr double kShadowBlurRadius = 8.0;
constexpr double kShadowDistance = 1.0;
const QColor kShadowColor(0, 0, 0, 52);
} // namespace

QBaseDialog::QBaseDialog(QWidget* parent) : QDialog(parent) {}

QBaseDialog::~QBaseDialog() = default;

void QBaseDialog::initDialog(const QString& qss, bool shadow)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setProperty("dialog", true);
    // Without this filter the dialog's own mouse events never reach drag, and the window could not
    // be moved.
    installEventFilter(this);
    loadStyleSheet(qss);
    if (shadow) {
        auto* effect = new QCustomShadowEffect();
        effect->setBlurRadius(kShadowBlurRadius);
        effect->setDistance(kShadowDistance);
        effect->setColor(kShadowColor);
        // The widget takes ownership of the effect, which widens the painted area by blur radius
        // plus distance, 9 pixels here.
        setGraphicsEffect(effect);
        update();
    }
}

void QBaseDialog::loadStyleSheet(const QString& qss)
{
    setStyleSheet(QUIScale::loadQss(qss));
}

void QBaseDialog::onEscapeKey()
{
    reject();
}

void QBaseDialog::onEnterKey()
{
    accept();
}

void QBaseDialog::onClose()
{
    reject();
}

void QBaseDialog::onOK()
{
    accept();
}

int QBaseDialog::execActivated()
{
    // The timer fires from inside exec's event loop, after the window is shown.
    QTimer::singleShot(kActivateDelayMs, this, [this] { activateWindow(); });
    return exec();
}

int QBaseDialog::execInParentCenter()
{
    if (QWidget* parent = parentWidget()) {
        // The centre is worked out in parent coordinates and then mapped to screen ones: a 400x300
        // parent and a 200x100 box give (100, 100) before mapping.
        const QPoint centre((parent->width() - width()) / 2, (parent->height() - height()) / 2);
        move(parent->mapToGlobal(centre));
    }
    return exec();
}

void QBaseDialog::setWidgetProperty(QWidget* w, const char* name, const QVariant& value)
{
    if (!w)
        return;
    w->setProperty(name, value);
    w->style()->unpolish(w);
    w->style()->polish(w);
}

bool QBaseDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && drag.handle(this, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void QBaseDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        onEscapeKey();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onEnterKey();
        break;
    default:
        break;
    }
    // The plain widget handler, so QDialog's default-button and Esc handling never take part.
    QWidget::keyPressEvent(event);
}
