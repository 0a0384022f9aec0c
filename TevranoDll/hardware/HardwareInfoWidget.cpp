#include "hardware/HardwareInfoWidget.h"

#include <cmath>
#include <memory>

#include <QDebug>
#include <QLabel>
#include <QRegularExpression>

#include "dialog/UiScale.h"
#include "hardware/HardInfoTask.h"
#include "QUIScale.h"
#include "system/CHardwareManager.h"
#include "SystemInfo.h"
#include "tasks/ThreadPool.h"
#include "ui_HardwareInfoWidget.h"
#include "widgets/ElidedLabel.h"

using namespace WinSim;

namespace {
// Positions in an item's "property" array.
constexpr int kProcessorAddressWidth = 3;
constexpr int kMemoryClock = 0;
constexpr int kMemoryCapacity = 1;
constexpr int kMemoryMaker = 2;

const char* const kTypeProperty = "type";

// The inventory is outside data: a value of another type than expected reads as empty text.
QString textOf(const Json::Value& value)
{
    return value.isString() ? value.asQString() : QString();
}

QString member(const Json::Value& item, const char* key)
{
    return textOf(item[key]);
}

QString propertyValue(const Json::Value& item, int index)
{
    const Json::Value& properties = item["property"];
    if (!properties.isArray())
        return QString();
    const Json::Value& property = properties[index];
    return textOf(property["value"]);
}

// The bytes a size text of the inventory stands for ("8GB", "1.5GB", "512MB"); 0 for any other text.
quint64 sizeTextBytes(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,15}(?:\\.\\d{1,6})?)(B|KB|MB|GB|TB|PB)$"));
    static const QStringList units = {QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
        QStringLiteral("GB"), QStringLiteral("TB"), QStringLiteral("PB")};
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    const double bytes = match.captured(1).toDouble() * std::pow(1024.0, units.indexOf(match.captured(2)));
    // Beyond 2^63 the text is no memory module; it must not overflow the sum.
    if (!(bytes < 9.2e18))
        return 0;
    return static_cast<quint64>(std::llround(bytes));
}
} // namespace

HardwareInfoWidget::HardwareInfoWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::HardwareInfoWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);

    // The label list is still empty here, so the first scan keeps the form's texts until its result arrives.
    onScanInfo();
    connect(ui->btnReScan, &QPushButton::clicked, this, &HardwareInfoWidget::onScanInfo);

    for (QLabel* label : {ui->labelCpu, ui->labelBoard, ui->labelGpu, ui->labelMemory, ui->labelHardDisk,
             ui->labelScreen, ui->labelAudioCard, ui->labelNetCard})
        label->setProperty(kTypeProperty, QStringLiteral("component_name"));

    for (QObject* child : ui->frameBottom->children()) {
        if (!child->objectName().contains(QLatin1String("labelInfo")))
            continue;
        if (auto* label = qobject_cast<ElidedLabel*>(child)) {
            label->setProperty(kTypeProperty, QStringLiteral("component_info"));
            infoLabels.append(label);
        }
    }

    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/HardwareInfoWidget.css")));
}

HardwareInfoWidget::~HardwareInfoWidget() = default;

void HardwareInfoWidget::onScanInfo()
{
    memoryCount = 0;
    diskCount = 0;
    for (ElidedLabel* label : qAsConst(infoLabels))
        label->setText(tr("扫描中..."));

    const quint64 serial = ++scanSerial;
    auto task = std::make_shared<HardInfoTask>(nullptr);
    // The page is the context: its thread runs the slot, and a page destroyed first drops the result.
    connect(task.get(), &HardInfoTask::signalInfo, this, [this, serial](Json::Value infoGroup) {
        if (serial == scanSerial)
            onScanFinished(infoGroup);
    });
    ThreadPool::instance()->enqueue(task);
}

void HardwareInfoWidget::onScanFinished(Json::Value hardwareInfoGroup)
{
    lastInventory = hardwareInfoGroup;
    // The scan has ended: a label this result has no item for reads as after the first scan, not as a scan still
    // running.
    for (ElidedLabel* label : qAsConst(infoLabels)) {
        if (label->fullText() == tr("扫描中..."))
            label->setText(tr("Unknow"));
    }
    // Counted per result, so a result never adds to another one's modules or disks.
    memoryCount = 0;
    diskCount = 0;
    memoryBytes = 0;

    showComputerName();

    const Json::Value& items = lastInventory;
    const unsigned int count = items.isArray() ? items.size() : 0;
    for (unsigned int i = 0; i < count; ++i) {
        const Json::Value& item = items[i];
        const QString name = member(item, "name");
        if (name == tr("操作系统")) {
            ui->labelSystemVersion->setText(member(item, "description"));
        } else if (name == tr("处理器")) {
            ui->labelInfoCpu->setText(member(item, "description"));
            ui->labelSystemWordSize->setText(propertyValue(item, kProcessorAddressWidth) == QLatin1String("64")
                    ? tr("64位操作系统")
                    : tr("32位操作系统"));
        } else if (name == tr("主板")) {
            ui->labelInfoBoard->setText(member(item, "description"));
        } else if (name == tr("内存")) {
            addMemoryModule(item);
        } else if (name == tr("硬盘")) {
            if (++diskCount == 1)
                ui->labelInfoHardDisk->setText(member(item, "description"));
        } else if (name == tr("显卡")) {
            ui->labelInfoGpu->setText(member(item, "description"));
        } else if (name == tr("声卡")) {
            ui->labelInfoAudioCard->setText(member(item, "description"));
        } else if (name == tr("网卡")) {
            ui->labelInfoNetCard->setText(member(item, "description"));
        }
    }

    ui->labelInfoScreen->setText(getMonitorName());
}

void HardwareInfoWidget::showComputerName()
{
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On failure the buffer holds nothing worth showing; the label keeps its text.
    if (!GetComputerNameW(buffer, &size) || size > MAX_COMPUTERNAME_LENGTH)
        return;
    ui->labelDeviceName->setText(QString::fromWCharArray(buffer, static_cast<int>(size)));
}

void HardwareInfoWidget::addMemoryModule(const Json::Value& item)
{
    ++memoryCount;
    memoryBytes += sizeTextBytes(propertyValue(item, kMemoryCapacity));

    QString channels;
    switch (memoryCount) {
    case 1:
        channels = tr("单通道内存");
        break;
    case 2:
        channels = tr("双通道内存");
        break;
    case 3:
        channels = tr("三通道内存");
        break;
    case 4:
        channels = tr("四通道内存");
        break;
    default:
        channels = tr("多通道内存");
        break;
    }
    // The total of every module read so far, with the maker and clock of the last one.
    const QString total = memoryBytes > 0 ? CHardwareManager::sizeText(memoryBytes) : QStringLiteral("0GB");
    const QString text
        = QStringLiteral("%1(%2 %3)").arg(total, propertyValue(item, kMemoryMaker), propertyValue(item, kMemoryClock));
    ui->labelInfoMemory->setText(text + channels);
}

QString HardwareInfoWidget::getMonitorName()
{
    QString monitorName;
    DISPLAY_DEVICEW adapter;
    adapter.cb = sizeof(adapter);
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &adapter, 0); ++i) {
        const std::wstring adapterName(adapter.DeviceName);
        DISPLAY_DEVICEW monitor;
        monitor.cb = sizeof(monitor);
        for (DWORD j = 0; EnumDisplayDevicesW(adapterName.c_str(), j, &monitor, 0); ++j) {
            qDebug() << "monitor" << QString::fromWCharArray(monitor.DeviceName)
                     << QString::fromWCharArray(monitor.DeviceString);
            monitorName = QString::fromWCharArray(monitor.DeviceString);
        }
    }
    return monitorName;
}
