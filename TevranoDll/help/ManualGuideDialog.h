#pragma once

#include "dialog/QExBaseDialog.h"

#include <QUrl>

#include <memory>

class QShowEvent;
class QWebEnginePage;
class QWebEngineView;

namespace Ui {
class ManualGuideDialogClass;
}

// The add-printer tutorial of the documentation site, with a tab each for Windows 7, 10 and 11. One instance
// serves the process: showGuide() makes it on first use, closing only hides it, releaseGuide() ends it.
// A tab's page is made and loaded the first time the tab is chosen and kept as the user left it.
class ManualGuideDialog : public QExBaseDialog
{
    Q_OBJECT

public:
    enum Tab { Win7 = 0, Win10 = 1, Win11 = 2 };

    explicit ManualGuideDialog(QWidget* parent = nullptr);
    ~ManualGuideDialog() override;

    // Shows the one instance (made on the first call); returns at once.
    static void showGuide();
    // Schedules the instance for deletion; the next showGuide() builds a new one.
    static void releaseGuide();
    // The instance while it exists.
    static ManualGuideDialog* guide();

    // The address of a tab's page: the documentation site ("docsSite") with the tab's path. Empty when the site
    // is not a web (http, https) address: nothing else is loaded in the guide.
    static QUrl tabUrl(Tab tab);

    QWebEngineView* webView() const { return view; }
    // The tab's page; null until the tab was first chosen.
    QWebEnginePage* page(Tab tab) const;

public slots:
    void toWin7Guide();
    void toWin10Guide();
    void toWin11Guide();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void toGuide(Tab tab);

    std::unique_ptr<Ui::ManualGuideDialogClass> ui;
    QWebEngineView* view = nullptr;
    QWebEnginePage* pages[3] = {nullptr, nullptr, nullptr};
};
