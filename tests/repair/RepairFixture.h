#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

#include "ModalAnswer.h"
#include "repair/AutoFixedWidget.h"
#include "repair/FixedListItemWidget.h"
#include "tasks/QBaseTask.h"
#include "tasks/ThreadPool.h"
#include "TestMachine.h"
#include "TestSupport.h"

namespace RepairFixture {

const QString kDiscovery = QStringLiteral("@FirewallAPI.dll,-32752");
const QString kFileSharing = QStringLiteral("@FirewallAPI.dll,-28502");
constexpr int kWorkers = 3;
const int kWaitMs = TestSupport::waitMs();
constexpr unsigned int kShared = 0x8;
constexpr unsigned int kDefault = 0x4;
constexpr unsigned int kLocal = 0x40;

inline QJsonObject printer(const QString& name, unsigned int attributes, int jobCount = 0)
{
    QJsonArray jobs;
    for (int i = 0; i < jobCount; ++i)
        jobs.append(QJsonObject {{"JobId", i + 1}, {"Document", QStringLiteral("doc %1").arg(i)}, {"TotalPages", 1}});
    return QJsonObject {{"Name", name}, {"Attributes", static_cast<int>(attributes)}, {"PortName", "USB001"},
        {"DriverName", "HP Universal Printing PCL 6"}, {"PrintProcessor", "winprint"}, {"jobs", jobs}};
}

// The sample machine with the spooler's state, the private-profile flag of both rule groups and a printer list:
// the given one, or else one shared default printer "Solo" whose checks all pass.
inline QJsonObject machine(bool spoolerRunning, bool discovery, bool fileSharing,
    const QJsonArray* printers = nullptr)
{
    const QJsonArray solo {printer(QStringLiteral("Solo"), kLocal | kShared | kDefault)};
    QJsonObject root = TestMachine::sample();
    QJsonArray services = root.value("services").toArray();
    for (int i = 0; i < services.size(); ++i) {
        QJsonObject service = services.at(i).toObject();
        if (service.value("Name").toString() == QLatin1String("Spooler")) {
            service.insert("State", spoolerRunning ? "Running" : "Stopped");
            services.replace(i, service);
        }
    }
    root.insert("services", services);
    QJsonObject firewall = root.value("firewall").toObject();
    QJsonArray groups = firewall.value("ruleGroups").toArray();
    for (int i = 0; i < groups.size(); ++i) {
        QJsonObject group = groups.at(i).toObject();
        const QString name = group.value("Name").toString();
        if (name == kDiscovery)
            group.insert("Private", discovery);
        else if (name == kFileSharing)
            group.insert("Private", fileSharing);
        groups.replace(i, group);
    }
    firewall.insert("ruleGroups", groups);
    root.insert("firewall", firewall);
    root.insert("printers", printers ? *printers : solo);
    return root;
}

// Holds every pool worker until released (or destroyed), so that tasks queued meanwhile wait.
class PoolGate
{
public:
    PoolGate()
        : state(std::make_shared<State>())
    {
    }
    ~PoolGate() { open(); }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;

    // Queues one blocking task per worker.
    void close()
    {
        for (int i = 0; i < kWorkers; ++i)
            ThreadPool::instance()->enqueue(std::make_shared<Blocker>(state));
    }
    // True once every worker sits in a blocking task.
    bool holdsAll() const { return state->started.load() == kWorkers; }
    void open()
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->open = true;
        state->condition.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool open = false;
        std::atomic<int> started {0};
    };
    class Blocker : public QBaseTask
    {
    public:
        explicit Blocker(std::shared_ptr<State> state)
            : state(std::move(state))
        {
        }
        void run() override
        {
            ++state->started;
            std::unique_lock<std::mutex> lock(state->mutex);
            state->condition.wait(lock, [this]() { return state->open; });
        }

    private:
        std::shared_ptr<State> state;
    };
    std::shared_ptr<State> state;
};

// Answers every modal dialog of type T that runs while the watcher lives; a dialog the answer does not end fails the
// test.
template <typename T> class ModalWatcher
{
public:
    explicit ModalWatcher(std::function<void(T*)> answer)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, answer]() {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                if (dialog != last) {
                    last = dialog;
                    ++seen;
                    TestSupport::answerModal(dialog, std::bind(answer, dialog),
                        QStringLiteral("the test's answer did not end the %1").arg(T::staticMetaObject.className()));
                }
            }
        });
        timer.start();
    }
    int count() const { return seen; }

private:
    QTimer timer;
    QPointer<T> last;
    int seen = 0;
};

// Reads the protected receiver count of any object's signal.
class ReceiverCount : public QObject
{
public:
    static int of(const QObject* object, const char* signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

template <typename T> T* child(QWidget* page, const char* name)
{
    return page->findChild<T*>(QString::fromLatin1(name));
}

// The object name of the top page shown, or "pageStart" while the start page is up.
inline QString shownState(QWidget* page)
{
    auto* main = child<QStackedWidget>(page, "stackedWidget");
    if (main->currentWidget()->objectName() == QLatin1String("pageStart"))
        return QStringLiteral("pageStart");
    return child<QStackedWidget>(page, "stackedWidgetTop")->currentWidget()->objectName();
}

// How many steps the page's step strip marks as reached (0 to 4).
inline int stepReached(QWidget* page)
{
    auto* steps = child<QWidget>(page, "widgetStep");
    int reached = 0;
    for (int i = 1; i <= 4; ++i) {
        auto* label = steps->findChild<QLabel*>(QStringLiteral("label_step_%1").arg(i));
        if (label && label->property("state").toString() == QLatin1String("stepLabelCheck"))
            ++reached;
    }
    return reached;
}

// The rows in list order, each as its state and text ("error 打印机服务未启动").
inline QStringList rows(QWidget* page)
{
    QStringList result;
    auto* list = child<QListWidget>(page, "listWidget");
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<FixedListItemWidget*>(list->itemWidget(list->item(i)));
        if (!row) {
            result.append(QStringLiteral("<no row>"));
            continue;
        }
        result.append(row->state() + QLatin1Char(' ') + child<QLabel>(row, "label_list_content_0")->text());
    }
    return result;
}

inline int journalCount(const TestMachine& machine, const QString& kind, const QString& field = QString(),
    const QString& value = QString())
{
    int count = 0;
    for (const QJsonObject& entry : machine.journal(kind)) {
        if (field.isEmpty() || entry.value(field).toString() == value)
            ++count;
    }
    return count;
}

// A page shown on screen with a quick pace: a 5 ms tick and 5 points per tick.
inline std::unique_ptr<AutoFixedWidget> shownPage(int advance = 5)
{
    auto page = std::make_unique<AutoFixedWidget>(nullptr);
    page->setPacing(5, [advance]() { return advance; });
    page->resize(1000, 600);
    page->show();
    return page;
}

} // namespace RepairFixture
