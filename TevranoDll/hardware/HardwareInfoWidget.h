#pragma once

#include <memory>

#include <QList>
#include <QWidget>

#include "JsonValue.h"

class ElidedLabel;

namespace Ui {
class HardwareInfoWidget;
}

// The hardware page: a short inventory of the computer, scanned on the pool when the page is built and again
// on each press of the rescan button.
class HardwareInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HardwareInfoWidget(QWidget* parent = nullptr);
    ~HardwareInfoWidget() override;

public slots:
    // Starts a scan; a result of an earlier scan that arrives after this one started is dropped.
    void onScanInfo();
    // Fills the labels from one inventory array.
    void onScanFinished(Json::Value hardwareInfoGroup);

private:
    QString getMonitorName();
    void showComputerName();
    void addMemoryModule(const Json::Value& item);

    std::unique_ptr<Ui::HardwareInfoWidget> ui;
    QList<ElidedLabel*> infoLabels;
    Json::Value lastInventory;
    int diskCount = 0;
    int memoryCount = 0;
    // Bytes of the memory modules of the result being applied.
    quint64 memoryBytes = 0;
    // Number of the latest scan started; only its result is applied.
    quint64 scanSerial = 0;
};
