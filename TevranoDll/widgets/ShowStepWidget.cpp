/*
 * Shows a four-step progress strip built from its form, with a stylesheet loaded through the
 * interface scale. setMode rewrites the four captions. setStep sets a "state" property on each
 * icon, connector and caption through Tool::setStyleProperty: empty for steps still ahead,
 * "stepLabelCheck" for steps reached.
 */
#include "widgets/ShowStepWidget.h"

#include <QLabel>
#include <QVector>

#include "dialog/UiScale.h"
#include "QUIScale.h"
#include "system/Tool.h"
#include "ui_ShowStepWidget.h"

namespace {
const char* const kStateProperty = "state";
const char* const kReached = "stepLabelCheck";
constexpr int kStepCount = 4;
} // namespace

ShowStepWidget::ShowStepWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ShowStepWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/ShowStepWidget.css")));
}

ShowStepWidget::~ShowStepWidget()
{
    // ui is a raw pointer created in the constructor and released only here.
    delete ui;
}

void ShowStepWidget::setMode(int mode)
{
    QStringList captions;
    if (mode == 0) {
        captions = QStringList {QStringLiteral("01 扫描打印机"), QStringLiteral("02 自动匹配驱动"),
            QStringLiteral("03 下载驱动"), QStringLiteral("04 完成安装")};
    } else if (mode == 1) {
        captions = QStringList {QStringLiteral("01 扫描检测"), QStringLiteral("02 自动制定修复方案"),
            QStringLiteral("03 执行一键修复"), QStringLiteral("04 完成修复")};
    } else {
        return;
    }
    ui->label_step_1->setText(captions.at(0));
    ui->label_step_2->setText(captions.at(1));
    ui->label_step_3->setText(captions.at(2));
    ui->label_step_4->setText(captions.at(3));
}

void ShowStepWidget::setStep(int step)
{
    // The connector in front of a step belongs to that step: it turns blue when the step is reached.
    const QVector<QVector<QLabel*>> groups = {
        {ui->icon_step_1, ui->label_step_1},
        {ui->line_step_1, ui->icon_step_2, ui->label_step_2},
        {ui->line_step_2, ui->icon_step_3, ui->label_step_3},
        {ui->line_step_3, ui->icon_step_4, ui->label_step_4},
    };
    if (step < 1 || step > kStepCount) {
        for (const QVector<QLabel*>& group : groups) {
            for (QLabel* label : group)
                Tool::setStyleProperty(label, kStateProperty, QString());
        }
        return;
    }
    // Later steps are cleared first, then steps from the given one down to 1 are marked. For
    // example, setStep(2) clears groups 4 and 3 and marks groups 2 and 1, so line_step_1 shows as
    // reached while line_step_2 does not.
    for (int group = kStepCount; group > step; --group) {
        for (QLabel* label : groups.at(group - 1))
            Tool::setStyleProperty(label, kStateProperty, QString());
    }
    for (int group = step; group >= 1; --group) {
        for (QLabel* label : groups.at(group - 1))
            Tool::setStyleProperty(label, kStateProperty, QString::fromLatin1(kReached));
    }
}
