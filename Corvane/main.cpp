#include <QCoreApplication>
#include <QDir>

#include "QMainApplication.h"

int main(int argc, char* argv[])
{
    // The browser engine shares its GL context with the window; Qt needs to know before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int code = 0;
    {
        QMainApplication app(argc, argv);
        // The page's default address is formed from the current directory.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        code = app.runApp();
    }
    return code;
}
