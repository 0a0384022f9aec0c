#pragma once

#include <QString>

#include <functional>

#include "TestSupport.h"

class QWidget;

namespace TestSupport {
// Gives a widget that code under test runs modally (a menu's or a dialog's exec, which the test reaches only from a
// timer inside that run) the test's answer, and bounds the rest of its run: if the widget still shows ms after the
// answer, the test fails with unended, which names what did not happen, and the widget is hidden. Hiding ends the run
// even where a close is refused, so the test returns and fails instead of hanging until the suite's time limit.
// The bound goes with the widget, or as soon as it hides.
void answerModal(
    QWidget* modal, const std::function<void()>& answer, const QString& unended, int ms = TestSupport::waitMs());
} // namespace TestSupport
