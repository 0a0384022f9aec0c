#pragma once

#include <memory>

#include <QApplication>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTranslator;
class QWidget;

// A Qt application that runs once per server name: a second start finds the first one's local server,
// makes it bring its window forward, and ends. Subclasses fill in the hooks around the event loop.
class QSingleApplication : public QApplication
{
    Q_OBJECT

public:
    // argc is kept by reference for the application's whole life: pass the one main() received.
    QSingleApplication(int& argc, char** argv);
    ~QSingleApplication() override;

    // The command line as Unicode text; element 0 is the program as typed.
    QStringList arguments() const { return m_arguments; }

    void setServerName(const QString& name);
    QString serverName() const { return m_serverName; }

    // 0 at once when another instance answers; otherwise listens and runs the hooks.
    virtual int runApp();
    // True when another instance answers on the server name within a second.
    bool isRunning();
    // Listens on the server name; failures leave the program running without the guard.
    bool listen();
    int runHooks();

    // The window brought forward when another instance starts; the application owns it from here on.
    void setActivationWindow(const std::shared_ptr<QWidget>& window);
    QWidget* activationWindow() const;
    // Shows the activation window and brings it to the front.
    void activateWindow();

    // Installs "<dir>/language/<product>_<lang>.qm" when that file exists.
    void loadTranslator(const QString& dir, const QString& product, const QString& lang);
    void loadTranslator(const QString& product, const QString& lang);
    // Opens a file through the shell.
    static void shellOpen(const QString& file, const QStringList& args);

public slots:
    void newLocalConnection();
    void onReadyRead();
    void onDisconnected();

protected:
    virtual void messageReceived(const QString& message);
    virtual void connectedToRunning(QLocalSocket* socket);
    virtual void handleConnection();
    virtual int run();
    virtual void onLoad();
    virtual void onUnload();

private:
    QLocalServer* m_server = nullptr;
    QTranslator* m_translator = nullptr;
    std::shared_ptr<QWidget> m_activationWindow;
    QString m_serverName;
    QLocalSocket* m_currentSocket = nullptr;
    QStringList m_arguments;
};
