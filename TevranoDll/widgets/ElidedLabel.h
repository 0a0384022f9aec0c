#pragma once

#include <QLabel>

class QFontMetrics;

// A label for text that comes from outside the program (names from printers, the machine, the driver service and
// the sites) or from the user (a folder): the text is shown as plain text on one line and, while the label is
// shown, elided with "…" to the room it has, following resizes and font changes; it never widens its window.
// When the text is cut, the tooltip shows it whole.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    // Where a text too long for the room is cut: at its end, or, for a file path, in its middle, so that the
    // path keeps its beginning and its last folder.
    enum class Elide {
        Right,
        Path,
    };

    explicit ElidedLabel(QWidget* parent = nullptr);

    void setElide(Elide mode);

    // Hides QLabel::setText, so it must be called through an ElidedLabel.
    void setText(const QString& text);
    // Shows text; the tooltip shows wholeText when what is shown is less than it (a text already shortened
    // elsewhere).
    void setText(const QString& text, const QString& wholeText);
    // The text as given, before it was put on one line and elided.
    QString fullText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text on one line: line breaks, tabs and other control characters become blanks.
    static QString oneLine(const QString& text);
    // A tooltip that shows text literally, whatever markup it holds.
    static QString plainToolTip(const QString& text);
    // The path as it fits in width: whole, else its beginning, "…" and its last folder whole, else (a last
    // folder too long for that) cut in the middle.
    static QString elidedPath(const QString& path, const QFontMetrics& metrics, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Elides the text to the room the label has now.
    void updateShown();
    void showLine(const QString& shown);
    // Width of the text area, and of what lies around it (frame, margins, indent).
    int room() const;
    int chrome() const;
    int textIndent() const;

    QString full;
    QString whole;
    Elide elide = Elide::Right;
    bool elidePending = false;
};
