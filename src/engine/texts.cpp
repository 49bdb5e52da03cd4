// The rows of every text in English and Chinese, the fixed name lists, and the choice of language
// from the locale or SORVIX_LANGUAGE.
#include "engine/texts.h"

#include <QLocale>

#include "platform/wave.h"

#include <array>
#include <iterator>

// Set only by setTextLanguage, together with every table below.
bool IsChinese = false;

namespace txt {
// Each SORVIX_TEXT line of texts.def becomes one global QString here, and each stays empty until
// fill runs.
#define SORVIX_TEXT(name, english, chinese) QString name;
#include "engine/texts.def"

// These lists are rebuilt as a whole by each setTextLanguage call.
QStringList ResultNames, ResultMessages, CommandTypeNames, OperatorNames, StringOperateNames, DateOperateNames,
    DataBaseOperateNames, CalledTypeNames, SpeechLanguageIds, SpeechLanguageNames, SpeechContextIds, SpeechContextNames;
QString HelpRoot, StatementHelpRoot;

namespace {

// A row ties a text's name and storage to its English and Chinese source strings.
struct Row {
    Entry entry;
    const char* english;
    const char* chinese;
};

// In this pass over texts.def only SORVIX_TEXT lines produce rows, in file order, and the other
// texts expand to nothing.
#define SORVIX_TEXT(name, english, chinese) Row{Entry{#name, &name}, english, chinese},
#define SORVIX_OTHER_TEXT(name, english, chinese)
const Row rows[] = {
#include "engine/texts.def"
};

#define SORVIX_TEXT(name, english, chinese)
// This pass is the reverse: only SORVIX_OTHER_TEXT lines produce rows.
#define SORVIX_OTHER_TEXT(name, english, chinese) Row{Entry{#name, &name}, english, chinese},
const Row otherRows[] = {
#include "engine/texts.def"
};

// The main table's size is fixed, so adding or removing a SORVIX_TEXT line without updating this
// count stops the build.
static_assert(std::size(rows) == 284);

// The entries are copied into an array with static storage, so allEntries and otherEntries can
// hand out spans that stay valid.
template <std::size_t N> std::array<Entry, N> entriesOf(const Row (&table)[N])
{
    std::array<Entry, N> list{};
    for (std::size_t i = 0; i < N; ++i) list[i] = table[i].entry;
    return list;
}

const auto entries = entriesOf(rows);
const auto otherEntryList = entriesOf(otherRows);

void fill(std::span<const Row> table, bool chinese)
{
    // Both columns are decoded as UTF-8, and each call overwrites every text of the table.
    for (const Row& row : table) *row.entry.text = QString::fromUtf8(chinese ? row.chinese : row.english);
}

// One fixed list: the English and the Chinese column.
struct Pair {
    const char* english;
    const char* chinese;
};

template <std::size_t N> QStringList column(const Pair (&pairs)[N], bool chinese)
{
    QStringList list;
    list.reserve(N);
    // The output has one entry per pair, in pair order, so an index keeps its meaning in either
    // language.
    for (const Pair& p : pairs) list << QString::fromUtf8(chinese ? p.chinese : p.english);
    return list;
}

template <std::size_t N> QStringList texts(const char* const (&items)[N])
{
    QStringList list;
    list.reserve(N);
    // Ids and English-only names are copied as they stand, with no second column.
    for (const char* item : items) list << QString::fromUtf8(item);
    return list;
}

const Pair resultNames[] = {
    {"returnSUCCESS", "返回成功"},
    {"returnFAILED", "返回失败"},
    {"returnHANGUP", "返回挂机"},
    {"returnCALLFAILED", "返回呼叫失败"},
};

// Ten rows for line result codes 0 to 9, kept by position.
const Pair resultMessages[] = {
    {"", ""},
    {"Failed", "失败"},
    {"", ""},
    {"CallFailed", "呼叫失败"},
    {"", ""},
    {"Connected", "已连接"},
    {"Disconnected", "未连接"},
    {"NotTTS", "无语音合成"},
    {"NotEnoughParam", "缺少参数"},
    {"ParamError", "参数错误"},
};

const Pair commandTypeNames[] = {
    {"Unknown", "自动匹配"},
    {"SQLStatement", "SQL语句"},
    {"Table", "表格"},
    {"StoredProcedure", "存储过程"},
};

const Pair operatorNames[] = {
    {"Assign", "赋值"},
    {"Add", "加"},
    {"Subtract", "减"},
    {"Multiply", "乘"},
    {"RealDivide", "除以"},
    {"IntDivide", "整除以"},
    {"Modulus", "取模"},
    {"Less", "是否小于"},
    {"LessEqual", "是否小于等于"},
    {"Equality", "是否等于"},
    {"Inequality", "是否不等于"},
    {"GreaterEqual", "是否大于等于"},
    {"Greater", "是否大于"},
    {"And", "与"},
    {"Or", "或"},
    {"Not", "非"},
};

const Pair stringOperateNames[] = {
    {"GetLength", "取长度"},      {"TrimLeft", "去除左端空格"},        {"TrimRight", "去除右端空格"},
    {"Trim", "去除左右两端空格"}, {"SubString", "取子串（部分文字）"}, {"ToNumber", "转换为数字"},
    {"ToString", "转换为文字"},
};

const Pair dateOperateNames[] = {
    {"DateTime", "日期时间"}, {"Date", "日期"}, {"Year", "年"},      {"Month", "月"},       {"Day", "日"},
    {"Week", "星期"},         {"Time", "时间"}, {"Hour", "时"},      {"Minute", "分"},      {"Second", "秒"},
    {"MillSecond", "毫秒"},   {"Days", "天数"}, {"Hours", "小时数"}, {"Minutes", "分钟数"}, {"Seconds", "秒数"},
};

const Pair dataBaseOperateNames[] = {
    {"Execute", "执行"},     {"Open", "打开"},       {"Close", "关闭"},  {"First", "首记录"},
    {"Prior", "上一条记录"}, {"Next", "下一条记录"}, {"Last", "末记录"},
};

const Pair calledTypeNames[] = {
    {"Phone Number", "电话号码"},
    {"Domain Name", "主机名"},
    {"IP Address", "IP地址"},
};

// Ids and names are parallel arrays. The first id is empty in both languages, so BuildLink's
// lookup of an empty tag finds index 0.
const char* const englishLanguageIds[] = {"", "409"};
const char* const englishLanguageNames[] = {"Default_Language", "American_English"};
const char* const chineseLanguageIds[] = {"", "804", "409"};
const char* const chineseLanguageNames[] = {"缺省语言", "简体中文", "美国英语"};

// clang-format off
const char* const englishContexts[] = {
    "Date_MDY", "Date_DMY", "Date_YMD", "Date_YM", "Date_MY", "Date_DM",
    "Date_MD", "Date_Year", "Time", "Number_Cardinal", "Number_Digit", "Number_Fraction",
    "Number_Decimal", "Currency", "Web_Url", "E-mail_Address", "Address", "Address_Postal",
};

const char* const chineseContextIds[] = {
    "Date_mdy", "Date_dmy", "Date_ymd", "CHS_Date_ymdhm", "Date_ym", "Date_my",
    "Date_md", "Date_dm", "Date_year", "CHS_time_hms", "CHS_time_hm", "number_cardinal",
    "number_digit", "number_fraction", "number_decimal", "CHS_number_percentage", "CHS_number_scientific",
    "CHS_phone_postal",
};
// clang-format on

const char* const chineseContextNames[] = {
    "日期 月/日/年",
    "日期 日.月.年",
    "日期 年-月-日",
    "日期 年-月-日 时:分 AM(上午)或PM(下午)(仅中文)",
    "日期 年-月",
    "日期 月/年",
    "日期 月/日",
    "日期 日/月",
    "日期 年",
    "时间 时:分:秒 AM(上午)或PM(下午)(仅中文)",
    "时间 时:分(仅中文)",
    "数字 数值",
    "数字 数字",
    "数字 分数",
    "数字 小数",
    "数字 百分数(仅中文)",
    "数字 科学计数(仅中文)",
    "电话号码或邮政编码(仅中文)",
};

// The context ids and names are read in parallel, so the three arrays must keep the same length.
static_assert(std::size(englishContexts) == 18 && std::size(chineseContextIds) == 18 &&
              std::size(chineseContextNames) == 18);

}  // namespace

std::span<const Entry> allEntries()
{
    return entries;
}
std::span<const Entry> otherEntries()
{
    return otherEntryList;
}

int resultCodeOfName(const QString& name)
{
    // Both columns are searched whatever the current language is, so a name written in either
    // language maps back. For example, "returnHANGUP" gives 2.
    for (int code = 0; code < int(std::size(resultNames)); ++code)
        if (name == QString::fromUtf8(resultNames[code].english) ||
            name == QString::fromUtf8(resultNames[code].chinese))
            return code;
    return -1;
}
}  // namespace txt

void setTextLanguage(bool chinese)
{
    using namespace txt;
    IsChinese = chinese;
    // The choice is passed to the wave texts before this module's own tables are filled.
    setWaveTextLanguage(chinese);
    fill(rows, chinese);
    fill(otherRows, chinese);

    ResultNames = column(resultNames, chinese);
    ResultMessages = column(resultMessages, chinese);
    CommandTypeNames = column(commandTypeNames, chinese);
    OperatorNames = column(operatorNames, chinese);
    StringOperateNames = column(stringOperateNames, chinese);
    DateOperateNames = column(dateOperateNames, chinese);
    DataBaseOperateNames = column(dataBaseOperateNames, chinese);
    CalledTypeNames = column(calledTypeNames, chinese);
    if (chinese) {
        SpeechLanguageIds = texts(chineseLanguageIds);
        SpeechLanguageNames = texts(chineseLanguageNames);
        SpeechContextIds = texts(chineseContextIds);
        SpeechContextNames = texts(chineseContextNames);
    } else {
        SpeechLanguageIds = texts(englishLanguageIds);
        SpeechLanguageNames = texts(englishLanguageNames);
        SpeechContextIds = texts(englishContexts);
        // English has no separate context captions, so the dialog shows the ids themselves.
        SpeechContextNames = SpeechContextIds;
    }
}

bool chineseTextsFor(const QLocale& locale, const QByteArray& forced)
{
    // The override is compared exactly: an unset variable, or any value other than "zh" or "en",
    // leaves the decision to the locale.
    if (forced == "zh") return true;
    if (forced == "en") return false;
    return locale.language() == QLocale::Chinese && locale.territory() == QLocale::China;
}

void initTexts()
{
    setTextLanguage(chineseTextsFor(QLocale::system(), qgetenv("SORVIX_LANGUAGE")));
}
