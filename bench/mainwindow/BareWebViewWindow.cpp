// The reference of the start-up benchmark: a bare Qt Widgets window holding one web view, shown and
// on the simulated desktop at the same point of its start as the main program's window.
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

#include "StartSteps.h"

int main(int argc, char* argv[])
{
    StartSteps::mark("main entered");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    StartSteps::mark("application");

    QWidget window;
    window.setWindowTitle(QStringLiteral("BareWebView"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWebEngineView(&window));
    window.resize(1016, 716);
    StartSteps::mark("window built");

    StartSteps::FirstPaint firstPaint("first paint");
    app.installEventFilter(&firstPaint);
    window.show();
    StartSteps::mark("shown");
    if (qEnvironmentVariableIsSet("BENCH_STEPS"))
        QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    return app.exec();
}
