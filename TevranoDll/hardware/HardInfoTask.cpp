#include "hardware/HardInfoTask.h"

#include "system/CHardwareManager.h"

HardInfoTask::HardInfoTask(QObject* parent)
    : QBaseTask(parent)
{
}

void HardInfoTask::run()
{
    Json::Value infoGroup;
    // A failed connection leaves the value null, which the page reads as an empty inventory.
    CHardwareManager::getHardwareInfo(infoGroup);
    emit signalInfo(infoGroup);
}
