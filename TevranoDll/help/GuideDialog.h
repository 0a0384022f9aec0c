#pragma once

#include "dialog/QExBaseDialog.h"

#include <QString>

#include <memory>

namespace Ui {
class GuideWidget;
}

// Help for the moment after a driver install: where to add the printer, and four sections for a printer that
// still does not work (driver folder, search again or read the model, troubleshooting, add-printer wizard and
// customer service). Ends with 1 when the user wants to search again, 0 when closed.
class GuideDialog : public QExBaseDialog
{
    Q_OBJECT

public:
    explicit GuideDialog(QWidget* parent = nullptr);
    ~GuideDialog() override;

    // The folder that "打开驱动目录" opens.
    void setDriverDir(const QString& dir);

public slots:
    void onOpenDir();
    void onShowModelHelp();
    void onResearch();
    void onGetGuide();
    void onContact();

private:
    std::unique_ptr<Ui::GuideWidget> ui;
    QString driverDir;
};
