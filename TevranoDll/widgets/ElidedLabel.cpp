#include "widgets/ElidedLabel.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QtMath>

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setElide(Elide mode)
{
    if (mode == elide)
        return;
    elide = mode;
    updateShown();
}

void ElidedLabel::setText(const QString& text)
{
    setText(text, text);
}

void ElidedLabel::setText(const QString& text, const QString& wholeText)
{
    // The same text again (a page that repeats its header on each answer) keeps what is shown: showing it whole
    // until the next turn of the event loop would flash the uncut line.
    if (text == full && wholeText == whole)
        return;
    full = text;
    whole = wholeText;
    // Whole until the layouts have given the label its room for this text, then elided to that room: eliding to
    // the room of the text before would cut a text that fits.
    showLine(oneLine(full));
    updateGeometry();
    if (!elidePending) {
        elidePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                elidePending = false;
                updateShown();
            },
            Qt::QueuedConnection);
    }
}

QString ElidedLabel::fullText() const
{
    return full;
}

bool ElidedLabel::isElided() const
{
    return text() != oneLine(full);
}

QSize ElidedLabel::sizeHint() const
{
    ensurePolished();
    // Worked out from the whole text alone, so eliding never changes what the label asks its layout for.
    // Rounded up: the text laid out in whole pixels must not come out a fraction too wide for the room asked.
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(oneLine(full));
    return QSize(qCeil(textWidth) + chrome(), QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    ensurePolished();
    // Room for the ellipsis alone: the rest of the text gives way to the window's size.
    return QSize(fontMetrics().horizontalAdvance(QChar(0x2026)) + chrome(), QLabel::minimumSizeHint().height());
}

QString ElidedLabel::oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return line;
}

QString ElidedLabel::plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Always rich text, escaped: a plain tooltip would be taken for markup as soon as it looked like some.
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(oneLine(text).toHtmlEscaped());
}

QString ElidedLabel::elidedPath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut > 0 && cut < path.size() - 1) {
        const QString last = path.mid(cut);
        const QString head
            = metrics.elidedText(path.left(cut), Qt::ElideRight, width - metrics.horizontalAdvance(last));
        // A beginning of one character at least besides the ellipsis, or the last folder is cut instead.
        if (head.size() > 1)
            return head + last;
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ContentsRectChange)
        updateShown();
}

void ElidedLabel::updateShown()
{
    const QString line = oneLine(full);
    // Until the label is shown its width is not the one its layout will give it: it holds the whole line.
    if (!isVisible())
        showLine(line);
    else if (elide == Elide::Path)
        showLine(elidedPath(line, fontMetrics(), room()));
    else
        showLine(fontMetrics().elidedText(line, Qt::ElideRight, room()));
}

void ElidedLabel::showLine(const QString& shown)
{
    if (shown != text())
        QLabel::setText(shown);
    setToolTip(shown != oneLine(full) || whole != full ? plainToolTip(whole) : QString());
}

int ElidedLabel::room() const
{
    return qMax(0, contentsRect().width() - 2 * margin() - textIndent());
}

int ElidedLabel::chrome() const
{
    return width() - contentsRect().width() + 2 * margin() + textIndent();
}

int ElidedLabel::textIndent() const
{
    // As QLabel places its text: an indent on the side the text starts, by default half an x when framed.
    if (!(alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        return 0;
    int pixels = indent();
    if (pixels < 0 && frameWidth() > 0)
        pixels = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    return qMax(0, pixels);
}
