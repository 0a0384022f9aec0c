/*
 * Builds the install guide tool window and wires each button to a help action. The actions are:
 * open the stored driver folder, end the dialog with accept for a new search, show the model help,
 * open the tutorial or chat link, or run the printer wizard and then the manual guide.
 * setDriverDir must be called before the folder button can open anything. The window is styled and
 * fitted after setupUi and scaling, then placed at position 0,0.
 */
#include "help/GuideDialog.h"

#include "dialog/UiScale.h"
#include "help/HelpDialog.h"
#include "help/ManualGuideDialog.h"
#include "system/Tool.h"
#include "ui_GuideDialog.h"

#include "QCommonMethod.h"
#include "QUIScale.h"

#include <QDesktopServices>
#include <QIcon>
#include <QPushButton>
#include <QUrl>

GuideDialog::GuideDialog(QWidget* parent)
    : QExBaseDialog(parent)
    , ui(new Ui::GuideWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);

    connect(ui->btnClose, &QPushButton::clicked, this, &QBaseDialog::onClose);
    connect(ui->btnOpenDir, &QPushButton::clicked, this, &GuideDialog::onOpenDir);
    connect(ui->btnResearch, &QPushButton::clicked, this, &GuideDialog::onResearch);
    connect(ui->btnGetModel, &QPushButton::clicked, this, &GuideDialog::onShowModelHelp);
    connect(ui->btnGetGuide, &QPushButton::clicked, this, &GuideDialog::onGetGuide);
    connect(ui->btnTandrel, &QPushButton::clicked, this, &GuideDialog::onContact);
    connect(ui->btnChatWithUs1, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString()); });
    connect(ui->btnChatWithUs2, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString()); });

    ui->btnOpenDir->setIcon(QIcon(QStringLiteral(":/Images/opendiricon.png")));
    ui->btnResearch->setIcon(QIcon(QStringLiteral(":/Images/researchicon.png")));
    // Both icon sizes are multiplied by the current UI scale after the icons are set.
    for (QPushButton* button : {ui->btnOpenDir, ui->btnResearch})
        button->setIconSize(UiScale::scaled(button->iconSize(), QUIScale::m_scale));

    // Styling comes after setupUi, so the height fit below measures the styled form.
    QExBaseDialog::initDialog(QStringLiteral(":/qss/GuideDialog.css"), true);
    // The blank under the picture gives way where the form is a few pixels short (at scale 1).
    UiScale::fitHeight(this, ui->verticalLayout_2, Qt::BottomEdge);
    setWindowFlags(windowFlags() | Qt::Tool);
    setWindowTitle(tr("安装教程"));
    move(0, 0);
}

GuideDialog::~GuideDialog() = default;

void GuideDialog::setDriverDir(const QString& dir)
{
    driverDir = dir;
}

void GuideDialog::onOpenDir()
{
    // With no folder stored the URL is empty and nothing opens.
    QDesktopServices::openUrl(QUrl::fromLocalFile(driverDir));
}

void GuideDialog::onShowModelHelp()
{
    // The help dialog has no parent and is deleted when this slot returns.
    std::unique_ptr<HelpDialog> help(new HelpDialog(nullptr));
    help->execActivated();
}

void GuideDialog::onResearch()
{
    // Ends the dialog with accept, which leaves the caller to act on the result.
    accept();
}

void GuideDialog::onGetGuide()
{
    QCommonMethod::openUrl(QStringLiteral("tutorial"), QString());
}

void GuideDialog::onContact()
{
    // The wizard's exit code does not matter: the guide follows however it ended.
    Tool::openPrinterWizard();
    ManualGuideDialog::showGuide();
}
