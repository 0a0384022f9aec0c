// Times one full repair scan on generated machines of 5, 50 and 200 printers: the printer refresh on a pool
// worker (WMI printer list, spooler job counts, USB print devices) and the check list the page builds from it
// (spooler and firewall queries, one row widget per check, the sort, and the release of the previous rows).
// The paced progress bar (4 to 9.4 s by design) is left out: it does not depend on the machine.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "printer/PrinterInfoManager.h"
#include "QUIScale.h"
#include "repair/AutoFixedWidget.h"
#include "tasks/ThreadPool.h"

namespace {
constexpr int kRepeats = 9;
constexpr int kWorkers = 3;
const int kSizes[] = {5, 50, 200};

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Every third printer shared, every fourth with waiting jobs, the first the default one; the spooler stopped
// and network discovery off, so that the list has failed rows of every kind.
QJsonObject machine(int printerCount)
{
    QJsonArray printers;
    for (int i = 0; i < printerCount; ++i) {
        QJsonArray jobs;
        for (int j = 0; j < (i % 4 == 0 ? 2 : 0); ++j)
            jobs.append(QJsonObject {{"JobId", j + 1}, {"Document", QString("文档%1.docx").arg(j)}, {"TotalPages", 1}});
        const int attributes = 0x40 | (i % 3 == 0 ? 0x8 : 0) | (i == 0 ? 0x4 : 0);
        printers.append(QJsonObject {{"Name", QString("Printer %1").arg(i, 3, 10, QLatin1Char('0'))},
            {"Attributes", attributes}, {"PortName", QString("USB%1").arg(i, 3, 10, QLatin1Char('0'))},
            {"DriverName", "HP Universal Printing PCL 6"}, {"PrintProcessor", "winprint"}, {"ServerName", QJsonValue()},
            {"ShareName", QJsonValue()}, {"PNPDeviceID", QJsonValue()}, {"jobs", jobs}});
    }
    const QJsonArray services {QJsonObject {{"Name", "Spooler"}, {"DisplayName", "Print Spooler"},
        {"State", "Stopped"}, {"StartMode", "Auto"}}};
    const QJsonObject firewall {{"currentProfiles", 2},
        {"ruleGroups", QJsonArray {QJsonObject {{"Name", "@FirewallAPI.dll,-32752"}, {"Private", false}},
                           QJsonObject {{"Name", "@FirewallAPI.dll,-28502"}, {"Private", true}}}}};
    return QJsonObject {{"system", QJsonObject {{"computerName", "BENCH-PC"}}}, {"printers", printers},
        {"devices", QJsonArray()}, {"services", services}, {"firewall", firewall}, {"processes", QJsonArray()},
        {"failures", QJsonObject()}};
}

struct Stats
{
    double median;
    double min;
    double max;
};

Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

double ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QUIScale::m_scale = 1;
    QTemporaryDir dir;
    const QString path = dir.filePath("machine.json");
    qputenv("WINSIM_MACHINE", QFile::encodeName(path));
    ThreadPool::instance()->start(kWorkers);
    PrinterInfoManager* manager = PrinterInfoManager::instance();

    std::printf("one scan, %d runs each after one warm-up (ms: median / min / max)\n", kRepeats);
    std::printf("%9s %6s %8s %24s %24s %24s %12s\n", "printers", "rows", "failed", "refresh", "check list", "scan",
        "per printer");
    int status = 0;
    double previous = 0;
    for (const int count : kSizes) {
        QFile file(path);
        const QByteArray data = QJsonDocument(machine(count)).toJson();
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return 1;
        file.close();

        AutoFixedWidget page;
        std::vector<double> refresh, list, total;
        int failed = 0;
        for (int run = 0; run <= kRepeats; ++run) {
            QElapsedTimer whole;
            whole.start();
            const quint64 serial = manager->update();
            while (manager->storedUpdate() < serial)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const double refreshed = ms(whole);
            QElapsedTimer building;
            building.start();
            failed = page.buildCheckList();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const double built = ms(building);
            if (run == 0)
                continue;
            refresh.push_back(refreshed);
            list.push_back(built);
            total.push_back(ms(whole));
        }
        // Rows: 3 system checks, 3 per printer, the default printer.
        const int rows = 3 * count + 4;
        const int expectedFailed = 2 + (count - (count + 2) / 3) + (count + 3) / 4;
        if (failed != expectedFailed) {
            std::fprintf(stderr, "%d printers: %d failed rows, expected %d\n", count, failed, expectedFailed);
            status = 1;
        }
        const Stats r = stats(refresh), l = stats(list), t = stats(total);
        std::printf("%9d %6d %8d %8.2f/%6.2f/%8.2f %8.2f/%6.2f/%8.2f %8.2f/%6.2f/%8.2f %12.3f", count, rows, failed,
            r.median, r.min, r.max, l.median, l.min, l.max, t.median, t.min, t.max, t.median / count);
        if (previous > 0)
            std::printf("   x%.1f", t.median / previous);
        std::printf("\n");
        previous = t.median;
    }
    ThreadPool::instance()->stop();
    return status;
}
