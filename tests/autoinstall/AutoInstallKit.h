#pragma once

// What the automatic install page's tests share: reaching the page's widgets by name and reading what it shows.
#include "autoinstall/AutoInstallWidget.h"
#include "autoinstall/DriverListItemWidget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QStringList>

namespace AutoInstallKit {
template <typename T = QWidget> T* child(const QWidget* parent, const QString& name)
{
    return parent->findChild<T*>(name);
}

inline QString currentPage(const QWidget* page)
{
    return child<QStackedWidget>(page, QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

inline QString currentFinishPage(const QWidget* page)
{
    return child<QStackedWidget>(page, QStringLiteral("stackedWidgetFinish"))->currentWidget()->objectName();
}

// The last step the strip marks (0: none).
inline int markedStep(const QWidget* page)
{
    int marked = 0;
    for (int step = 1; step <= 4; ++step) {
        const auto* label = child<QLabel>(page, QStringLiteral("label_step_%1").arg(step));
        if (label && label->property("state").toString() == QLatin1String("stepLabelCheck"))
            marked = step;
    }
    return marked;
}

inline QList<DriverListItemWidget*> rows(const QWidget* page)
{
    auto* list = child<QListWidget>(page, QStringLiteral("listWidget"));
    QList<DriverListItemWidget*> found;
    for (int i = 0; i < list->count(); ++i) {
        if (auto* row = qobject_cast<DriverListItemWidget*>(list->itemWidget(list->item(i))))
            found.append(row);
    }
    return found;
}

inline QStringList rowNames(const QWidget* page)
{
    QStringList names;
    for (const DriverListItemWidget* row : rows(page))
        names.append(row->driverInfo().name);
    return names;
}

// A JSON value with the attached printer's model name replaced in every text it holds.
inline QJsonValue renamed(const QJsonValue& value, const QString& name)
{
    if (value.isString()) {
        QString text = value.toString();
        return text.replace(QStringLiteral("EPSON L3150 Series"), name);
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray())
            array.append(renamed(element, name));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = renamed(it.value(), name);
        return object;
    }
    return value;
}

// The attached printer under another model name (its USB devices renamed); the name may hold any text.
inline void renameUsbPrinter(QJsonObject& machine, const QString& name)
{
    machine.insert(QStringLiteral("devices"), renamed(machine.value(QStringLiteral("devices")), name));
}

// A driver service answer with count entries named "<prefix> n".
inline QJsonObject serviceAnswer(const QString& fileHost, const QString& prefix, int count)
{
    QJsonArray data;
    for (int i = 1; i <= count; ++i) {
        data.append(QJsonObject {{QStringLiteral("name"), QStringLiteral("%1 %2").arg(prefix).arg(i)},
            {QStringLiteral("download_url"), fileHost + QStringLiteral("/drivers/Epson_L3150_Printer.zip")}});
    }
    return QJsonObject {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("success")},
        {QStringLiteral("data"), data}};
}
} // namespace AutoInstallKit
