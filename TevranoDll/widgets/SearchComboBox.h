#pragma once

#include <memory>

#include <QComboBox>

namespace Ui {
class SearchComboBox;
}

// A combo box whose line edit takes focus with every key press the box receives, so an editable box shows its
// text cursor while the user types.
class SearchComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit SearchComboBox(QWidget* parent = nullptr);
    ~SearchComboBox() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::SearchComboBox> ui;
};
