#include "widgets/SimpleDialog.h"

#include <QFileDialog>
#include <QMovie>

#include "dialog/UiScale.h"
#include "FileInfoHelper.h"
#include "settings/PathSettings.h"
#include "system/Tool.h"
#include "ui_SimpleDialog.h"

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

    ui->label_4->hide();
    ui->label_3->setText(PathSettings::instance()->downloadDir());

    movie = std::make_shared<QMovie>(QStringLiteral(":/Images/Corvane.gif"));
    ui->label_5->setMovie(movie.get());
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
    QString path = QFileDialog::getExistingDirectory(nullptr, tr("选择下载目录"), ui->label_3->text(),
                                                     QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (Tool::hasEnoughSpace(path, kMinFreeBytes)) {
        ui->label_4->hide();
        ui->label_3->setText(path);
    } else {
        ui->label_4->show();
    }
}

void SimpleDialog::onConfirm()
{
    const QString folder = ui->label_3->text();
    PathSettings::instance()->setDownloadDir(folder);
    FileInfoHelper::createDir(folder);
    onOK();
}
