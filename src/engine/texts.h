// The text tables: every caption and message of the engine and the editor as a named global text,
// filled in English or Chinese once at start-up.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <span>

// The language of the whole run: decided once by initTexts(), before any text is read.
extern bool IsChinese;

// Decides the language (SORVIX_LANGUAGE=zh|en overrides the locale; zh_CN is Chinese)
// and fills every entry and list below. Safe to call more than once (tests switch language
// with setTextLanguage).
void initTexts();
// Fills the tables for the given language; for tests and for initTexts.
void setTextLanguage(bool chinese);
// The language choice of initTexts: Chinese exactly for the Chinese of the People's Republic
// (language Chinese, territory China), unless forced is "zh" or "en".
bool chineseTextsFor(const QLocale& locale, const QByteArray& forced);

// The caption and message texts: one global text a line of texts.def, read by its name
// (txt::Ok, txt::tnPlay); the list there says what the prefixes mean.
namespace txt {
#define SORVIX_TEXT(name, english, chinese) extern QString name;
#include "engine/texts.def"

// Name lists, indexed by a result code or by the ordinal of an enumeration value.
extern QStringList ResultNames;  // "returnSUCCESS" ... by result code 0..3
// The result code a result name stands for in either language ("returnFAILED" and its Chinese
// form both give 1); -1 for any other text.
int resultCodeOfName(const QString& name);
extern QStringList ResultMessages;        // error text by line result code 0..9; 0, 2 and 4 empty
extern QStringList CommandTypeNames;      // TCommandType: "Unknown", "SQLStatement", ...
extern QStringList OperatorNames;         // TVariantOperateType from optAssign (optNull: NoOperate)
extern QStringList StringOperateNames;    // TStringOperateType from strGetLength
extern QStringList DateOperateNames;      // TDateOperateType from dtDateTime
extern QStringList DataBaseOperateNames;  // TDataBaseOperateType from dbExecute
extern QStringList CalledTypeNames;       // TCalledType
// Speech statement: ids written into the XML tag and the names its dialog shows, in parallel.
// Languages: 2 entries in English, 3 in Chinese; the empty id writes no language tag.
extern QStringList SpeechLanguageIds, SpeechLanguageNames;
// Contexts: 18 entries in either language; in English the names are the ids.
extern QStringList SpeechContextIds, SpeechContextNames;

// Help paths, empty until the program's start-up sets them; not touched by setTextLanguage.
extern QString HelpRoot, StatementHelpRoot;

// Every caption and message entry with its name, in table order (for table-wide checks).
struct Entry {
    const char* name;
    QString* text;
};
std::span<const Entry> allEntries();
// The texts beside that table (SORVIX_OTHER_TEXT in texts.def), in their order.
std::span<const Entry> otherEntries();
}  // namespace txt
