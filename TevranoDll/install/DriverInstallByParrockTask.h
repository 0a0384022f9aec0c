#pragma once

#include "install/DriverInstallTask.h"

// The variant that unpacks zip packages with the maker's archiver program. Nothing constructs it.
class DriverInstallByParrockTask : public DriverInstallTask
{
    Q_OBJECT

public:
    using DriverInstallTask::DriverInstallTask;

    void run() override;

    // The archiver program; by default the one beside the installation (InitManager::archiverExePath).
    void setArchiverProgram(const QString& path) { archiverProgram = path; }

protected:
    // False when the package does not fit, the task was stopped or what the archiver left leads outside.
    bool extractWithArchiver(const QString& package);

private:
    QString archiverProgram;
};
