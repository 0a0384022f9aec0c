#pragma once

#include <memory>

#include <QString>
#include <QWidget>

class QSettings;
class QWebEngineView;

namespace Ui {
class TutorialWidget;
}

// The tutorial page: a list of titles read from the tutorial list "common.ini"; a title opens its web page in
// the content page, and the return button leads back to the list.
class TutorialWidget : public QWidget
{
    Q_OBJECT

public:
    // Reads "common.ini" beside the program.
    explicit TutorialWidget(QWidget* parent = nullptr);
    // Reads the given list file.
    TutorialWidget(const QString& listFile, QWidget* parent);
    ~TutorialWidget() override;

    // The list file the page reads: beside the program, so the start folder does not matter.
    static QString defaultListFile();

    // Rows are bounded: a list naming more entries than this shows only the first ones.
    static constexpr int kMaxTutorials = 1000;
    // A pick reloads its page this long after it, if that page is shown by then.
    static constexpr int kReloadDelayMs = 100;

public slots:
    // Opens entry index + 1 in the content page.
    void onIndexChanged(int index);

private:
    void loadSettings();
    void initList();
    int tutorialCount();
    QString tutorialText(int n);
    QString tutorialUrl(int n);
    QString tutorialValue(const QString& keyPattern, int n);

    std::unique_ptr<Ui::TutorialWidget> ui;
    QWebEngineView* webView = nullptr;
    std::unique_ptr<QSettings> settings;
    QString listFile;
    // Number of the latest click on a row; only its reload runs.
    quint64 openSerial = 0;
    // The latest click named no web address: the view stays blank until the next one.
    bool blankPicked = false;
};
