#include "OutsideNames.h"

#include <QLabel>
#include <QTest>
#include <QTextDocument>

namespace OutsideNames {
namespace {
const QChar kEllipsis(0x2026);

QString repeated(const QString& piece, int length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}
} // namespace

QList<Name> all()
{
    return {
        {"long", repeated(QStringLiteral("HP LaserJet Pro MFP M428fdw PCL-6 "), 90)},
        {"verylong", repeated(QStringLiteral("Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz "), 2000)},
        {"html", QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\">")},
        {"linebreak", QStringLiteral("HP LaserJet\nP1007\tSeries")},
        {"quotes", QStringLiteral("Canon iR 2206\"N\" 'Photo' & Co")},
        {"chinese", QStringLiteral("惠普激光打印机专业版（彩色）")},
    };
}

void addRows(const char* suffix)
{
    QTest::addColumn<QString>("name");
    for (const Name& name : all())
        QTest::newRow((name.tag + suffix).constData()) << name.text;
}

QString oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return line;
}

QString shownToolTip(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

QString labelProblem(const QLabel* label, const QString& expected)
{
    if (!label)
        return QStringLiteral("no label");
    const QString name = label->objectName();
    const QString shown = label->text();
    const QString line = oneLine(expected);
    if (label->textFormat() != Qt::PlainText)
        return QStringLiteral("%1 takes rich text (format %2)").arg(name).arg(label->textFormat());
    if (shown != oneLine(shown))
        return QStringLiteral("%1 shows more than one line: %2").arg(name, shown);
    const int room = label->contentsRect().width() - 2 * label->margin();
    const int width = label->fontMetrics().horizontalAdvance(shown);
    if (label->isVisible() && width > room)
        return QStringLiteral("%1 is cut: its text is %2 px wide in %3 px").arg(name).arg(width).arg(room);
    if (shown == line)
        return QString();
    const int cut = shown.indexOf(kEllipsis);
    if (cut < 0)
        return QStringLiteral("%1 shows \"%2\" for \"%3\"").arg(name, shown.left(200), line.left(200));
    if (!line.startsWith(shown.left(cut)))
        return QStringLiteral("%1 shows \"%2\", not a beginning of \"%3\"").arg(name, shown.left(200), line.left(200));
    const QString tip = shownToolTip(label->toolTip());
    if (tip != line)
        return QStringLiteral("%1 is cut but its tooltip shows \"%2\"").arg(name, tip.left(200));
    return QString();
}

QString widthProblem(const QWidget* window, int formWidth)
{
    if (window->width() > formWidth)
        return QStringLiteral("%1 is %2 px wide, its form %3 px")
            .arg(window->objectName())
            .arg(window->width())
            .arg(formWidth);
    return QString();
}
} // namespace OutsideNames
