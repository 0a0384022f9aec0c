#pragma once

#include <memory>

#include <QString>

#include "dialog/QBaseDialog.h"

class QMovie;

namespace Ui
{
class SimpleDialog;
}

// One small box with two pages: 0, the download-folder setting; 1, the splash shown while the
// app-recommendation program starts.
class SimpleDialog : public QBaseDialog
{
    Q_OBJECT

public:
    explicit SimpleDialog(int page, QWidget* parent = nullptr);
    ~SimpleDialog() override;

    // Centres the box in its parent (stays put without one) and shows it without a modal run.
    void showInParentCenter();

private slots:
    void onChooseFolder();
    void onConfirm();

private:
    void showFolder(const QString& folder);

    std::shared_ptr<QMovie> movie;
    Ui::SimpleDialog* ui = nullptr;
    // The folder as chosen; the label may show it shortened.
    QString downloadFolder;
};
