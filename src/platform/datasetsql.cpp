// The placeholder scanner: placeholders, literals, quoted names and comments as each server reads
// them, the statement's leading keyword, and a driver's message in the placeholders as written.
#include "platform/datasetsql.h"

#include <QRegularExpression>
#include <vector>

namespace datasetinternal {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

qsizetype skipQuoted(const QString& s, qsizetype i, QChar close, bool backslash)
{
    const qsizetype n = s.size();
    ++i;
    while (i < n) {
        if (backslash && s.at(i) == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (s.at(i) == close) {
            if (i + 1 < n && s.at(i + 1) == close && close != QLatin1Char(']')) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

bool isPostgresNameChar(QChar c)
{
    return isNameChar(c) || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

// Whether the letters just before i (a quote) are a literal's prefix, as a whole word: E'',
// B'', X'' or U&''.
bool literalPrefix(const QString& s, qsizetype i, const char* prefix, const SqlDialect& dialect)
{
    const qsizetype length = qsizetype(qstrlen(prefix));
    if (i < length || s.mid(i - length, length).compare(QLatin1String(prefix), Qt::CaseInsensitive) != 0) return false;
    if (i == length) return true;
    const QChar before = s.at(i - length - 1);
    return !(dialect.postgres ? isPostgresNameChar(before) : isNameChar(before));
}

}  // namespace

// The end of whatever starts at i that can hide a placeholder: a literal, a quoted name, a
// comment or a dollar-quoted body; i itself when nothing starts there.
qsizetype skipOpaque(const QString& s, qsizetype i, const SqlDialect& dialect)
{
    const qsizetype n = s.size();
    const QChar c = s.at(i);
    const QChar d = i + 1 < n ? s.at(i + 1) : QChar();
    if (c == QLatin1Char('\'')) {
        bool escapes = literalPrefix(s, i, "E", dialect);
        // Bit strings, hexadecimal strings and Unicode strings never take '\' as an escape.
        if (dialect.backslashEscapes && !literalPrefix(s, i, "B", dialect) && !literalPrefix(s, i, "X", dialect) &&
            !literalPrefix(s, i, "U&", dialect))
            escapes = true;
        return skipQuoted(s, i, c, escapes);
    }
    if (c == QLatin1Char('"')) return skipQuoted(s, i, c, false);
    if (!dialect.postgres && c == QLatin1Char('`')) return skipQuoted(s, i, c, false);
    if (!dialect.postgres && c == QLatin1Char('[')) return skipQuoted(s, i, QLatin1Char(']'), false);
    if (c == QLatin1Char('-') && d == QLatin1Char('-')) {
        const qsizetype end = s.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? n : end;
    }
    if (c == QLatin1Char('/') && d == QLatin1Char('*')) {
        int depth = 0;
        qsizetype k = i;
        while (k < n) {
            if (s.at(k) == QLatin1Char('/') && k + 1 < n && s.at(k + 1) == QLatin1Char('*')) {
                ++depth;
                k += 2;
            } else if (s.at(k) == QLatin1Char('*') && k + 1 < n && s.at(k + 1) == QLatin1Char('/')) {
                k += 2;
                if (--depth == 0) return k;
            } else {
                ++k;
            }
        }
        return n;
    }
    const auto tagChar = [&dialect](QChar ch) {
        return dialect.postgres ? isNameChar(ch) || ch.unicode() >= 0x80 : isNameChar(ch);
    };
    if (c == QLatin1Char('$') &&
        (i == 0 || !(dialect.postgres ? isPostgresNameChar(s.at(i - 1)) : isNameChar(s.at(i - 1))))) {
        qsizetype k = i + 1;
        while (k < n && tagChar(s.at(k)) && !(k == i + 1 && s.at(k).isDigit())) ++k;
        if (k < n && s.at(k) == QLatin1Char('$')) {
            const QString tag = s.mid(i, k - i + 1);
            const qsizetype end = s.indexOf(tag, k + 1);
            return end < 0 ? n : end + tag.size();
        }
    }
    return i;
}

namespace {

// The words after which a value stands on PostgreSQL: a '?' after one of them is a placeholder.
bool valueFollows(const QString& word)
{
    static const char* const words[] = {
        "SELECT", "WHERE",  "AND",       "OR",       "NOT",       "ON",       "WHEN", "THEN",  "ELSE", "CASE",
        "IN",     "IS",     "LIKE",      "ILIKE",    "SIMILAR",   "BETWEEN",  "TO",   "FROM",  "BY",   "HAVING",
        "LIMIT",  "OFFSET", "VALUES",    "SET",      "RETURNING", "DISTINCT", "ALL",  "ANY",   "SOME", "ESCAPE",
        "USING",  "RETURN", "FIRST",     "NEXT",     "DEFAULT",   "EXISTS",   "ROW",  "ROWS",  "INTO", "DO",
        "WITH",   "UNION",  "INTERSECT", "EXCEPT",   "OVERLAPS",  "ARRAY",    "CALL", "TABLE", "JOIN", "AS",
        "FOR",    "BOTH",   "LEADING",   "TRAILING", "PLACING",   "ZONE"};
    for (const char* w : words)
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whether the '?' at i is a placeholder on PostgreSQL, where '?' is also an operator (jsonb's
// ?, ?| and ?&, and others): it is one where a value stands, not after a value.
bool postgresPlaceholder(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    if (i + 1 < n && QStringLiteral("|&#?").contains(s.at(i + 1))) return false;
    if (i > 0 && (s.at(i - 1) == QLatin1Char('@') || s.at(i - 1) == QLatin1Char('?'))) return false;
    qsizetype k = i;
    while (k > 0 && s.at(k - 1).isSpace()) --k;
    if (k == 0) return true;
    const QChar before = s.at(k - 1);
    if (before == QLatin1Char(')') || before == QLatin1Char(']') || before == QLatin1Char('\'') ||
        before == QLatin1Char('"') || before == QLatin1Char('$') || before == QLatin1Char('?'))
        return false;
    if (!isPostgresNameChar(before)) return true;
    qsizetype start = k;
    while (start > 0 && isPostgresNameChar(s.at(start - 1))) --start;
    // A placeholder's name before it is a value.
    if (start > 0 && (s.at(start - 1) == QLatin1Char(':') || s.at(start - 1) == QLatin1Char('@'))) return false;
    return valueFollows(s.mid(start, k - start));
}

// Whether what stands just before i (past blanks) ends a value: a name, a number, a literal, a
// quoted name, a closing parenthesis or bracket.
bool endsValue(const QString& s, qsizetype i)
{
    qsizetype k = i;
    while (k > 0 && s.at(k - 1).isSpace()) --k;
    if (k == 0) return false;
    const QChar before = s.at(k - 1);
    return isPostgresNameChar(before) || before == QLatin1Char(')') || before == QLatin1Char(']') ||
           before == QLatin1Char('\'') || before == QLatin1Char('"');
}

// Whether the '[' at i opens a subscript (after a value) rather than an ARRAY[...] constructor.
bool subscriptAt(const QString& s, qsizetype i)
{
    if (!endsValue(s, i)) return false;
    qsizetype k = i;
    while (k > 0 && s.at(k - 1).isSpace()) --k;
    qsizetype start = k;
    while (start > 0 && isPostgresNameChar(s.at(start - 1))) --start;
    return s.mid(start, k - start).compare(QLatin1String("ARRAY"), Qt::CaseInsensitive) != 0;
}

}  // namespace

// Splits a command text at its placeholders (":name", "@name", "?") outside literals, quoted
// names and comments. *names gets one entry per parameter: a name once however often it
// occurs, and an empty name for every '?'. With dropComments each comment becomes a blank.
void scanSql(const QString& s, QList<SqlPiece>* pieces, QStringList* names, bool dropComments,
             const SqlDialect& dialect)
{
    const qsizetype n = s.size();
    QString text;
    qsizetype i = 0;
    std::vector<bool> subscripts;  // PostgreSQL: the '['s open here, true for a subscript
    auto placeholder = [&](int param, const QString& written) {
        if (!text.isEmpty()) pieces->append({text, -1});
        text.clear();
        pieces->append({written, param});
    };
    while (i < n) {
        const qsizetype end = skipOpaque(s, i, dialect);
        if (end > i) {
            const bool comment = s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('/');
            text += dropComments && comment ? QStringLiteral(" ") : s.mid(i, end - i);
            i = end;
            continue;
        }
        const QChar c = s.at(i);
        const QChar prev = i > 0 ? s.at(i - 1) : QChar();
        const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
        if (c == QLatin1Char('?') && (!dialect.postgres || postgresPlaceholder(s, i))) {
            names->append(QString());
            placeholder(int(names->size() - 1), QStringLiteral("?"));
            ++i;
            continue;
        }
        if (dialect.postgres && c == QLatin1Char('[')) {
            subscripts.push_back(subscriptAt(s, i));
        } else if (dialect.postgres && c == QLatin1Char(']') && !subscripts.empty()) {
            subscripts.pop_back();
        }
        // In a PostgreSQL subscript, ':' after a bound or before a number is a slice's colon.
        const bool slice =
            c == QLatin1Char(':') && !subscripts.empty() && subscripts.back() && (next.isDigit() || endsValue(s, i));
        const bool named = (c == QLatin1Char(':') && prev != QLatin1Char(':') && isNameChar(next) && !slice) ||
                           (c == QLatin1Char('@') && !isNameChar(prev) && prev != QLatin1Char('@') && isNameChar(next));
        if (!named) {
            text += c;
            ++i;
            continue;
        }
        qsizetype k = i + 1;
        while (k < n && isNameChar(s.at(k))) ++k;
        const QString name = s.mid(i + 1, k - i - 1);
        qsizetype index = -1;
        for (qsizetype p = 0; p < names->size(); ++p)
            if (!names->at(p).isEmpty() && names->at(p).compare(name, Qt::CaseInsensitive) == 0) index = p;
        if (index < 0) {
            names->append(name);
            index = names->size() - 1;
        }
        placeholder(int(index), s.mid(i, k - i));
        i = k;
    }
    if (!text.isEmpty()) pieces->append({text, -1});
}

namespace {

// The first word of a statement, upper-cased, past blanks, comments and parentheses.
QString firstKeyword(const QString& s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        if (s.at(i).isSpace() || s.at(i) == QLatin1Char('(')) {
            ++i;
            continue;
        }
        const qsizetype end = skipOpaque(s, i);
        if (end > i && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('/'))) {
            i = end;
            continue;
        }
        break;
    }
    qsizetype k = i;
    while (k < n && isNameChar(s.at(k))) ++k;
    return s.mid(i, k - i).toUpper();
}

// The keyword of the statement a WITH clause leads to: the first word at the outer level that
// begins a statement once the common table expressions are passed.
QString statementAfterWith(const QString& s)
{
    static const char* const starts[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE",
                                         "MERGE",  "VALUES", "UPSERT", "TABLE"};
    const qsizetype n = s.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        const qsizetype end = skipOpaque(s, i);
        if (end > i) {
            i = end;
        } else if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
        } else if (c == QLatin1Char(')')) {
            --depth;
            ++i;
        } else if (isNameChar(c)) {
            qsizetype k = i;
            while (k < n && isNameChar(s.at(k))) ++k;
            if (depth == 0) {
                const QString word = s.mid(i, k - i).toUpper();
                for (const char* w : starts)
                    if (word == QLatin1String(w)) return word;
            }
            i = k;
        } else {
            ++i;
        }
    }
    return {};
}

}  // namespace

// The keyword of the statement: its first word, or past a WITH clause the statement it leads to.
QString statementKeyword(const QString& s)
{
    const QString keyword = firstKeyword(s);
    return keyword == QLatin1String("WITH") ? statementAfterWith(s) : keyword;
}

bool changesRows(const QString& keyword)
{
    static const char* const words[] = {"INSERT", "UPDATE", "DELETE", "REPLACE", "MERGE", "UPSERT"};
    for (const char* w : words)
        if (keyword == QLatin1String(w)) return true;
    return false;
}

// A command text that is only a (possibly qualified, possibly quoted) name, and not one of the
// statements that are a single word.
bool looksLikeName(const QString& text)
{
    const QString s = text.trimmed();
    if (s.isEmpty()) return false;
    static const char* const statements[] = {"BEGIN",  "COMMIT",  "ROLLBACK", "END",     "ABORT",
                                             "VACUUM", "ANALYZE", "ANALYSE",  "REINDEX", "CHECKPOINT"};
    for (const char* word : statements)
        if (s.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) return false;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            i = skipQuoted(s, i, c == QLatin1Char('[') ? QLatin1Char(']') : c, false);
        } else if (isNameChar(c) || c == QLatin1Char('.') || c == QLatin1Char('$')) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// A driver's message with the numbered placeholders the values were bound to ("$1" on
// PostgreSQL, ":0" as Qt hands a SQLite statement its '?'s) written as the author wrote them.
QString asWritten(const QString& message, const QStringList& written, QChar marker, int first)
{
    if (message.isEmpty() || written.isEmpty()) return message;
    const QRegularExpression number(QStringLiteral("(?<![\\w:$])\\") + marker + QStringLiteral("([0-9]+)(?!\\w)"));
    QString named;
    qsizetype from = 0;
    for (auto it = number.globalMatch(message); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype k = m.captured(1).toLongLong() - first;
        if (k < 0 || k >= written.size()) continue;
        named += message.mid(from, m.capturedStart() - from) + written.at(k);
        from = m.capturedEnd();
    }
    return named + message.mid(from);
}

}  // namespace datasetinternal
