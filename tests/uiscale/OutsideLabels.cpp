#include "OutsideLabels.h"

#include "autoinstall/AutoInstallWidget.h"
#include "autoinstall/DriverListItemWidget.h"
#include "download/DownloadDialog.h"
#include "hardware/HardwareInfoWidget.h"
#include "mainwindow/MainWidget.h"
#include "repair/FixedListItemWidget.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GMsgBox.h"

#include <QLabel>
#include <QList>
#include <QMetaObject>

namespace {
// What a label keeps of a fed text however it elides it.
constexpr int kFedBeginning = 8;

struct FormLabels
{
    const QMetaObject* form;
    QStringList labels;
};

// The labels of each form that show outside text, whether or not the form shows them through an ElidedLabel: a
// label named here and missing from its form is a fault, so that a renamed label cannot leave the check idle.
const QList<FormLabels>& formLabels()
{
    static const QList<FormLabels> table {
        {&AutoInstallWidget::staticMetaObject, {QStringLiteral("labelPrinterType")}},
        {&DriverListItemWidget::staticMetaObject, {QStringLiteral("labelDriverName"), QStringLiteral("labelSize")}},
        {&DownloadDialog::staticMetaObject,
            {QStringLiteral("labelTitle"), QStringLiteral("labelTitle_2"), QStringLiteral("labelTitle_3")}},
        {&FixedListItemWidget::staticMetaObject, {QStringLiteral("label_list_content_0")}},
        {&HardwareInfoWidget::staticMetaObject,
            {QStringLiteral("labelDeviceName"), QStringLiteral("labelSystemVersion"), QStringLiteral("labelInfoCpu"),
                QStringLiteral("labelInfoBoard"), QStringLiteral("labelInfoGpu"), QStringLiteral("labelInfoMemory"),
                QStringLiteral("labelInfoHardDisk"), QStringLiteral("labelInfoScreen"),
                QStringLiteral("labelInfoAudioCard"), QStringLiteral("labelInfoNetCard")}},
        {&MainWidget::staticMetaObject, {QStringLiteral("labelNickname")}},
        {&GMsgBox::staticMetaObject, {QStringLiteral("labelMsg")}},
    };
    return table;
}

QString formatName(Qt::TextFormat format)
{
    switch (format) {
    case Qt::PlainText:
        return QStringLiteral("plain text");
    case Qt::RichText:
        return QStringLiteral("rich text");
    case Qt::AutoText:
        return QStringLiteral("rich text when it looks like markup");
    case Qt::MarkdownText:
        return QStringLiteral("markdown");
    }
    return QString::number(format);
}

// Whether the nearest enclosing form the table knows names the label.
bool namedByItsForm(const QLabel* label)
{
    for (const QWidget* parent = label->parentWidget(); parent; parent = parent->parentWidget()) {
        for (const FormLabels& entry : formLabels()) {
            if (parent->metaObject() == entry.form)
                return entry.labels.contains(label->objectName());
        }
        if (parent->isWindow())
            break;
    }
    return false;
}

QString richTextFault(const QLabel* label, const QString& why)
{
    return QStringLiteral("%1 shows %2 and takes %3: \"%4\"")
        .arg(label->objectName(), why, formatName(label->textFormat()), label->text().left(80));
}
} // namespace

ScreenLook::Check OutsideLabels::check()
{
    return
        [this](const QWidget* widget, const ScreenLook::Context&, QStringList* faults) { checkWidget(widget, faults); };
}

QSet<QString> OutsideLabels::takeCarriers()
{
    QSet<QString> carriers;
    carriers.swap(m_carriers);
    return carriers;
}

bool OutsideLabels::showsFedText(const QLabel* label) const
{
    const QString shown = label->text();
    for (const QString& fed : m_fed) {
        if (shown.contains(ElidedLabel::oneLine(fed).left(kFedBeginning)))
            return true;
    }
    return false;
}

void OutsideLabels::checkWidget(const QWidget* widget, QStringList* faults)
{
    // A form that shows outside text has its labels for it; those not shown now (on another page of a stack)
    // are not looked at themselves, and take plain text all the same.
    for (const FormLabels& entry : formLabels()) {
        if (widget->metaObject() != entry.form)
            continue;
        for (const QString& name : entry.labels) {
            const auto* label = widget->findChild<const QLabel*>(name);
            if (!label)
                faults->append(QStringLiteral("no label %1 for outside text").arg(name));
            else if (!label->isVisibleTo(label->window()) && label->textFormat() != Qt::PlainText)
                faults->append(richTextFault(label, QStringLiteral("outside text")));
        }
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label)
        return;
    const bool fed = showsFedText(label);
    if (fed)
        m_carriers.insert(label->objectName());
    if (label->textFormat() == Qt::PlainText)
        return;
    if (fed)
        faults->append(richTextFault(label, QStringLiteral("a name from outside")));
    else if (namedByItsForm(label))
        faults->append(richTextFault(label, QStringLiteral("outside text")));
    else if (qobject_cast<const ElidedLabel*>(label))
        faults->append(richTextFault(label, QStringLiteral("outside text (an ElidedLabel)")));
}
