#pragma once

#include "install/DriverInstallTask.h"

// The variant that unpacks zip packages with the maker's archiver program. Nothing constructs it.
class DriverInstallByParrockTask : public DriverInstallTask
{
    Q_OBJECT

public:
    using DriverInstallTask::DriverInstallTask;

    void run() override;

protected:
    void extractWithArchiver(const QString& package);
};
