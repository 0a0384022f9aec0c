#pragma once

#include <QString>

#include "QSingleApplication.h"

// Vistrel's application object: the product id of the command line names the data folder and the
// single-instance server; the services start before the window and stop after the event loop.
class QMainApplication : public QSingleApplication
{
public:
    QMainApplication(int& argc, char** argv);

    // A product id is a plain name: it becomes a folder name and the name of the local server, so it
    // holds no path separators, no ".." and nothing else a file name cannot hold.
    static bool isPlainProductId(const QString& productId);

    void loadLanguage();

protected:
    int run() override;
    void onLoad() override;
    void onUnload() override;

private:
    bool noProductId = false;
};
