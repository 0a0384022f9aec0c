/*
 * Sets up a box with two pages. The constructor selects the page, shows the saved download folder
 * and starts an animation in a label. Choosing a folder checks its free space before it replaces
 * downloadFolder. Confirming writes downloadFolder to the settings, creates the folder and accepts
 * through onOK, while the other two buttons close the box.
 */
#include "widgets/SimpleDialog.h"

#include <QFileDialog>
#include <QMovie>

#include "dialog/UiScale.h"
#include "FileInfoHelper.h"
#include "settings/PathSettings.h"
#include "system/Tool.h"
#include "ui_SimpleDialog.h"
#include "widgets/ElidedLabel.h"

namespace
{
// A download folder needs this much free room on its volume (500 MiB).
constexpr qint64 kMinFreeBytes = 524288000;
} // namespace

SimpleDialog::SimpleDialog(int page, QWidget* parent) : QBaseDialog(parent), ui(new Ui::SimpleDialog)
{
    ui->setupUi(this);
    UiScale::apply(this);
    ui->stackedWidget->setCurrentIndex(page);
    QBaseDialog::initDialog(QStringLiteral(":/qss/SimpleDialog.css"), true);

    // label_4 stays hidden until a chosen folder turns out to lack free space.
    ui->label_4->hide();
    // A long folder is shown on one line, cut in the middle, so that the box keeps its width.
    ui->label_3->setElide(ElidedLabel::Elide::Path);
    showFolder(PathSettings::instance()->downloadDir());

    movie = std::make_shared<QMovie>(QStringLiteral(":/Images/Corvane.gif"));
    ui->label_5->setMovie(movie.get());
    // The frames are scaled to the label's size at this point, after the form and the interface
    // scale have been applied.
    movie->setScaledSize(ui->label_5->size());
    movie->start();

    connect(ui->pushButton, &QPushButton::clicked, this, &SimpleDialog::onChooseFolder);
    connect(ui->pushButton_1, &QPushButton::clicked, this, &SimpleDialog::onClose);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &SimpleDialog::onClose);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &SimpleDialog::onConfirm);
}

SimpleDialog::~SimpleDialog()
{
    // The label lets go of the movie before the movie goes.
    ui->label_5->setMovie(nullptr);
    delete ui;
}

void SimpleDialog::showInParentCenter()
{
    if (QWidget* parent = parentWidget())
        move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
    show();
}

void SimpleDialog::onChooseFolder()
{
    QString path
        = QFileDialog::getExistingDirectory(nullptr, tr("选择下载目录"), downloadFolder, QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return;
    // The trailing slash is cut so the stored folder never ends in '/'.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // With too little room, the previous folder stays in place and only label_4 appears.
    if (Tool::hasEnoughSpace(path, kMinFreeBytes)) {
        ui->label_4->hide();
        showFolder(path);
    } else {
        ui->label_4->show();
    }
}

void SimpleDialog::onConfirm()
{
    PathSettings::instance()->setDownloadDir(downloadFolder);
    FileInfoHelper::createDir(downloadFolder);
    onOK();
}

void SimpleDialog::showFolder(const QString& folder)
{
    downloadFolder = folder;
    ui->label_3->setText(folder);
}
