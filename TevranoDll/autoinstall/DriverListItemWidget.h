#pragma once

#include "net/DownloadInfo.h"

#include <QWidget>

class QEvent;
class QListWidgetItem;

namespace Ui {
class DriverListItemWidget;
}

// One row of a driver result list: brand picture, driver name, size and a "下载" button that hands the row's
// driver to the page. Hovering the row colours the name.
class DriverListItemWidget : public QWidget
{
    Q_OBJECT

public:
    DriverListItemWidget(QListWidgetItem* item, DownloadInfo info, QWidget* parent = nullptr);
    ~DriverListItemWidget() override;

    // A copy of the driver the row shows; the pages compare names with it to skip repeats.
    DownloadInfo driverInfo() const;

signals:
    void signalDownload(DownloadInfo driverInfo);

public slots:
    void onDownload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::DriverListItemWidget* ui;
    DownloadInfo info;
    // The list entry carrying the row; kept for the page, never read here.
    QListWidgetItem* item;
};
