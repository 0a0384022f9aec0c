#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include "app/AppStartup.h"
#include "log/ZorvikLogger.h"
#include "mainwindow/MainWidget.h"
#include "Mutex.h"
#include "system/Tool.h"
#include "Windows.h"
#include "WinError.h"

namespace
{
const wchar_t* const kInstanceMutexName = L"{535BE609-B01E-472D-B44E-7950050604EA}";
// The main window's title, by which a second instance finds the first (InitManager::appName).
const wchar_t* const kMainWindowTitle = L"ZentaroTevrano";
const wchar_t* const kMainWindowClass = L"Qt5QWindowIcon";
constexpr int kSecondInstanceExitCode = -1;
constexpr int kVersionParts = 4;

// The browser engine's helper: beside the program when shipped there, else the one of this Qt.
QByteArray webEngineProcessPath()
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
    if (QFileInfo::exists(besideProgram))
        return QFile::encodeName(besideProgram);
    return QFile::encodeName(QLibraryInfo::location(QLibraryInfo::LibraryExecutablesPath)
                             + QStringLiteral("/QtWebEngineProcess"));
}
} // namespace

int main(int argc, char* argv[])
{
    WinSim::HANDLE instanceMutex = WinSim::CreateMutexW(nullptr, 1, kInstanceMutexName);
    if (instanceMutex && WinSim::GetLastError() == WinSim::ERROR_ALREADY_EXISTS) {
        if (WinSim::HWND running = WinSim::FindWindowW(kMainWindowClass, kMainWindowTitle)) {
            WinSim::ShowWindow(running, WinSim::SW_SHOW);
            WinSim::SetForegroundWindow(running);
        }
        WinSim::CloseHandle(instanceMutex);
        return kSecondInstanceExitCode;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(Tool::appVersion(kVersionParts));
    qputenv("QTWEBENGINEPROCESS_PATH", webEngineProcessPath());
    registerMetaTypes();
    initLibraries();
    initProductIdentity();
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__,
                          QCoreApplication::applicationVersion().toStdWString());

    int exitCode = 0;
    {
        MainWidget mainWindow;
        mainWindow.show();
        startBrowserEngineAfterFirstPaint(&mainWindow);

        exitCode = app.exec();

        releaseLibraries();
        if (instanceMutex)
            WinSim::CloseHandle(instanceMutex);
    }
    releasePages();
    return exitCode;
}
