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
// The placeholders of a command text (see datasetsql.cpp).
void scanSql(const QString& s, QList<SqlPiece>* pieces, QStringList* names, bool dropComments = false,
             const SqlDialect& dialect = {});
QString statementKeyword(const QString& s);
bool changesRows(const QString& keyword);
bool looksLikeName(const QString& text);
QString asWritten(const QString& message, const QStringList& written, QChar marker, int first);

}  // namespace datasetinternal
