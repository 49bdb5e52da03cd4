// The placeholder scanner: reads a command text as its server does, finding the placeholders
// outside literals, quoted names and comments, and the word that says what the statement does.
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace datasetinternal {

// A piece of a command text: plain text, or a placeholder (its text as written) standing for
// parameter `param`.
struct SqlPiece {
    QString text;
    int param = -1;
};

// How the server reads a command text. PostgreSQL has no '[' or '`' quotes, continues a name
// with '$' and any character beyond ASCII, and reads '\' as an escape in every plain literal
// while its standard_conforming_strings is off.
struct SqlDialect {
    bool postgres = false;
    bool backslashEscapes = false;
};

// The end of whatever starts at i that can hide a placeholder (a literal, a quoted name, a
// comment or a dollar-quoted body); i itself when nothing starts there.
qsizetype skipOpaque(const QString& s, qsizetype i, const SqlDialect& dialect = {});
// Splits a command text at its placeholders; *names gets one entry per parameter.
void scanSql(const QString& s, QList<SqlPiece>* pieces, QStringList* names, bool dropComments = false,
             const SqlDialect& dialect = {});
// The upper-cased keyword of the statement, past a WITH clause.
QString statementKeyword(const QString& s);
// Whether a statement of that keyword changes rows, so its count of them means something.
bool changesRows(const QString& keyword);
// Whether a command text is only a table's name.
bool looksLikeName(const QString& text);
// A driver's message with the numbered placeholders in the author's own.
QString asWritten(const QString& message, const QStringList& written, QChar marker, int first);

}  // namespace datasetinternal
