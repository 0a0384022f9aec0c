/*
 * Finds a widget's corner radius by reading style sheets with regular expressions, not through
 * Qt's own style machinery. parseSheet splits a sheet into rules, each holding its selectors and
 * the text of its body. radiusIn reads the radius from that body, and matchSpecificity scores each
 * selector against the widget and its ancestors. StyleRadius::of looks at the sheets one holder at
 * a time, from the widget up to the application. It returns the best-scoring rule of the first
 * sheet that rounds the widget at all.
 */
#include "StyleRadius.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
struct Attribute
{
    QString name;
    QString op;
    QString value;
};

// One simple selector, the part between combinators; subControl marks a "::part", which styles a
// piece of the widget rather than its box.
struct Compound
{
    QString type;
    QString exactClass;
    QString id;
    QVector<Attribute> attributes;
    QStringList states;
    bool subControl = false;

    bool anyWidget() const
    {
        return (type.isEmpty() || type == QLatin1String("*") || type == QLatin1String("QWidget")) && id.isEmpty()
            && exactClass.isEmpty() && attributes.isEmpty();
    }

    // An id counts 100, each attribute or state 10, and a type or ".Class" name 1 each. For
    // example "QPushButton#ok:checked" scores 100 + 10 + 1 = 111.
    int specificity() const
    {
        const int types = (type.isEmpty() || type == QLatin1String("*") ? 0 : 1) + (exactClass.isEmpty() ? 0 : 1);
        return (id.isEmpty() ? 0 : 100) + 10 * (attributes.size() + states.size()) + types;
    }
};

// selectors and texts run in parallel: texts[i] is the simplified source of selectors[i], kept for
// messages.
struct Rule
{
    // Empty for the plain declarations of a widget's own sheet, which apply to that widget.
    QVector<QVector<Compound>> selectors;
    QStringList texts;
    QString body;
};

// The largest radius the declarations give, -1 when they give none.
int radiusIn(const QString& body)
{
    // The match must start the body or follow a ';' or whitespace, so a name like "xborder-radius"
    // is not read.
    static const QRegularExpression declaration(
        QStringLiteral("(?:^|[;\\s])border(?:-(?:top|bottom)-(?:left|right))?-radius\\s*:\\s*([^;]*)"));
    static const QRegularExpression pixels(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*px"));
    int radius = -1;
    auto declarations = declaration.globalMatch(body);
    while (declarations.hasNext()) {
        const QString value = declarations.next().captured(1);
        // A radius declaration without any px value still counts as 0, so the rule is known to set
        // the radius.
        radius = std::max(radius, 0);
        auto sizes = pixels.globalMatch(value);
        while (sizes.hasNext())
            radius = std::max(radius, static_cast<int>(std::ceil(sizes.next().captured(1).toDouble())));
    }
    return radius;
}

Compound parseCompound(const QString& text)
{
    // Only a type name anchored at the start counts; each later piece matches exactly one of the
    // other alternatives.
    static const QRegularExpression part(
        QStringLiteral("^(\\*|[A-Za-z_][\\w-]*)|(::[\\w-]+)|(:!?[\\w-]+)|(#[\\w-]+)|(\\.[\\w-]+)|(\\[[^\\]]*\\])"));
    static const QRegularExpression attribute(
        QStringLiteral("^\\[\\s*([\\w-]+)\\s*(?:([~|^$*]?=)\\s*\"?([^\"\\]]*)\"?)?\\s*\\]$"));
    Compound compound;
    auto parts = part.globalMatch(text);
    while (parts.hasNext()) {
        const QRegularExpressionMatch m = parts.next();
        if (!m.captured(1).isEmpty()) {
            compound.type = m.captured(1);
        } else if (!m.captured(2).isEmpty()) {
            compound.subControl = true;
        } else if (!m.captured(3).isEmpty()) {
            compound.states.append(m.captured(3).mid(1));
        } else if (!m.captured(4).isEmpty()) {
            compound.id = m.captured(4).mid(1);
        } else if (!m.captured(5).isEmpty()) {
            compound.exactClass = m.captured(5).mid(1);
        } else {
            // A bracket that this pattern does not read adds no condition to the compound.
            const QRegularExpressionMatch a = attribute.match(m.captured(6));
            if (a.hasMatch())
                compound.attributes.append({a.captured(1), a.captured(2), a.captured(3)});
        }
    }
    return compound;
}

QVector<Rule> parseSheet(QString sheet)
{
    static const QRegularExpression comments(
        QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rules(QStringLiteral("([^{}]*)\\{([^{}]*)\\}"));
    static const QRegularExpression combinators(QStringLiteral("[\\s>]+"));
    sheet.remove(comments);
    QVector<Rule> parsed;
    // A sheet without braces is a widget's bare declarations; they become one rule with no
    // selectors.
    if (!sheet.contains(QLatin1Char('{'))) {
        parsed.append(Rule {{}, {}, sheet});
        return parsed;
    }
    auto found = rules.globalMatch(sheet);
    while (found.hasNext()) {
        const QRegularExpressionMatch m = found.next();
        Rule rule;
        rule.body = m.captured(2);
        // A comma list gives one selector per item; an item that yields no compounds is dropped
        // from both selectors and texts.
        for (const QString& selector : m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QVector<Compound> compounds;
            // Whitespace and '>' split alike, so a child combinator is matched as if it were a
            // descendant one.
            for (const QString& text : selector.trimmed().split(combinators, Qt::SkipEmptyParts))
                compounds.append(parseCompound(text));
            if (!compounds.isEmpty()) {
                rule.selectors.append(compounds);
                rule.texts.append(selector.simplified());
            }
        }
        parsed.append(rule);
    }
    return parsed;
}

bool stateHolds(const QWidget* widget, QString state)
{
    const bool negated = state.startsWith(QLatin1Char('!'));
    if (negated)
        state.remove(0, 1);
    // A state not named below stays false, so a rule that needs it never matches, while its
    // negation ("!hover") always does.
    bool holds = false;
    if (state == QLatin1String("vertical") || state == QLatin1String("horizontal")) {
        const QVariant orientation = widget->property("orientation");
        holds = orientation.isValid()
            && orientation.toInt() == (state == QLatin1String("vertical") ? Qt::Vertical : Qt::Horizontal);
    } else if (state == QLatin1String("checked")) {
        holds = widget->property("checked").toBool();
    } else if (state == QLatin1String("enabled")) {
        holds = widget->isEnabled();
    } else if (state == QLatin1String("disabled")) {
        holds = !widget->isEnabled();
    }
    // Hover, pressed, focus and the like are not the resting state.
    return negated ? !holds : holds;
}

bool attributeHolds(const QWidget* widget, const Attribute& attribute)
{
    const QVariant value = widget->property(attribute.name.toLatin1().constData());
    if (attribute.op.isEmpty())
        return value.isValid();
    const QString text = value.toString();
    if (attribute.op == QLatin1String("="))
        return text == attribute.value;
    if (attribute.op == QLatin1String("^="))
        return text.startsWith(attribute.value);
    if (attribute.op == QLatin1String("$="))
        return text.endsWith(attribute.value);
    if (attribute.op == QLatin1String("*="))
        return text.contains(attribute.value);
    if (attribute.op == QLatin1String("~="))
        return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(attribute.value);
    // What remains is "|=": the whole value, or the value followed by a hyphen at the start.
    return text == attribute.value || text.startsWith(attribute.value + QLatin1Char('-'));
}

bool matches(const QWidget* widget, const Compound& compound)
{
    // inherits accepts subclasses too, so "QFrame" also matches a QLabel; ".QFrame" demands the
    // exact class.
    if (!compound.type.isEmpty() && compound.type != QLatin1String("*")
        && !widget->inherits(compound.type.toLatin1().constData()))
        return false;
    if (!compound.exactClass.isEmpty() && compound.exactClass != QLatin1String(widget->metaObject()->className()))
        return false;
    if (!compound.id.isEmpty() && compound.id != widget->objectName())
        return false;
    for (const Attribute& attribute : compound.attributes) {
        if (!attributeHolds(widget, attribute))
            return false;
    }
    for (const QString& state : compound.states) {
        if (!stateHolds(widget, state))
            return false;
    }
    return true;
}

// The selector's specificity when it matches the widget's own box, -1 otherwise.
int matchSpecificity(const QWidget* widget, const QVector<Compound>& selector)
{
    // parseSheet keeps no empty selector, so last() always exists.
    const Compound& last = selector.last();
    if (last.subControl || !matches(widget, last))
        return -1;
    int specificity = last.specificity();
    const QWidget* ancestor = widget->parentWidget();
    // Ancestors are consumed from the nearest outward. For "#frameMain QLabel" on a label inside
    // frame_2 inside frameMain: the label scores 1, frame_2 is skipped, frameMain adds 100, giving
    // 101.
    for (int i = selector.size() - 2; i >= 0; --i) {
        while (ancestor && !matches(ancestor, selector.at(i)))
            ancestor = ancestor->parentWidget();
        if (!ancestor)
            return -1;
        specificity += selector.at(i).specificity();
        ancestor = ancestor->parentWidget();
    }
    return specificity;
}

QString describe(const QWidget* holder, const QString& selector, int radius)
{
    const QString owner = holder ? holder->objectName() : QStringLiteral("application");
    return QStringLiteral("%1px from \"%2\" in the sheet of %3").arg(radius).arg(selector, owner);
}
} // namespace

StyleRadius::Found StyleRadius::of(const QWidget* widget)
{
    QVector<const QWidget*> holders;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        holders.append(w);
    // The null holder stands for the application's sheet, looked at last.
    holders.append(nullptr);

    for (const QWidget* holder : holders) {
        const QString sheet = holder ? holder->styleSheet() : qApp->styleSheet();
        if (sheet.isEmpty())
            continue;
        int bestSpecificity = -1;
        Found best;
        for (const Rule& rule : parseSheet(sheet)) {
            const int radius = radiusIn(rule.body);
            if (radius < 0)
                continue;
            if (rule.selectors.isEmpty()) {
                // Bare declarations apply only to the widget whose own sheet holds them. They
                // score 1000, so they beat ordinary selectors; "<=" lets a later set replace an
                // earlier one.
                if (holder == widget && bestSpecificity <= 1000) {
                    bestSpecificity = 1000;
                    best = {radius, describe(holder, QStringLiteral("(own declarations)"), radius), false};
                }
                continue;
            }
            for (int i = 0; i < rule.selectors.size(); ++i) {
                const int specificity = matchSpecificity(widget, rule.selectors.at(i));
                // With ">=", a later rule of equal specificity replaces an earlier one.
                if (specificity >= 0 && specificity >= bestSpecificity) {
                    bestSpecificity = specificity;
                    best = {radius, describe(holder, rule.texts.at(i), radius),
                        rule.selectors.at(i).size() == 1 && rule.selectors.at(i).last().anyWidget()};
                }
            }
        }
        // The first sheet, going outward, that rounds the widget decides; sheets farther out are
        // not compared with it.
        if (bestSpecificity >= 0)
            return best;
    }
    // No sheet rounds the widget: 0 pixels, no rule text, everyWidget false.
    return {};
}
