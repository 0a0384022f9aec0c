#pragma once

#include "JsonValue.h"
#include "tasks/QBaseTask.h"

// One hardware scan on the pool: the WMI inventory as an array of inventory items.
class HardInfoTask : public QBaseTask
{
    Q_OBJECT

public:
    explicit HardInfoTask(QObject* parent = nullptr);

    void run() override;

signals:
    // The inventory array; null when WMI could not be reached. The base signals are never sent.
    void signalInfo(Json::Value infoGroup);
};
