/*
 * Supplies awkward outside names as test data and checks how a label shows them. all() builds each
 * name with the one-line text it must become. addRows and addRowsAtScales turn those names into
 * QTest data rows, and shownLine maps any text made of them to its one-line form. labelProblem
 * compares a label's format, lines, width, text and tooltip against that form, and reports the
 * first problem or an empty string. settle, shotTag and saveShot help a test lay out a widget and
 * keep a picture of it.
 */
#include "OutsideNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTextDocument>

#include "TestSupport.h"

namespace OutsideNames {
namespace {
// The single-character ellipsis (U+2026) that marks where a cut label's text stops; labelProblem
// looks for this character, not for three dots.
const QChar kEllipsis(0x2026);

// Whether the text holds a character that a label would show as a line break or not at all.
bool breaksLines(const QString& text)
{
    // Tab and newline are control characters, so the raw text of the "linebreak" name fails this
    // check.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// Appends piece until text is at least length long, then cuts the last copy. A 34-character piece
// with length 90 gives two whole copies and 22 characters of a third.
QString repeated(const QString& piece, int length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}
} // namespace

// Each name's line equals its text except for "linebreak", whose newline and tab become spaces.
// The long names are 90 and 2000 characters, so a label must cut them.
QList<Name> all()
{
    const QString longName = repeated(QStringLiteral("HP LaserJet Pro MFP M428fdw PCL-6 "), 90);
    const QString veryLongName = repeated(QStringLiteral("Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz "), 2000);
    // Markup with an image reference: a label that takes rich text would render it instead of
    // showing the characters.
    const QString html = QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\">");
    const QString quotes = QStringLiteral("Canon iR 2206\"N\" 'Photo' & Co");
    const QString chinese = QStringLiteral("惠普激光打印机专业版（彩色）");
    return {
        {"long", longName, longName},
        {"verylong", veryLongName, veryLongName},
        {"html", html, html},
        {"linebreak", QStringLiteral("HP LaserJet\nP1007\tSeries"), QStringLiteral("HP LaserJet P1007 Series")},
        {"quotes", quotes, quotes},
        {"chinese", chinese, chinese},
    };
}

void addRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    // The tag becomes the row's name, so a test function sees one row per name with the raw text
    // and its expected line.
    for (const Name& name : all())
        QTest::newRow(name.tag.constData()) << name.text << name.line;
}

void addRowsAtScales()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("scale");
    // Every name comes at scale 1 before any comes at 1.5. A tag reads, for example, "html at
    // 1.5", which shotTag turns into "html-at-1.5".
    for (const double scale : {1.0, 1.5}) {
        for (const Name& name : all())
            QTest::newRow(
                QStringLiteral("%1 at %2").arg(QString::fromLatin1(name.tag)).arg(scale).toLatin1().constData())
                << name.text << name.line << scale;
    }
}

QString shownLine(const QString& text)
{
    QString line = text;
    // Replaces each name's raw text by its line wherever it occurs, so a composed sentence holding
    // the linebreak name gets spaces for its newline and tab. Names whose line equals their text
    // leave the text unchanged.
    for (const Name& name : all())
        line.replace(name.text, name.line);
    return line;
}

QString shownToolTip(const QString& toolTip)
{
    // Plain text is returned as it is. Text that Qt::mightBeRichText takes for markup is rendered
    // through QTextDocument, and that plain text is what gets compared.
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
    const QString line = shownLine(expected);
    // The checks run in a fixed order and only the first failure is reported: format, line breaks,
    // width, whole-or-cut text, then tooltip.
    if (label->textFormat() != Qt::PlainText)
        return QStringLiteral("%1 takes rich text (format %2)").arg(name).arg(label->textFormat());
    if (breaksLines(shown))
        return QStringLiteral("%1 shows more than one line: %2").arg(name, shown);
    // The room is the contents width less the margin on both sides. Only a visible label's width
    // is judged.
    const int room = label->contentsRect().width() - 2 * label->margin();
    const int width = label->fontMetrics().horizontalAdvance(shown);
    if (label->isVisible() && width > room)
        return QStringLiteral("%1 is cut: its text is %2 px wide in %3 px").arg(name).arg(width).arg(room);
    // A label that shows the whole line passes, with no tooltip required.
    if (shown == line)
        return QString();
    const int cut = shown.indexOf(kEllipsis);
    // Text that differs from the line without an ellipsis is not a cut. Both texts are limited to
    // 200 characters so the 2000-character name does not flood the log.
    if (cut < 0)
        return QStringLiteral("%1 shows \"%2\" for \"%3\"").arg(name, shown.left(200), line.left(200));
    // The part before the ellipsis must begin the line. For the line "HP LaserJet Pro", "HP
    // Laser…" passes and "LaserJet…" fails.
    if (!line.startsWith(shown.left(cut)))
        return QStringLiteral("%1 shows \"%2\", not a beginning of \"%3\"").arg(name, shown.left(200), line.left(200));
    // Only a cut label needs a tooltip, and it must read exactly the whole line.
    const QString tip = shownToolTip(label->toolTip());
    if (tip != line)
        return QStringLiteral("%1 is cut but its tooltip shows \"%2\"").arg(name, tip.left(200));
    return QString();
}

void settle()
{
    // Each round delivers pending layout requests first and then other events, so a change climbs
    // one more layout level. Twelve rounds bound how deep a tree gets settled.
    constexpr int kLevels = 12;
    for (int level = 0; level < kLevels; ++level) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QString shotTag()
{
    // Spaces become dashes, so the row "html at 1.5" yields "html-at-1.5".
    return QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
}

void saveShot(QWidget* widget, const QString& name)
{
    // The folder sits beside the bin folder and is made on each call; mkpath also succeeds when
    // the folder already exists.
    const QString folder = QDir::cleanPath(TestSupport::binDir() + QStringLiteral("/../artifacts/outside-names"));
    QDir().mkpath(folder);
    // A failed save only warns, so a missing picture never fails the test.
    if (!widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        qWarning("picture %s not saved", qPrintable(name));
}

QString widthProblem(const QWidget* window, int formWidth)
{
    // Only a window wider than its form is reported; a window of the same width or narrower
    // passes.
    if (window->width() > formWidth)
        return QStringLiteral("%1 is %2 px wide, its form %3 px")
            .arg(window->objectName())
            .arg(window->width())
            .arg(formWidth);
    return QString();
}
} // namespace OutsideNames
