#pragma once

#include "dialog/QBaseDialog.h"

class QPaintEvent;

// Base dialog that paints its own white rounded body with a ring shadow and carries the program icon.
class QExBaseDialog : public QBaseDialog
{
    Q_OBJECT

public:
    explicit QExBaseDialog(QWidget* parent = nullptr);
    ~QExBaseDialog() override;

    // The shadow flag is ignored: the painted rings take the place of a shadow effect.
    void initDialog(const QString& qss, bool shadow) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
