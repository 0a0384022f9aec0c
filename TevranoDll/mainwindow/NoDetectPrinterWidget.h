#pragma once

#include <QWidget>

class QPushButton;

namespace Ui {
class NoDetectPrinterWidgetClass;
}

// A page saying that no usable printer was found, with two hints and a way to the manual install mode.
class NoDetectPrinterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NoDetectPrinterWidget(QWidget* parent = nullptr);
    ~NoDetectPrinterWidget() override;

    // For a page that embeds this one and connects the button's clicked().
    QPushButton* manualModeButton() const;

private:
    Ui::NoDetectPrinterWidgetClass* ui;
};
