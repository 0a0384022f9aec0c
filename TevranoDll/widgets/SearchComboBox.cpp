#include "widgets/SearchComboBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

#include "dialog/UiScale.h"
#include "ui_SearchComboBox.h"

SearchComboBox::SearchComboBox(QWidget* parent)
    : QComboBox(parent)
    , ui(new Ui::SearchComboBox)
{
    ui->setupUi(this);
    UiScale::apply(this);
    installEventFilter(this);
}

SearchComboBox::~SearchComboBox() = default;

bool SearchComboBox::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched)
    if (event->type() != QEvent::KeyPress)
        return false;
    // Only the focus goes on: the box itself hands the key to its line edit, so a copy of the key posted there
    // as well would type every character twice.
    if (QLineEdit* edit = lineEdit())
        QCoreApplication::postEvent(
            edit, new QFocusEvent(QEvent::FocusIn, Qt::OtherFocusReason), Qt::NormalEventPriority);
    return false;
}
