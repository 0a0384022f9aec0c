/*
 * Sets up a variant of the base dialog whose window is frameless but not a tool window.
 * ShadowedBody paints its body and shadow on every paint event.
 */
#include "dialog/QExBaseDialog.h"

#include <QIcon>

#include "dialog/ShadowedBody.h"

QExBaseDialog::QExBaseDialog(QWidget* parent) : QBaseDialog(parent) {}

QExBaseDialog::~QExBaseDialog() = default;

void QExBaseDialog::initDialog(const QString& qss, bool shadow)
{
    Q_UNUSED(shadow)
    setAttribute(Qt::WA_TranslucentBackground);
    // Unlike the base class, no Qt::Tool flag is set here.
    setWindowFlags(Qt::FramelessWindowHint);
    setProperty("dialog", true);
    installEventFilter(this);
    loadStyleSheet(qss);
    setWindowIcon(QIcon(QStringLiteral(":/Images/printerIco2.ico")));
}

void QExBaseDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    ShadowedBody::paint(this);
}
