// Tests of the engine's text tables: both languages for every entry, accelerators, pinned entries
// and lists, and the choice of language.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

#include <map>
#include <vector>

#include "engine/texts.h"
#include "engine/typedefine.h"

namespace {

// Every test that switches the language leaves the run in English again, even when it fails.
class TextTables : public ::testing::Test {
protected:
    // TearDown runs after every test of this fixture, passed or failed, so a switch to Chinese
    // never carries into the next test. Tests written with TEST rather than TEST_F do not get this
    // reset.
    void TearDown() override { setTextLanguage(false); }

    // The texts of every entry in one language, in table order.
    static std::vector<QString> texts(bool chinese)
    {
        // Setting the language rewrites the shared text strings, and each entry's text is then
        // read through its pointer. Two calls walk allEntries() in the same order, so their
        // vectors line up index by index with it and with each other.
        setTextLanguage(chinese);
        std::vector<QString> result;
        for (const txt::Entry& e : txt::allEntries()) result.push_back(*e.text);
        return result;
    }
};

// The accelerator letter of a caption ("&&" is a literal ampersand); 0 when it has none.
QChar accelerator(const QString& text)
{
    // The scan stops before the last character, because an ampersand in the last place has no
    // letter after it. A doubled ampersand is skipped as a pair: "&&Save" gives a null QChar, and
    // "Save && &Load" gives 'L'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1];
    }
    // A null QChar means the caption has no accelerator, and callers test for it with isNull().
    return QChar();
}

TEST_F(TextTables, EveryEntryHasBothLanguagesAndChineseDiffers)
{
    const auto english = texts(false);
    const auto chinese = texts(true);
    const auto entries = txt::allEntries();
    // The table size is pinned, so adding or removing a text means changing this count.
    ASSERT_EQ(entries.size(), 284u);
    QSet<QString> names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        // Entry names must be unique. They label each failure through SCOPED_TRACE, and the
        // accelerator test below keys its exceptions by name.
        EXPECT_FALSE(names.contains(entries[i].name));
        names.insert(entries[i].name);
        EXPECT_FALSE(english[i].isEmpty());
        EXPECT_FALSE(chinese[i].isEmpty());
        // Each Chinese text must differ from its English one, so a text left untranslated fails
        // here.
        EXPECT_NE(english[i], chinese[i]);
        // A label or message that ends in ": " ends in the full-width colon in Chinese.
        if (english[i].endsWith(": ")) {
            EXPECT_TRUE(chinese[i].endsWith(u'：')) << chinese[i].toStdString();
        }
        // No Chinese text may contain the ASCII colon-and-blank pair anywhere, not only at its
        // end.
        EXPECT_FALSE(chinese[i].contains(": ")) << chinese[i].toStdString();
    }
    // Switching back gives the English texts again.
    EXPECT_EQ(texts(false), english);
}

// The texts beside the caption table (the file filter, the connection-string dialog) keep the
// table's rules: a name of their own, both languages, the full-width colon and the accelerator.
TEST_F(TextTables, TextsBesideTheTableKeepItsRules)
{
    QSet<QString> names;
    for (const txt::Entry& e : txt::allEntries()) names.insert(e.name);
    // Names of the outside entries are checked against the union of both lists, so an outside text
    // cannot share a name with a table entry or with another outside entry.
    const auto others = txt::otherEntries();
    ASSERT_FALSE(others.empty());
    std::vector<QString> english, chinese;
    // Each language is read in one pass over the outside entries, and the run ends in Chinese. The
    // pinned checks further down switch the language again explicitly.
    setTextLanguage(false);
    for (const txt::Entry& e : others) english.push_back(*e.text);
    setTextLanguage(true);
    for (const txt::Entry& e : others) chinese.push_back(*e.text);
    for (std::size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(others[i].name);
        EXPECT_FALSE(names.contains(others[i].name));
        names.insert(others[i].name);
        EXPECT_FALSE(english[i].isEmpty());
        EXPECT_NE(english[i], chinese[i]);
        // Comparing the two endsWith results makes the colon rule hold both ways: a Chinese
        // full-width colon without a matching English ": " also fails.
        EXPECT_EQ(english[i].endsWith(": "), chinese[i].endsWith(u'：')) << chinese[i].toStdString();
        // If the English text has an accelerator, the Chinese text must carry that letter
        // upper-cased in parentheses: "Po&rt: " gives 'r', so "(&R)" is expected. If the English
        // has none, the Chinese must carry no ampersand at all.
        const QChar key = accelerator(english[i]);
        if (key.isNull())
            EXPECT_FALSE(chinese[i].contains('&')) << chinese[i].toStdString();
        else
            EXPECT_TRUE(chinese[i].contains("(&" + QString(key.toUpper()) + ")")) << chinese[i].toStdString();
    }
    setTextLanguage(false);
    // Pinned outside texts. The English flow filter uses "|" as its separator, while the Chinese
    // data-link filter uses ";;", so the two filter forms are not interchangeable.
    EXPECT_EQ(txt::FlowFileFilter, "Sorvix Flow Files (*.svx)|*.svx|All Files (*.*)|*.*");
    EXPECT_EQ(txt::ConnectionPort, "Po&rt: ");
    setTextLanguage(true);
    EXPECT_EQ(txt::VariantNameQuote, QString::fromUtf8("名称不能以双引号(\")开头"));
    EXPECT_EQ(txt::DataLinkFileFilter, QString::fromUtf8("数据链接文件 (*.udl);;所有文件 (*)"));
}

TEST_F(TextTables, ChineseAcceleratorFollowsTheTextInParentheses)
{
    const auto english = texts(false);
    const auto chinese = texts(true);
    const auto entries = txt::allEntries();
    // Genuine exceptions: the about command is made of two pieces around the product title and
    // its accelerator moves behind the title; "&C&ollapse" carries two marks, and "C" is taken
    // by "&Collapse All" in the same menu, so the Chinese caption uses "O".
    const std::map<QString, QString> exceptions = {
        {"About", QString::fromUtf8("关于")},
        {"AboutTail", QString::fromUtf8("(&A)...")},
        {"mnuCollapse", QString::fromUtf8("折叠(&O)")},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        const QString& en = english[i];
        const QString& zh = chinese[i];
        // An exception is checked against its whole Chinese text and then skips the general
        // accelerator rule.
        if (auto it = exceptions.find(entries[i].name); it != exceptions.end()) {
            EXPECT_EQ(zh, it->second);
            continue;
        }
        const QChar key = accelerator(en);
        if (key.isNull()) {
            EXPECT_FALSE(zh.contains('&')) << zh.toStdString();
            continue;
        }
        // Exactly one ampersand is allowed, so a literal "&&" in a Chinese caption fails here.
        EXPECT_EQ(zh.count('&'), 1) << zh.toStdString();
        QString tail;
        // The tail keeps whatever the English ends with after the accelerator. For "Channel
        // &Address: " the key is 'A' and the tail is the full-width colon, so the expected ending
        // is "(&A)：", which matches the pinned Chinese "通道地址(&A)：".
        if (en.endsWith(": "))
            tail = QString::fromUtf8("：");
        else if (en.endsWith("..."))
            tail = "...";
        const QString expected = "(&" + QString(key.toUpper()) + ")" + tail;
        EXPECT_TRUE(zh.endsWith(expected)) << zh.toStdString() << " should end in " << expected.toStdString();
        // The Chinese caption must be longer than its accelerator part, so a caption made only of
        // "(&O)" fails.
        EXPECT_GT(zh.size(), expected.size()) << "no text before the accelerator";
    }
}

TEST_F(TextTables, RepeatedEnglishLabelsKeepTheirOwnChineseText)
{
    setTextLanguage(false);
    // Nine note labels share the English text "&Note: " yet are distinct variables, each with its
    // own Chinese text.
    const std::vector<QString*> notes = {&txt::Note,     &txt::NoteCall,   &txt::NoteGateway, &txt::NoteSpeakerPhone,
                                         &txt::NotePlay, &txt::NoteRecord, &txt::NoteSpeech,  &txt::NoteSendDTMF,
                                         &txt::NoteSleep};
    for (QString* note : notes) EXPECT_EQ(*note, "&Note: ");
    EXPECT_EQ(txt::VariantNameUsed, txt::LabelNameUsed);

    setTextLanguage(true);
    QSet<QString> chinese;
    for (QString* note : notes) chinese.insert(*note);
    // The set drops duplicates, so its size equals the number of notes only when all nine Chinese
    // texts are different.
    EXPECT_EQ(chinese.size(), qsizetype(notes.size()));
    // Texts that are equal in English may still differ in Chinese. For the option and
    // speaker-phone pairs, only the Chinese texts are checked.
    EXPECT_NE(txt::VariantNameUsed, txt::LabelNameUsed);
    EXPECT_NE(txt::OptionSpeaker, txt::SpeakerPhoneSpeaker);
    EXPECT_NE(txt::OptionMicSpeaker, txt::SpeakerPhoneMicSpeaker);
}

// One pinned text: the address of the shared text variable and its exact expected English and
// Chinese texts, both read as UTF-8.
struct Pinned {
    const QString* text;
    const char* english;
    const char* chinese;
};

TEST_F(TextTables, PinnedEntries)
{
    const Pinned pinned[] = {
        {&txt::SaveVariant, "&Save Variant: ", "保存变量(&S)："},
        {&txt::OptionChannelAddress, "Channel &Address: ", "通道地址(&A)："},
        {&txt::Ok, "&Ok", "确定(&O)"},
        {&txt::Help, "&Help", "帮助(&H)"},
        {&txt::NoteCall, "&Note: ", "呼叫说明(&N)："},
        {&txt::NoteGateway, "&Note: ", "网关说明(&N)："},
        {&txt::Colon, " : ", "："},
        {&txt::BreakMark, "* ", "●"},
        {&txt::RunMark, "->", "→"},
        {&txt::NoteOpen, " {", " ｛"},
        {&txt::NoteClose, "} ", "｝ "},
        {&txt::About, "&About ", "关于"},
        {&txt::AboutTail, "...", "(&A)..."},
        {&txt::Version, "Version 1.0.2", "版本 1.0.2"},
        {&txt::tnVar, "Var", "数据定义"},
        {&txt::CatDataDefine, "Data Define", "数据定义"},
        {&txt::FileCannotOpen, "File cann't be openned: ", "文件无法打开："},
        {&txt::NameEmpty, "Name cann't be empty", "名称不能为空"},
        {&txt::mnuArrangeIcons, "&Ararange Icons", "排列图标(&A)"},
        {&txt::mnuCollapse, "&C&ollapse", "折叠(&O)"},
        {&txt::QuoteHint, "If it is String, it must be quoted by double quotation marks(\").",
         "如果是字符串，必须用双引号(\")括起来。"},
        {&txt::TextFileFilter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*",
         "文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*"},
        {&txt::RunningReadOnly, " [Running - ReadOnly]", " [运行中 - 只读]"},
        {&txt::OptionGatewaySameAsChannel, "Gateway Address can't be same as Channel Address",
         "网关地址不能与通道地址相同"},
    };
    // The loop also checks that setTextLanguage sets the global IsChinese flag to the language
    // chosen.
    for (bool chinese : {false, true}) {
        setTextLanguage(chinese);
        EXPECT_EQ(IsChinese, chinese);
        for (const Pinned& p : pinned) EXPECT_EQ(*p.text, QString::fromUtf8(chinese ? p.chinese : p.english));
    }
    // The speech-engine hint names what a user of this system installs, in both languages.
    setTextLanguage(false);
    // The hint is checked by its start and by which names it does or does not contain, not by its
    // whole text. In Chinese only the presence of the name is checked.
    EXPECT_TRUE(txt::NotTTSHint.startsWith("Please download and intall ")) << txt::NotTTSHint.toStdString();
    EXPECT_TRUE(txt::NotTTSHint.contains("espeak-ng"));
    EXPECT_FALSE(txt::NotTTSHint.contains("Microsoft"));
    setTextLanguage(true);
    EXPECT_TRUE(txt::NotTTSHint.contains("espeak-ng"));
}

// The expected size of one text list in each language. The pointer targets a shared list whose
// contents change when the language is switched.
struct ListLength {
    const char* name;
    const QStringList* list;
    qsizetype english;
    qsizetype chinese;
};

TEST_F(TextTables, ListLengthsPerLanguage)
{
    // Only the speech language lists differ in length: English has two entries and Chinese has
    // three.
    const ListLength lengths[] = {
        {"ResultNames", &txt::ResultNames, 4, 4},
        {"ResultMessages", &txt::ResultMessages, 10, 10},
        {"CommandTypeNames", &txt::CommandTypeNames, 4, 4},
        {"OperatorNames", &txt::OperatorNames, 16, 16},
        {"StringOperateNames", &txt::StringOperateNames, 7, 7},
        {"DateOperateNames", &txt::DateOperateNames, 15, 15},
        {"DataBaseOperateNames", &txt::DataBaseOperateNames, 7, 7},
        {"CalledTypeNames", &txt::CalledTypeNames, 3, 3},
        {"SpeechLanguageIds", &txt::SpeechLanguageIds, 2, 3},
        {"SpeechLanguageNames", &txt::SpeechLanguageNames, 2, 3},
        {"SpeechContextIds", &txt::SpeechContextIds, 18, 18},
        {"SpeechContextNames", &txt::SpeechContextNames, 18, 18},
    };
    for (bool chinese : {false, true}) {
        setTextLanguage(chinese);
        for (const ListLength& l : lengths) {
            SCOPED_TRACE(l.name);
            EXPECT_EQ(l.list->size(), chinese ? l.chinese : l.english);
            // Only result messages 0, 2, 4 and the "no language" speech id are empty.
            for (qsizetype i = 0; i < l.list->size(); ++i) {
                const bool mayBeEmpty = (l.list == &txt::ResultMessages && (i == 0 || i == 2 || i == 4)) ||
                                        (l.list == &txt::SpeechLanguageIds && i == 0);
                // Comparing isEmpty with mayBeEmpty makes the rule hold both ways: the listed
                // indexes must be empty and every other entry must not.
                EXPECT_EQ(l.list->at(i).isEmpty(), mayBeEmpty) << "index " << i;
            }
        }
    }
}

TEST_F(TextTables, PinnedListEntries)
{
    setTextLanguage(false);
    // Result names are pinned in full, in order; index 0 is the success name.
    EXPECT_EQ(txt::ResultNames, QStringList({"returnSUCCESS", "returnFAILED", "returnHANGUP", "returnCALLFAILED"}));
    EXPECT_EQ(txt::ResultMessages[7], "NotTTS");
    EXPECT_EQ(txt::CommandTypeNames[0], "Unknown");
    EXPECT_EQ(txt::OperatorNames[11], "GreaterEqual");
    EXPECT_EQ(txt::OperatorNames[15], "Not");
    EXPECT_EQ(txt::StringOperateNames[4], "SubString");
    EXPECT_EQ(txt::DateOperateNames[10], "MillSecond");
    EXPECT_EQ(txt::DataBaseOperateNames[6], "Last");
    EXPECT_EQ(txt::CalledTypeNames[2], "IP Address");
    EXPECT_EQ(txt::SpeechLanguageIds, QStringList({"", "409"}));
    EXPECT_EQ(txt::SpeechLanguageNames, QStringList({"Default_Language", "American_English"}));
    EXPECT_EQ(txt::SpeechContextIds.first(), "Date_MDY");
    EXPECT_EQ(txt::SpeechContextIds[15], "E-mail_Address");
    EXPECT_EQ(txt::SpeechContextIds.last(), "Address_Postal");
    EXPECT_EQ(txt::SpeechContextNames, txt::SpeechContextIds);  // the dialog shows the id itself

    setTextLanguage(true);
    EXPECT_EQ(txt::ResultNames[0], QString::fromUtf8("返回成功"));
    EXPECT_EQ(txt::ResultNames[3], QString::fromUtf8("返回呼叫失败"));
    EXPECT_EQ(txt::ResultMessages[9], QString::fromUtf8("参数错误"));
    EXPECT_EQ(txt::CommandTypeNames[1], QString::fromUtf8("SQL语句"));
    EXPECT_EQ(txt::OperatorNames[11], QString::fromUtf8("是否大于等于"));
    EXPECT_EQ(txt::StringOperateNames[4], QString::fromUtf8("取子串（部分文字）"));
    EXPECT_EQ(txt::DateOperateNames[14], QString::fromUtf8("秒数"));
    EXPECT_EQ(txt::DataBaseOperateNames[4], QString::fromUtf8("上一条记录"));
    EXPECT_EQ(txt::CalledTypeNames[1], QString::fromUtf8("主机名"));
    // In Chinese the speech language ids gain an entry at index 1, so "409" moves from index 1 to
    // index 2. Code that picks a language by position must allow for the current text language.
    EXPECT_EQ(txt::SpeechLanguageIds, QStringList({"", "804", "409"}));
    EXPECT_EQ(txt::SpeechLanguageNames[1], QString::fromUtf8("简体中文"));
    // Speech context ids themselves change with the language, in case and with Chinese-only ids,
    // and in Chinese the names are descriptions rather than the ids.
    EXPECT_EQ(txt::SpeechContextIds.first(), "Date_mdy");
    EXPECT_EQ(txt::SpeechContextIds[3], "CHS_Date_ymdhm");
    EXPECT_EQ(txt::SpeechContextIds.last(), "CHS_phone_postal");
    EXPECT_EQ(txt::SpeechContextNames[3], QString::fromUtf8("日期 年-月-日 时:分 AM(上午)或PM(下午)(仅中文)"));
    EXPECT_EQ(txt::SpeechContextNames.last(), QString::fromUtf8("电话号码或邮政编码(仅中文)"));
}

TEST_F(TextTables, HelpPathsAreLeftToStartUp)
{
    // The help roots are set here and cleared at the end. Switching the language both ways must
    // leave them exactly as set. The EXPECT checks do not return early, so the clearing always
    // runs.
    txt::HelpRoot = "/help/";
    txt::StatementHelpRoot = "/help/statements/";
    setTextLanguage(true);
    setTextLanguage(false);
    EXPECT_EQ(txt::HelpRoot, "/help/");
    EXPECT_EQ(txt::StatementHelpRoot, "/help/statements/");
    txt::HelpRoot.clear();
    txt::StatementHelpRoot.clear();
}

// One case: the locale name, the forced-language text (empty for none) and whether Chinese texts
// are expected.
struct LanguageCase {
    const char* locale;
    const char* forced;
    bool chinese;
};

TEST(TextLanguage, ChoiceFromLocaleAndOverride)
{
    // From the locale alone, only zh_CN gives Chinese. The case {"zh_TW", "ZH", false} shows that
    // "ZH" is not taken as "zh".
    const LanguageCase cases[] = {
        {"zh_CN", "", true},   // Chinese of the People's Republic
        {"zh_TW", "", false},  // other Chinese locales give English
        {"zh_HK", "", false},   {"zh_SG", "", false},  {"en_US", "", false},
        {"de_DE", "", false},   {"C", "", false},      {"en_US", "zh", true},  // the override wins either way
        {"zh_CN", "en", false}, {"zh_CN", "fr", true},                         // an unknown override is ignored
        {"zh_TW", "ZH", false},
    };
    for (const LanguageCase& c : cases) {
        // chineseTextsFor only reports a choice. This test never calls setTextLanguage, so it runs
        // outside the fixture.
        EXPECT_EQ(chineseTextsFor(QLocale(c.locale), c.forced), c.chinese)
            << c.locale << " forced '" << c.forced << "'";
    }
}

TEST_F(TextTables, InitTextsReadsTheOverride)
{
    // The variable is saved first and put back at the end, so the override set here does not stay
    // in the process environment.
    const QByteArray saved = qgetenv("SORVIX_LANGUAGE");
    qputenv("SORVIX_LANGUAGE", "zh");
    // initTexts reads the override from the environment and switches both IsChinese and the shared
    // texts, as the Cancel caption shows.
    initTexts();
    EXPECT_TRUE(IsChinese);
    EXPECT_EQ(txt::Cancel, QString::fromUtf8("取消(&C)"));
    qputenv("SORVIX_LANGUAGE", "en");
    initTexts();
    EXPECT_FALSE(IsChinese);
    EXPECT_EQ(txt::Cancel, "&Cancel");
    qputenv("SORVIX_LANGUAGE", saved);
}

TEST(TypeDefine, DeviceValuesAreNotTheOrdinals)
{
    // The device value is not the enumeration ordinal: the phone-number, domain-name and
    // IP-address kinds map to 1, 8 and 16, and the hook modes map to 1, 4 and 8. An ordinal
    // outside the enumeration maps to 0.
    EXPECT_EQ(deviceAddressType(ctPhoneNumber), 1);
    EXPECT_EQ(deviceAddressType(ctDomainName), 8);
    EXPECT_EQ(deviceAddressType(ctIPAddress), 16);
    EXPECT_EQ(deviceHookSwitchMode(hsmOnHook), 1);
    EXPECT_EQ(deviceHookSwitchMode(hsmSpeaker), 4);
    EXPECT_EQ(deviceHookSwitchMode(hsmMicSpeaker), 8);
    EXPECT_EQ(deviceAddressType(static_cast<TCalledType>(3)), 0);
    EXPECT_EQ(deviceHookSwitchMode(static_cast<THookSwitchMode>(3)), 0);
}

// What the runner opens a channel with and SpeakerPhone sets: a mode the enumeration lacks is on hook.
TEST(TypeDefine, HookSwitchValueFallsBackToOnHook)
{
    // Pairs of input mode and expected device value. The inputs 3, -1 and a HookMode value passed
    // in as a mode are not recognised as enumeration modes, so each falls back to OnHook.
    const std::pair<int, int> cases[] = {
        {hsmOnHook, HookMode::OnHook}, {hsmSpeaker, HookMode::Speaker}, {hsmMicSpeaker, HookMode::MicSpeaker},
        {3, HookMode::OnHook},         {-1, HookMode::OnHook},          {HookMode::Speaker, HookMode::OnHook}};
    for (const auto& [mode, value] : cases) EXPECT_EQ(deviceHookSwitchValue(mode), value) << mode;
}

}  // namespace
