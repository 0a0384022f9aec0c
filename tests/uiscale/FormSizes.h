#pragma once

#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

// The sizes the program's forms (the .ui files of TevranoDll) give their widgets at scale 1, by form and object
// name: what a scaled window is measured against.
class FormSizes
{
public:
    struct Widget
    {
        // Set sizes only; a dimension Designer leaves open is 0 (minimum) or QWIDGETSIZE_MAX (maximum).
        QSize minimum {0, 0};
        QSize maximum {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
        // The geometry of a widget placed outside a layout, and the form's own size on its root.
        QRect geometry;
        bool placed = false;
    };
    struct Form
    {
        QString rootName;
        QHash<QString, Widget> widgets;
    };

    // Reads every form under the folder; errorString() says what could not be read.
    explicit FormSizes(const QString& folder);

    QString errorString() const { return m_error; }
    // The form of a class (the .ui file named after it), null when it has none.
    const Form* form(const QString& className) const;

private:
    bool read(const QString& path);

    QHash<QString, Form> m_forms;
    QString m_error;
};
