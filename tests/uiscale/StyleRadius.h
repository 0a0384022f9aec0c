#pragma once

#include <QString>

class QWidget;

// The corner radius that the style sheets in force give a widget's own box, found the way Qt's style sheet
// style finds it: the widget's own sheet before its parents' and the application's, and within one sheet the
// most specific matching rule (the later of equals). Rules for sub-controls ("::chunk") are not the widget's
// box; of the pseudo-states only those of its resting state count (orientation, checked, enabled).
class StyleRadius
{
public:
    struct Found
    {
        // The largest corner, in pixels; 0 when no rule rounds the widget.
        int pixels = 0;
        // The rule that gives it, for messages.
        QString rule;
        // The rule names no widget of its own ("QWidget", "*"): it rounds every widget of a window, meant
        // for the window's body.
        bool everyWidget = false;
    };

    static Found of(const QWidget* widget);
};
