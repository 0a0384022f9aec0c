// A probe that a test loads into a program it starts, as a Qt generic plugin (QT_QPA_GENERIC_PLUGINS=tevranoprobe,
// QT_PLUGIN_PATH at the test plugins): it tells where the program's widgets show, so that the test can press them
// with real input through the X server. It only reads: nothing the program does goes through it.
// One request a line on the local socket named by TEVRANO_PROBE, one answer a line:
//   where <name>   the first shown widget whose object name or class is name; a path "a/b" looks for b inside a
//   entry <text>   the entry of that text in a shown menu
// The answer is "<native window id> <x> <y>", the centre of what was asked for in its window, or "none".
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QWidget>

namespace {
bool isNamed(const QWidget* widget, const QString& name)
{
    return widget->objectName() == name || QLatin1String(widget->metaObject()->className()) == name;
}

// The first shown widget of that name among the given ones and their children.
QWidget* findShown(const QList<QWidget*>& within, const QString& name)
{
    for (QWidget* top : within) {
        if (!top->isVisible())
            continue;
        QList<QWidget*> widgets {top};
        widgets += top->findChildren<QWidget*>();
        for (QWidget* widget : qAsConst(widgets)) {
            if (widget->isVisible() && isNamed(widget, name))
                return widget;
        }
    }
    return nullptr;
}

// A name, or a path of names ("DownloadDialog/btnClose") each found inside the one before.
QWidget* findShown(const QString& path)
{
    QList<QWidget*> within = QApplication::topLevelWidgets();
    QWidget* found = nullptr;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        found = findShown(within, name);
        if (!found)
            return nullptr;
        within = {found};
    }
    return found;
}

QByteArray place(QWidget* window, const QPoint& point)
{
    return QByteArray::number(quint64(window->winId())) + ' ' + QByteArray::number(point.x()) + ' '
        + QByteArray::number(point.y());
}

QByteArray answer(const QByteArray& request)
{
    const int space = request.indexOf(' ');
    const QByteArray verb = request.left(space);
    const QString name = QString::fromUtf8(request.mid(space + 1));
    if (verb == "where") {
        if (QWidget* widget = findShown(name))
            return place(widget->window(), widget->mapTo(widget->window(), widget->rect().center()));
    } else if (verb == "entry") {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(top);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* action : menu->actions()) {
                if (action->text() == name)
                    return place(menu, menu->actionGeometry(action).center());
            }
        }
    }
    return "none";
}

class Probe : public QObject
{
public:
    explicit Probe(const QString& socketName)
    {
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                    while (socket->canReadLine())
                        socket->write(answer(socket->readLine().trimmed()) + '\n');
                });
            }
        });
        if (!server.listen(socketName))
            qWarning("probe: cannot listen on %s: %s", qPrintable(socketName), qPrintable(server.errorString()));
    }

private:
    QLocalServer server;
};
} // namespace

class WidgetProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WidgetProbe.json")

public:
    QObject* create(const QString& key, const QString& arguments) override
    {
        Q_UNUSED(arguments)
        const QString socketName = qEnvironmentVariable("TEVRANO_PROBE");
        if (key.compare(QLatin1String("tevranoprobe"), Qt::CaseInsensitive) != 0 || socketName.isEmpty())
            return nullptr;
        return new Probe(socketName);
    }
};

#include "WidgetProbe.moc"
