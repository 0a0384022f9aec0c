#pragma once

#include <memory>

#include "dialog/QBaseDialog.h"

namespace Ui
{
class GMsgBox;
}

// The program's modal message box: a title bar with a close button, an icon beside a wrapped message,
// and OK and Cancel at the bottom right. Callers use the static functions, which return 1 when the
// user confirmed and 0 otherwise.
class GMsgBox : public QBaseDialog
{
    Q_OBJECT

public:
    explicit GMsgBox(QWidget* parent = nullptr);
    ~GMsgBox() override;

    // Message, error picture and the title "错误".
    void setErrorText(const QString& text);
    // Message; both buttons shown with the given texts ("确定"/"取消" when empty); title unchanged.
    void setQuestionText(const QString& text, const QString& okText, const QString& cancelText);
    // Message, title "提示" and button texts as above; visibility unchanged.
    void setInfoText(const QString& text, const QString& okText, const QString& cancelText);
    // 1 OK only, 2 Cancel only, 3 both; anything else changes nothing.
    void setButtonType(int type);
    void setText(const QString& text);

    static int showError(const QString& text, int buttonType);
    static int showError(QWidget* parent, const QString& text, int buttonType);
    static int showQuestion(const QString& text);
    static int showQuestion(QWidget* parent, const QString& text);
    // The question text with name in place of its "%1"; a name too long for the message to take at most lines
    // lines of the box is cut in its middle (keeping its beginning and its end) as far as needed, measured with
    // the font and at the width the box shows the message in.
    static int showQuestion(QWidget* parent, const QString& text, const QString& name, int lines);
    static int showInfo(const QString& text);
    static int showInfo(QWidget* parent, const QString& text, const QString& okText);
    static int showText(const QString& text, int buttonType);
    static int showText(QWidget* parent, const QString& text, int buttonType);

private:
    void setButtonTexts(const QString& okText, const QString& cancelText);
    // text with name, or its longest middle cut, in place of "%1" that the message label lays out in at most
    // lines lines.
    QString fittedText(const QString& text, const QString& name, int lines);

    std::unique_ptr<Ui::GMsgBox> ui;
};
