#pragma once

#include <QDialog>
#include <QVariant>

#include "dialog/WindowDrag.h"

class QEvent;
class QKeyEvent;

// Base of the program's small boxes: a frameless, translucent tool window, moved by dragging its body,
// closed by Esc and confirmed by Return or Enter, styled from a style-sheet resource.
class QBaseDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QBaseDialog(QWidget* parent = nullptr);
    ~QBaseDialog() override;

    // Called once by each subclass constructor after its form is built.
    virtual void initDialog(const QString& qss, bool shadow);
    virtual void loadStyleSheet(const QString& qss);
    virtual void onEscapeKey();
    virtual void onEnterKey();

    // Runs the box modally, activating its window 10 ms after the modal loop started; 1 accepted, 0 rejected.
    int execActivated();
    // Runs the box modally centred over its parent widget (where it is without one).
    int execInParentCenter();
    // Sets a property and re-polishes the widget so that style-sheet selectors on it apply at once.
    void setWidgetProperty(QWidget* w, const char* name, const QVariant& value);

public slots:
    void onClose();
    void onOK();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    WindowDrag drag;
};
