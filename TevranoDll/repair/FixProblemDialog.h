#pragma once

#include <QDialog>

class QPaintEvent;

namespace Ui {
class FixProblemDialog;
}

// The prompt after a scan that found problems: how many, what they may cause, and "立即修复".
// exec() gives 1 when the user chose to repair, 0 when the dialog was closed.
class FixProblemDialog : public QDialog
{
    Q_OBJECT

public:
    FixProblemDialog(int count, QWidget* parent = nullptr);
    ~FixProblemDialog() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::FixProblemDialog* ui;
};
