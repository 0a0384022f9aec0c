/*
 * Answers the program's modal boxes from a 5 ms timer. Each tick looks at QApplication's active
 * modal widget, and when it is a visible GMsgBox or QToolTipWidget it records the box's kind,
 * title and text, hands them to the optional hook, and clicks the button the oldest planned answer
 * picks. Answers are queued by answerNext and used up one per box; clear() drops both the records
 * and any unused answers. While the hook runs, m_inHook makes every tick return at once.
 */
#include "BoxWatcher.h"

#include "ModalAnswer.h"
#include "widgets/GMsgBox.h"
#include "widgets/QToolTipWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>

namespace {
// Short enough that a box is answered soon after its nested loop starts; a tick with no modal
// widget returns at once.
constexpr int kPollMs = 5;

// A missing label gives an empty string, so the box is still recorded.
QString labelText(QWidget* box, const char* name)
{
    const auto* label = box->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Does nothing when the box has no button of that name.
void click(QWidget* box, const char* name)
{
    if (auto* button = box->findChild<QPushButton*>(QLatin1String(name)))
        button->click();
}
} // namespace

BoxWatcher::BoxWatcher(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start();
}

void BoxWatcher::answerNext(bool confirm)
{
    m_answers.append(confirm);
}

void BoxWatcher::onBox(std::function<void(QWidget*, const Box&)> hook)
{
    m_hook = std::move(hook);
}

QStringList BoxWatcher::texts() const
{
    QStringList all;
    for (const Box& box : m_boxes)
        all << box.text;
    return all;
}

void BoxWatcher::clear()
{
    m_boxes.clear();
    m_answers.clear();
}

void BoxWatcher::runHook(QWidget* box, const Box& seen)
{
    if (!m_hook)
        return;
    // The rollback sets m_inHook back to false when the hook returns, so ticks resume; while it is
    // true, a hook that waits cannot have the same open box recorded and answered a second time.
    const QScopedValueRollback<bool> inHook(m_inHook, true);
    m_hook(box, seen);
}

void BoxWatcher::poll()
{
    if (m_inHook)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    const bool known = qobject_cast<GMsgBox*>(modal) || qobject_cast<QToolTipWidget*>(modal);
    if (!known)
        return;
    // With no planned answer left the box is confirmed; otherwise the oldest planned answer is
    // used up here.
    const bool confirm = m_answers.isEmpty() ? true : m_answers.takeFirst();
    if (qobject_cast<GMsgBox*>(modal)) {
        const Box seen {QStringLiteral("message"), labelText(modal, "labelTitle"), labelText(modal, "labelMsg")};
        m_boxes.append(seen);
        runHook(modal, seen);
        const auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOk"));
        // Confirming clicks btnOk only when the box shows it: a box whose OK button is missing or
        // hidden gets btnCancel even when confirm is true.
        const char* button = confirm && ok && ok->isVisible() ? "btnOk" : "btnCancel";
        const QString unended = QStringLiteral("clicking %1 did not end the message box \"%2\"");
        // The lambda copies the widget pointer and the button name, so it does not depend on this
        // call's locals.
        TestSupport::answerModal(
            modal, [=] { click(modal, button); }, unended.arg(QLatin1String(button), seen.text));
    } else if (qobject_cast<QToolTipWidget*>(modal)) {
        const Box seen {QStringLiteral("confirm"), labelText(modal, "labelTitle"), labelText(modal, "labelTipText1")};
        m_boxes.append(seen);
        runHook(modal, seen);
        // Confirmation boxes are answered by their operation buttons: the first confirms, the
        // second cancels.
        const char* button = confirm ? "btnOpera1" : "btnOpera2";
        const QString unended = QStringLiteral("clicking %1 did not end the confirmation box \"%2\"");
        TestSupport::answerModal(
            modal, [=] { click(modal, button); }, unended.arg(QLatin1String(button), seen.text));
    }
}
