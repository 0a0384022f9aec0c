#pragma once

#include <QWidget>

namespace Ui {
class ShowStepWidget;
}

// The four-step strip along the bottom of the install and repair pages. It only displays: the owner
// sets the wording once and then the step reached.
class ShowStepWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowStepWidget(QWidget* parent = nullptr);
    ~ShowStepWidget() override;

    // 0: install wording, 1: repair wording; any other mode keeps the captions.
    void setMode(int mode);
    // Marks steps 1 to step as reached and the later ones as ahead; any value outside 1 to 4 clears all.
    void setStep(int step);

private:
    Ui::ShowStepWidget* ui;
};
