/*
 * Parses a WQL SELECT statement into a class name, a select list and a condition tree, and tests
 * JSON instances against that condition. parse runs tokenize, then walks the tokens with Parser, a
 * recursive descent with precedence OR, then AND, then NOT, then parentheses and comparisons. The
 * Parser builds WqlCondition nodes and records every property the condition names. matches
 * evaluates the tree for each instance. Each comparison looks its property up case-insensitively
 * through wqlProperty and converts it with variantFromJson before comparing. parse clears all
 * state first and again on any failure, so a failed parse leaves an empty query.
 */
#include "WqlQuery.h"

#include "VariantJson.h"

#include <cmath>
#include <vector>

#include <QJsonArray>
#include <QVector>

namespace WinSim {
namespace {
// How deep parentheses and NOTs may nest. The program's own queries need three; more is refused
// before it can cost a deep recursion.
constexpr int kMaxNesting = 64;

// End closes every token list, so the parser reads an End token at the end of the input rather
// than running past it.
enum class TokenType { Identifier, String, Number, Operator, LeftParen, RightParen, Comma, Star, End };

// text holds an identifier, a string's unescaped value, a number's source text or an operator;
// number is set only for Number tokens.
struct Token
{
    TokenType type = TokenType::End;
    QString text;
    double number = 0;
};

// QChar::isLetter also accepts non-ASCII letters, so such identifiers tokenize too.
bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Appends to tokens, skips whitespace and stops at the first error, leaving the reason in error.
bool tokenize(const QString& text, QVector<Token>& tokens, QString& error)
{
    int i = 0;
    const int n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token token;
        if (isIdentifierStart(c)) {
            int j = i;
            while (j < n && isIdentifierPart(text.at(j)))
                ++j;
            token.type = TokenType::Identifier;
            token.text = text.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar quote = c;
            QString value;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                const QChar d = text.at(j);
                if (d == QLatin1Char('\\')) {
                    if (j + 1 >= n) {
                        error = QStringLiteral("unfinished escape");
                        return false;
                    }
                    const QChar e = text.at(j + 1);
                    if (e != QLatin1Char('\\') && e != QLatin1Char('\'') && e != QLatin1Char('"')) {
                        error = QStringLiteral("unknown escape \\%1").arg(e);
                        return false;
                    }
                    value.append(e);
                    j += 2;
                    continue;
                }
                if (d == quote) {
                    closed = true;
                    ++j;
                    break;
                }
                value.append(d);
                ++j;
            }
            if (!closed) {
                error = QStringLiteral("unterminated string");
                return false;
            }
            token.type = TokenType::String;
            token.text = value;
            i = j;
        } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1).isDigit())) {
            int j = i + 1;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('.')))
                ++j;
            token.type = TokenType::Number;
            token.text = text.mid(i, j - i);
            // Decimal, or hexadecimal with 0x; a leading zero does not make octal.
            const bool hex = token.text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                || token.text.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive);
            bool ok = false;
            // The text is tried as an integer first and then as a double. "0x10" gives 16, "010"
            // gives 10 and "1.5" fails as an integer but succeeds as 1.5.
            const qint64 whole = token.text.toLongLong(&ok, hex ? 16 : 10);
            token.number = ok ? static_cast<double>(whole) : token.text.toDouble(&ok);
            if (!ok) {
                error = QStringLiteral("bad number %1").arg(token.text);
                return false;
            }
            i = j;
        } else if (c == QLatin1Char('(')) {
            token.type = TokenType::LeftParen;
            ++i;
        } else if (c == QLatin1Char(')')) {
            token.type = TokenType::RightParen;
            ++i;
        } else if (c == QLatin1Char(',')) {
            token.type = TokenType::Comma;
            ++i;
        } else if (c == QLatin1Char('*')) {
            token.type = TokenType::Star;
            ++i;
        } else {
            // The two-character operators come before their one-character prefixes, so "<=" is one
            // token and not "<" followed by "=".
            static const char* const operators[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
            bool found = false;
            for (const char* op : operators) {
                const QString opText = QString::fromLatin1(op);
                if (text.midRef(i, opText.size()) == opText) {
                    token.type = TokenType::Operator;
                    token.text = opText;
                    i += opText.size();
                    found = true;
                    break;
                }
            }
            if (!found) {
                error = QStringLiteral("unexpected character %1").arg(c);
                return false;
            }
        }
        tokens.append(token);
    }
    tokens.append(Token());
    return true;
}

// IsNull and IsNotNull ignore the literal; Like always carries a Text literal.
enum class Comparison { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual, Like, IsNull, IsNotNull };

// Only the field matching kind is used; Null uses none.
struct Literal
{
    enum Kind { Text, Number, Boolean, Null } kind = Null;
    QString text;
    double number = 0;
    bool boolean = false;
};

// Folds case one QChar at a time, so LIKE compares case-insensitively.
QVector<QChar> folded(const QString& text)
{
    QVector<QChar> out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(c.toCaseFolded());
    return out;
}

// Case-insensitive LIKE with % (any run) and _ (one character). One pass that, on a mismatch,
// goes back only to the last % (the earlier ones can never do better), so it takes at most
// text length x pattern length steps however many % the pattern holds.
bool likeMatch(const QString& textIn, const QString& patternIn)
{
    const QVector<QChar> text = folded(textIn);
    const QVector<QChar> pattern = folded(patternIn);
    const QChar anyRun = QLatin1Char('%');
    const QChar anyOne = QLatin1Char('_');
    int t = 0;
    int p = 0;
    int lastRun = -1;
    int runStart = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern.at(p) != anyRun && (pattern.at(p) == anyOne || pattern.at(p) == text.at(t))) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern.at(p) == anyRun) {
            lastRun = p++;
            runStart = t;
        } else if (lastRun >= 0) {
            p = lastRun + 1;
            t = ++runStart;
        } else {
            return false;
        }
    }
    // Trailing % signs match an empty rest, so "ab" matches "ab%%". There is no escape for a
    // literal % or _.
    while (p < pattern.size() && pattern.at(p) == anyRun)
        ++p;
    return p == pattern.size();
}

// The property's value as text for = and LIKE on texts; false when it has none.
bool valueText(const VARIANT& v, QString& out)
{
    // VT_R8 and the other types have no text here, so a double value never matches LIKE or a text
    // comparison.
    switch (v.vt) {
    case VT_BSTR:
        out = bstrText(v.bstrVal);
        return true;
    case VT_I2:
        out = QString::number(v.iVal);
        return true;
    case VT_I4:
        out = QString::number(v.lVal);
        return true;
    case VT_UI1:
        out = QString::number(v.bVal);
        return true;
    case VT_UI2:
        out = QString::number(v.uiVal);
        return true;
    case VT_UI4:
        out = QString::number(v.ulVal);
        return true;
    case VT_I8:
        out = QString::number(v.llVal);
        return true;
    case VT_UI8:
        out = QString::number(v.ullVal);
        return true;
    case VT_BOOL:
        out = v.boolVal ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        return true;
    default:
        return false;
    }
}

// The property's value as a number; uint32 values that the machine stores wrapped into VT_I4
// compare by the original JSON number, which the caller passes as raw.
bool valueNumber(const VARIANT& v, const QJsonValue& raw, double& out)
{
    // A JSON number always compares as that number, whatever VARIANT type it became. The switch
    // only handles values that are not JSON numbers: BOOL counts as 1 or 0, and a BSTR counts only
    // when its whole text parses.
    if (raw.isDouble()) {
        out = raw.toDouble();
        return true;
    }
    switch (v.vt) {
    case VT_I2:
        out = v.iVal;
        return true;
    case VT_I4:
        out = v.lVal;
        return true;
    case VT_UI1:
        out = v.bVal;
        return true;
    case VT_UI2:
        out = v.uiVal;
        return true;
    case VT_UI4:
        out = v.ulVal;
        return true;
    case VT_I8:
        out = static_cast<double>(v.llVal);
        return true;
    case VT_UI8:
        out = static_cast<double>(v.ullVal);
        return true;
    case VT_R8:
        out = v.dblVal;
        return true;
    case VT_BOOL:
        out = v.boolVal ? 1 : 0;
        return true;
    case VT_BSTR: {
        bool ok = false;
        out = bstrText(v.bstrVal).toDouble(&ok);
        return ok;
    }
    default:
        return false;
    }
}

// Uses only == and <. Like, IsNull and IsNotNull reach the default and give false. For QString, <
// orders by UTF-16 code units.
template <typename T> bool ordered(Comparison op, const T& a, const T& b)
{
    switch (op) {
    case Comparison::Equal:
        return a == b;
    case Comparison::NotEqual:
        return !(a == b);
    case Comparison::Less:
        return a < b;
    case Comparison::Greater:
        return b < a;
    case Comparison::LessOrEqual:
        return !(b < a);
    case Comparison::GreaterOrEqual:
        return !(a < b);
    default:
        return false;
    }
}
} // namespace

// One node of the condition tree: And and Or use terms, Not uses its single term, and Compare uses
// property, op and literal.
class WqlCondition
{
public:
    enum Kind { And, Or, Not, Compare };

    Kind kind = Compare;
    // The terms of an AND or OR (flat, however long the chain), or the one term of a NOT.
    std::vector<std::unique_ptr<WqlCondition>> terms;
    QString property;
    Comparison op = Comparison::Equal;
    Literal literal;

    bool evaluate(const QJsonObject& instance) const
    {
        // AND stops at the first false term and OR at the first true one.
        switch (kind) {
        case And:
            for (const auto& term : terms) {
                if (!term->evaluate(instance))
                    return false;
            }
            return true;
        case Or:
            for (const auto& term : terms) {
                if (term->evaluate(instance))
                    return true;
            }
            return false;
        case Not:
            return !terms.front()->evaluate(instance);
        case Compare:
            return compare(instance);
        }
        return false;
    }

private:
    // The order of the checks sets the NULL rules. A value counts as null when its VARIANT is
    // VT_NULL or VT_EMPTY. Comparing with a NULL literal allows only = and <>. A null or array
    // value fails every other comparison, <> included, so Name <> 'x' is false when Name is null.
    bool compare(const QJsonObject& instance) const
    {
        const QJsonValue raw = wqlProperty(instance, property);
        const ScopedVariant value(variantFromJson(raw));
        const VARIANT& v = value.get();
        const bool isNull = v.vt == VT_NULL || v.vt == VT_EMPTY;
        if (op == Comparison::IsNull)
            return isNull;
        if (op == Comparison::IsNotNull)
            return !isNull;
        if (literal.kind == Literal::Null) {
            if (op == Comparison::Equal)
                return isNull;
            if (op == Comparison::NotEqual)
                return !isNull;
            return false;
        }
        if (isNull || (v.vt & VT_ARRAY))
            return false;
        if (op == Comparison::Like) {
            QString text;
            return valueText(v, text) && likeMatch(text, literal.text);
        }
        // A TRUE or FALSE literal matches only VT_BOOL values; a numeric property compared with
        // TRUE is false.
        if (literal.kind == Literal::Boolean) {
            if (v.vt != VT_BOOL)
                return false;
            return ordered(op, v.boolVal != VARIANT_FALSE, literal.boolean);
        }
        if (literal.kind == Literal::Number) {
            double number = 0;
            return valueNumber(v, raw, number) && ordered(op, number, literal.number);
        }
        // A text literal: numbers compare as numbers when the text is one.
        if (v.vt != VT_BSTR) {
            // Example: ProcessId = '4' compares 4 with 4 as numbers. If the literal is not
            // numeric, or the value has no number, the text comparison below is used.
            bool ok = false;
            const double wanted = literal.text.toDouble(&ok);
            double number = 0;
            if (ok && valueNumber(v, raw, number))
                return ordered(op, number, wanted);
        }
        QString text;
        if (!valueText(v, text))
            return false;
        // Both sides are case-folded, so Name = 'hp' matches "HP", and < and > order the folded
        // texts.
        const QString a = text.toCaseFolded();
        const QString b = literal.text.toCaseFolded();
        return ordered(op, a, b);
    }
};

namespace {
// Reads the token list, which always ends in End, by recursive descent. All parts share one error
// string. m_properties records each property named in the condition, in order and with repeats.
class Parser
{
public:
    Parser(const QVector<Token>& tokens, QString& error)
        : m_tokens(tokens)
        , m_error(error)
    {
    }

    // Consumes the token only when it is an identifier equal to the word, ignoring case.
    bool keyword(const char* word)
    {
        const Token& t = peek();
        if (t.type == TokenType::Identifier && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            ++m_pos;
            return true;
        }
        return false;
    }

    const Token& peek() const { return m_tokens.at(m_pos); }
    const Token& take() { return m_tokens.at(m_pos++); }
    bool atEnd() const { return peek().type == TokenType::End; }

    // The first reason wins, so a specific message from deep in the parse survives the generic one
    // that parse adds.
    bool fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }

    // These words cannot be used as a property or class name. true, false and null are absent from
    // the list, but parseComparison reads them as literals before it looks for a property.
    static bool reserved(const QString& word)
    {
        static const char* const words[] = {"select", "from", "where", "and", "or", "not", "like", "is", "null"};
        for (const char* w : words) {
            if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // OR binds loosest, so "a=1 or b=2 and c=3" groups as a=1 or (b=2 and c=3).
    std::unique_ptr<WqlCondition> parseOr() { return parseChain(WqlCondition::Or, "or", &Parser::parseAnd); }

    std::unique_ptr<WqlCondition> parseAnd() { return parseChain(WqlCondition::And, "and", &Parser::parseNot); }

    // term {word term}: one node with every term, so a long chain costs no depth.
    std::unique_ptr<WqlCondition> parseChain(
        WqlCondition::Kind kind, const char* word, std::unique_ptr<WqlCondition> (Parser::*parseTerm)())
    {
        // A single term comes back unwrapped. A null result means a failure has already been
        // recorded.
        auto first = (this->*parseTerm)();
        if (!first || peek().type != TokenType::Identifier
            || peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
            return first;
        auto node = std::make_unique<WqlCondition>();
        node->kind = kind;
        node->terms.push_back(std::move(first));
        while (keyword(word)) {
            auto next = (this->*parseTerm)();
            if (!next)
                return nullptr;
            node->terms.push_back(std::move(next));
        }
        return node;
    }

    // Entered for every NOT and every parenthesis; false (with the reason) past the limit.
    bool enter()
    {
        // m_depth counts the NOTs and parentheses currently open; each caller lowers it after its
        // inner parse returns. "not not x=1" reaches depth 2.
        if (++m_depth > kMaxNesting)
            return fail(QStringLiteral("condition nested more than %1 deep").arg(kMaxNesting));
        return true;
    }

    std::unique_ptr<WqlCondition> parseNot()
    {
        if (keyword("not")) {
            if (!enter())
                return nullptr;
            auto inner = parseNot();
            --m_depth;
            if (!inner)
                return nullptr;
            auto node = std::make_unique<WqlCondition>();
            node->kind = WqlCondition::Not;
            node->terms.push_back(std::move(inner));
            return node;
        }
        return parsePrimary();
    }

    std::unique_ptr<WqlCondition> parsePrimary()
    {
        if (peek().type == TokenType::LeftParen) {
            ++m_pos;
            if (!enter())
                return nullptr;
            auto inner = parseOr();
            --m_depth;
            if (!inner)
                return nullptr;
            if (peek().type != TokenType::RightParen) {
                fail(QStringLiteral("missing )"));
                return nullptr;
            }
            ++m_pos;
            return inner;
        }
        return parseComparison();
    }

    // Consumes the token only when it is a literal.
    bool parseLiteral(Literal& literal)
    {
        const Token& t = peek();
        if (t.type == TokenType::String) {
            literal.kind = Literal::Text;
            literal.text = t.text;
        } else if (t.type == TokenType::Number) {
            literal.kind = Literal::Number;
            literal.number = t.number;
        } else if (t.type == TokenType::Identifier && t.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            literal.kind = Literal::Boolean;
            literal.boolean = true;
        } else if (t.type == TokenType::Identifier
            && t.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            literal.kind = Literal::Boolean;
            literal.boolean = false;
        } else if (t.type == TokenType::Identifier && t.text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            literal.kind = Literal::Null;
        } else {
            return fail(QStringLiteral("literal expected"));
        }
        ++m_pos;
        return true;
    }

    static bool isLiteralStart(const Token& t)
    {
        if (t.type == TokenType::String || t.type == TokenType::Number)
            return true;
        return t.type == TokenType::Identifier
            && (t.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                || t.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
                || t.text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0);
    }

    // mirrored turns "literal op property" around into "property op literal": 5 < ProcessId
    // becomes ProcessId > 5. = and <> stay the same.
    bool parseOperator(Comparison& op, bool mirrored)
    {
        const Token& t = peek();
        if (t.type != TokenType::Operator)
            return fail(QStringLiteral("operator expected"));
        ++m_pos;
        if (t.text == QLatin1String("="))
            op = Comparison::Equal;
        else if (t.text == QLatin1String("<>") || t.text == QLatin1String("!="))
            op = Comparison::NotEqual;
        else if (t.text == QLatin1String("<"))
            op = mirrored ? Comparison::Greater : Comparison::Less;
        else if (t.text == QLatin1String(">"))
            op = mirrored ? Comparison::Less : Comparison::Greater;
        else if (t.text == QLatin1String("<="))
            op = mirrored ? Comparison::GreaterOrEqual : Comparison::LessOrEqual;
        else
            op = mirrored ? Comparison::LessOrEqual : Comparison::GreaterOrEqual;
        return true;
    }

    std::unique_ptr<WqlCondition> parseComparison()
    {
        auto node = std::make_unique<WqlCondition>();
        node->kind = WqlCondition::Compare;
        // The literal check runs first, so true, false and null in the first position are always
        // literals.
        if (isLiteralStart(peek())) {
            // literal op property
            if (!parseLiteral(node->literal) || !parseOperator(node->op, true))
                return nullptr;
            if (peek().type != TokenType::Identifier || reserved(peek().text)) {
                fail(QStringLiteral("property expected"));
                return nullptr;
            }
            node->property = take().text;
            m_properties.append(node->property);
            return node;
        }
        if (peek().type != TokenType::Identifier || reserved(peek().text)) {
            fail(QStringLiteral("property expected"));
            return nullptr;
        }
        node->property = take().text;
        m_properties.append(node->property);
        // Accepts "IS NULL" and "IS NOT NULL" with no literal.
        if (keyword("is")) {
            const bool negated = keyword("not");
            if (!keyword("null")) {
                fail(QStringLiteral("NULL expected"));
                return nullptr;
            }
            node->op = negated ? Comparison::IsNotNull : Comparison::IsNull;
            return node;
        }
        bool negatedLike = false;
        // After the property, NOT is allowed only before LIKE.
        if (keyword("not")) {
            negatedLike = true;
            if (peek().type != TokenType::Identifier
                || peek().text.compare(QLatin1String("like"), Qt::CaseInsensitive) != 0) {
                fail(QStringLiteral("LIKE expected"));
                return nullptr;
            }
        }
        if (keyword("like")) {
            // A LIKE pattern must be a quoted string; a number or identifier there is refused.
            if (peek().type != TokenType::String) {
                fail(QStringLiteral("pattern expected"));
                return nullptr;
            }
            node->op = Comparison::Like;
            node->literal.kind = Literal::Text;
            node->literal.text = take().text;
            // NOT LIKE becomes a Not node around the Like. Because Like is false on a null value,
            // Name NOT LIKE 'a%' is true when Name is null.
            if (negatedLike) {
                auto outer = std::make_unique<WqlCondition>();
                outer->kind = WqlCondition::Not;
                outer->terms.push_back(std::move(node));
                return outer;
            }
            return node;
        }
        if (!parseOperator(node->op, false) || !parseLiteral(node->literal))
            return nullptr;
        return node;
    }

    QStringList properties() const { return m_properties; }

private:
    const QVector<Token>& m_tokens;
    QString& m_error;
    int m_pos = 0;
    int m_depth = 0;
    QStringList m_properties;
};
} // namespace

WqlQuery::WqlQuery() = default;
WqlQuery::~WqlQuery() = default;

// Clears all state before parsing; the failed lambda clears it again and prefers the reason the
// tokenizer or parser recorded.
bool WqlQuery::parse(const QString& text, QString* error)
{
    m_className.clear();
    m_selected.clear();
    m_referenced.clear();
    m_where.reset();
    QString why;
    QVector<Token> tokens;
    auto failed = [&](const QString& reason) {
        if (error)
            *error = why.isEmpty() ? reason : why;
        m_className.clear();
        m_selected.clear();
        m_referenced.clear();
        m_where.reset();
        return false;
    };
    if (!tokenize(text, tokens, why))
        return failed(why);
    Parser parser(tokens, why);
    if (!parser.keyword("select"))
        return failed(QStringLiteral("SELECT expected"));
    // With *, m_selected stays empty.
    if (parser.peek().type == TokenType::Star) {
        parser.take();
    } else {
        while (true) {
            // Each select item must be a non-reserved identifier. A comma asks for one more item,
            // so "select a, from X" fails.
            const Token& t = parser.take();
            if (t.type != TokenType::Identifier || Parser::reserved(t.text))
                return failed(QStringLiteral("property expected"));
            m_selected.append(t.text);
            if (parser.peek().type != TokenType::Comma)
                break;
            parser.take();
        }
    }
    if (!parser.keyword("from"))
        return failed(QStringLiteral("FROM expected"));
    const Token& cls = parser.take();
    if (cls.type != TokenType::Identifier || Parser::reserved(cls.text))
        return failed(QStringLiteral("class expected"));
    m_className = cls.text;
    // WHERE is optional; without it m_where stays empty.
    if (parser.keyword("where")) {
        m_where = parser.parseOr();
        if (!m_where)
            return failed(QStringLiteral("bad condition"));
    }
    // Text left over after the query is refused, for example the Y in "select * from X Y".
    if (!parser.atEnd())
        return failed(QStringLiteral("unexpected text after the query"));
    // Lists the selected names first, then the names in the condition; a name can appear more than
    // once.
    m_referenced = m_selected + parser.properties();
    return true;
}

// A query without WHERE matches every instance.
bool WqlQuery::matches(const QJsonObject& instance) const
{
    return !m_where || m_where->evaluate(instance);
}

// Escapes text for a single-quoted WQL string: O'Brien becomes O\'Brien, which tokenize reads back
// as O'Brien.
QString wqlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

// Tries the exact name first, then the first case-insensitive match in the object's sorted key
// order. Returns Undefined when there is none.
QJsonValue wqlProperty(const QJsonObject& instance, const QString& name)
{
    const auto exact = instance.constFind(name);
    if (exact != instance.constEnd())
        return exact.value();
    for (auto it = instance.constBegin(); it != instance.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}
} // namespace WinSim
