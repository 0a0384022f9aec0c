#pragma once

#include <memory>

#include "dialog/QBaseDialog.h"

namespace Ui
{
class QToolTipWidget;
}

// Two-button confirmation box. Each button emits its own signal before the box closes: the first then
// accepts (the run returns 1), the second rejects (0).
class QToolTipWidget : public QBaseDialog
{
    Q_OBJECT

public:
    explicit QToolTipWidget(QWidget* parent = nullptr);
    ~QToolTipWidget() override;

    void setTitle(const QString& text);
    void setTipText(const QString& text);
    void setDetailText(const QString& text, Qt::Alignment alignment);
    void hideTipText();
    void hideDetailText();
    void setBtnOpera1(const QString& text, bool visible);
    void setBtnOpera2(const QString& text, bool visible);
    void hideBtnOpera1();
    void hideBtnOpera2();
    void setBtnOpera1Enabled(bool enabled);
    void setBtnOpera2Enabled(bool enabled);

signals:
    void signal_opera1();
    void signal_opera2();

public slots:
    void onBtnOpera1();
    void onBtnOpera2();

private:
    std::unique_ptr<Ui::QToolTipWidget> ui;
};
