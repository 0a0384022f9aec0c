#pragma once

#include "ScreenLook.h"

#include <QSet>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// The labels that show text from outside the program (names from printers, the machine, the driver service and
// the sites) take plain text only: such a text holding markup is shown as it stands, never drawn as rich text.
// A label shows outside text when it is an ElidedLabel (the label made for it), when its form is known to show
// outside text in it (the table in the source), or when it shows a text the screens were fed as an outside
// name. The check notes which labels showed a fed text, so that a screen can tell it did not pass for want of
// one.
class OutsideLabels
{
public:
    // A text the screens get as a name from outside.
    void addFedText(const QString& text) { m_fed.append(text); }

    // The check to add to a ScreenLook; it refers to this object, which outlives the look.
    ScreenLook::Check check();

    // The object names of the labels that showed a fed text since the last call.
    QSet<QString> takeCarriers();

private:
    void checkWidget(const QWidget* widget, QStringList* faults);
    bool showsFedText(const QLabel* label) const;

    QStringList m_fed;
    QSet<QString> m_carriers;
};
