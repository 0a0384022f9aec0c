#pragma once

class QWidget;

// Puts a shown top-level window above all others (on) or back among them (off). Putting it on top also
// brings it to the front.
void setWindowTopMost(QWidget* window, bool on);
