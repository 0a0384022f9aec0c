#pragma once

#include "HRequest.h"
#include "net/DownloadInfo.h"

#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class DownloadDialog;
class DrvskyScanner;
class DyjqdScanner;
class QCloseEvent;
class QEvent;
class QLineEdit;
class QMovie;
class QStringListModel;
class SiteScanner;

namespace Ui {
class ManualInstallWidget;
}

// The main window's page for finding a driver by hand: the user types a brand or model (with suggestions from
// the driver service) or picks a brand, and the page lists the drivers that the driver service and, when it
// finds fewer than 20, the two driver sites know. A row's download button hands the driver to the download
// dialog. A search always ends: when its sources stay silent past the search limit it ends as no result, and
// reports that come in for an earlier search are dropped.
class ManualInstallWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ManualInstallWidget(QWidget* parent = nullptr);
    ~ManualInstallWidget() override;

    // The longest a search may wait for its sources ("manualSearchTimeout" seconds; by default the driver
    // query's limit and one site search's page limit, plus a little).
    static int searchTimeLimitMs();

    bool isSearching() const { return searching; }
    int noResults() const { return noResultCount; }

public slots:
    void onStartScan();
    void onInfoGet(DownloadInfo info);
    void onAllLoad();
    void onStop();
    void onNoResult();
    void onDownload(DownloadInfo info);
    void onOpenDownloadDir();
    void onHelp();
    void onKeyWordChanged(QString keyWord);
    void onSearchResultReceived(bool ok, const QValue& value, const QString& message);
    void restartDownload();
    void onSetSearchQuery(QString text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initConnections();
    void initOthers();
    void reset();
    void startDyjqdScanner(const QString& keyword);
    void startDrvskyScanner(const QString& keyword);
    void setSuggestionsEnabled(bool on);
    void showCompleterPopup();

    // The sources of the current search went quiet past the limit: the search ends as no result.
    void onSearchTimeout();
    // Ends the current search: no more waiting, the result or no-result panel by what is listed.
    void endSearchAsNoResult();
    QStringListModel* suggestionModel(QLineEdit* edit) const;
    // Forwards a site scanner's reports while its search is the current one.
    void connectScanner(SiteScanner* scanner);
    // Lets the sources of the search so far go; reports that still come for it are dropped.
    void dropEarlierSearch();
    // Whether serial is the current search's; a report of an earlier one is dropped (and said so).
    bool isCurrent(quint64 serial) const;

    std::unique_ptr<Ui::ManualInstallWidget> ui;
    std::shared_ptr<DyjqdScanner> dyjqdScanner;
    std::shared_ptr<DrvskyScanner> drvskyScanner;
    std::shared_ptr<DownloadDialog> downloadDialog;
    std::shared_ptr<QMovie> searchMovie;
    bool searching = false;
    QLineEdit* currentEdit = nullptr;
    DownloadInfo downloadInfo;
    int noResultCount = 0;

    // Number of the current search; reports carry the number of the search they belong to.
    quint64 searchSerial = 0;
    QTimer searchTimer;
    std::unique_ptr<QStringListModel> suggestions;
    std::unique_ptr<QStringListModel> suggestions2;
    QMetaObject::Connection keyWordConnection;
    QMetaObject::Connection keyWordConnection2;
};
