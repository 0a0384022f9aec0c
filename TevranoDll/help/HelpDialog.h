#pragma once

#include "dialog/QBaseDialog.h"

#include <memory>

namespace Ui {
class HelpWidget;
}

// The small modal box that shows where the printer model is printed: a heading, an example picture and a
// short text. Each opening builds a fresh box; its caller destroys it when the modal run returns.
class HelpDialog : public QBaseDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);
    ~HelpDialog() override;

private:
    std::unique_ptr<Ui::HelpWidget> ui;
};
