// Tests of the help pages that the build installs: every topic the programs open exists, pages are
// UTF-8 with working links, and Chinese pages in the Chinese interface.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "ui/help.h"
#include "ui/sorvixform.h"
#include "engine/texts.h"
#include "fakeprompt.h"

namespace {

// The help folder as the build puts it next to the programs.
const QString kHelpDir = QStringLiteral(SORVIX_BINARY_DIR "/src/apps/help");

// Every topic the programs open, written as they build it: after HelpRoot, or after StatementHelpRoot.
struct Topic {
    // Picks the prefix the program puts before path: StatementHelpRoot when true, HelpRoot when
    // false.
    bool statement;
    const char* path;
};

// Program topics keep the backslash and statement topics the leading slash, as the programs write
// them; the Chinese test turns both into folder paths.
const Topic kTopics[] = {
    {false, "SorvixEdit.htm"},
    {false, "SorvixAdmin.htm"},
    {false, "SorvixAdmin\\ChannelProperty.htm"},
    {true, "/DataDefine/IVRCategory.htm"},
    {true, "/DataDefine/IVRVariant.htm"},
    {true, "/DataDefine/IVRDataBase.htm"},
    {true, "/FlowControl/IVRBlock.htm"},
    {true, "/FlowControl/IVRLabel.htm"},
    {true, "/FlowControl/IVRGoto.htm"},
    {true, "/FlowControl/IVRIf.htm"},
    {true, "/FlowControl/IVRSwitch.htm"},
    {true, "/FlowControl/IVRWhile.htm"},
    {true, "/FlowControl/IVRCase.htm"},
    {true, "/TelephoneOperate/IVRRing.htm"},
    {true, "/TelephoneOperate/IVRCall.htm"},
    {true, "/TelephoneOperate/IVRGateway.htm"},
    {true, "/TelephoneOperate/IVRSend.htm"},
    {true, "/TelephoneOperate/IVRGain.htm"},
    {true, "/TelephoneOperate/IVRSpeakerPhone.htm"},
    {true, "/TelephoneOperate/IVRPlay.htm"},
    {true, "/TelephoneOperate/IVRRecord.htm"},
    {true, "/TelephoneOperate/IVRSleep.htm"},
    {true, "/TelephoneOperate/IVRSpeech.htm"},
    {true, "/DataOperate/IVROperator.htm"},
    {true, "/DataOperate/IVRString.htm"},
    {true, "/DataOperate/IVRDateTime.htm"},
    {true, "/DataOperate/IVRDBOperate.htm"},
    {true, "/DataOperate/IVRField.htm"},
    {true, "/DataOperate/IVRParam.htm"},
    {true, "/DataOperate/IVRCommand.htm"},
    {true, "/DataOperate/IVRExecute.htm"},
    {true, "/DataOperate/IVRTextFile.htm"},
    {true, "/DataOperate/IVRInitFile.htm"},
};

class HelpPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test points the help lookup at the build's folder, and TearDown unsets the variable
        // again so nothing leaks past the test.
        qputenv("SORVIX_HELP_DIR", kHelpDir.toUtf8());
        initProductTexts();
        resetHelpOffer();
    }
    void TearDown() override { qunsetenv("SORVIX_HELP_DIR"); }

    // Walks subfolders too, so pages under zh are included; canonical paths make them compare
    // equal with the link targets collected in the link test.
    static QStringList pages()
    {
        QStringList list;
        QDirIterator it(kHelpDir, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) list << QFileInfo(it.next()).canonicalFilePath();
        return list;
    }
    // Returns an empty string when the file can't be opened, and then leaves *utf8 untouched;
    // otherwise *utf8 is false if any byte of the whole file failed to decode.
    static QString read(const QString& file, bool* utf8 = nullptr)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringDecoder decode(QStringDecoder::Utf8);
        const QString text = decode(f.readAll());
        if (utf8) *utf8 = !decode.hasError();
        return text;
    }
};

TEST_F(HelpPages, EveryTopicTheProgramsOpenShowsItsPage)
{
    // The fake installs itself as the prompt for the test's lifetime, so opened URLs and beeps are
    // recorded rather than shown.
    FakePrompt prompt;
    for (const Topic& t : kTopics) {
        const QString path = (t.statement ? txt::StatementHelpRoot : txt::HelpRoot) + QLatin1String(t.path);
        SCOPED_TRACE(path.toStdString());
        const QFileInfo page(helpPageFor(path));
        ASSERT_TRUE(page.isFile());
        EXPECT_GT(page.size(), 0);
        // The trailing '/' keeps a sibling folder such as ".../helpX" from passing as inside
        // ".../help".
        EXPECT_TRUE(page.canonicalFilePath().startsWith(QFileInfo(kHelpDir).canonicalFilePath() + '/'));
        EXPECT_EQ(ShowHtmlHelp(nullptr, path), 0);
        ASSERT_FALSE(prompt.urls.isEmpty());
        // The last URL opened must be the local file of the page the lookup resolved, so
        // ShowHtmlHelp opens exactly that page.
        EXPECT_EQ(QUrl(prompt.urls.last()).toLocalFile(), page.filePath());
    }
    // No topic may end in a beep.
    EXPECT_EQ(prompt.beeps, 0);
}

// Relative links and the style sheet lead to files of the folder, anchors to ids of the page,
// and the index lists every page.
TEST_F(HelpPages, PagesAreUtf8AndLinkOnlyToPagesThatExist)
{
    const QString root = QFileInfo(kHelpDir).canonicalFilePath();
    const QStringList all = pages();
    ASSERT_GE(all.size(), qsizetype(std::size(kTopics)));
    // Captures the quoted value of every href or src attribute, in any tag.
    const QRegularExpression link(QStringLiteral(R"re((?:href|src)="([^"]*)")re"));
    QStringList fromIndex;
    for (const QString& page : all) {
        bool utf8 = false;
        const QString text = read(page, &utf8);
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(utf8);
        EXPECT_TRUE(text.contains(QLatin1String("<meta charset=\"utf-8\">")));
        for (auto m = link.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            // Links with a scheme and mailto links leave the folder by design and are not checked.
            if (target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:"))) continue;
            SCOPED_TRACE(target.toStdString());
            // "a.htm#x" splits into file "a.htm" and anchor "x"; "#x" alone gives an empty file,
            // which means the page itself.
            const qsizetype hash = target.indexOf('#');
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QFileInfo to(file.isEmpty() ? page : QFileInfo(page).dir().filePath(file));
            EXPECT_TRUE(to.isFile());
            // Stops here for a missing target, so no read of a file that isn't there.
            if (!to.isFile()) continue;
            EXPECT_TRUE(to.canonicalFilePath().startsWith(root + '/'));
            if (!anchor.isEmpty()) {
                // The anchor must appear on the target page as id="x".
                EXPECT_TRUE(read(to.filePath()).contains(QStringLiteral("id=\"%1\"").arg(anchor)));
            }
            // Only links from pages named index.htm are gathered, and those of every such index
            // share one list.
            if (QFileInfo(page).fileName() == QLatin1String("index.htm")) fromIndex << to.canonicalFilePath();
        }
    }
    for (const QString& page : all) {
        // Each other page, Chinese ones included, must be reached from some index.
        if (QFileInfo(page).fileName() != QLatin1String("index.htm")) {
            EXPECT_TRUE(fromIndex.contains(page)) << page.toStdString();
        }
    }
}

// In the Chinese interface a topic shows its Chinese page, which names the Chinese captions, where
// there is one, else the English page; the English interface always shows the English page.
TEST_F(HelpPages, TheChineseInterfaceShowsTheChinesePages)
{
    const QString zh = QFileInfo(kHelpDir + "/zh").absoluteFilePath() + '/';
    int chinese = 0;
    for (const Topic& t : kTopics) {
        const QString path = (t.statement ? txt::StatementHelpRoot : txt::HelpRoot) + QLatin1String(t.path);
        SCOPED_TRACE(path.toStdString());
        // Builds the page's path under the help folder: "SorvixAdmin\\ChannelProperty.htm" becomes
        // "SorvixAdmin/ChannelProperty.htm", and "/DataDefine/IVRCategory.htm" becomes
        // "StatementReference/DataDefine/IVRCategory.htm".
        QString topic = (t.statement ? QStringLiteral("StatementReference") : QString()) + QLatin1String(t.path);
        topic.replace('\\', '/');
        while (topic.startsWith('/')) topic.remove(0, 1);
        const QString chinesePage = QDir(zh).filePath(topic);
        // The same topic is looked up in both languages, English first, and English must always
        // give the page outside zh.
        setTextLanguage(false);
        EXPECT_EQ(QFileInfo(helpPageFor(path)).absoluteFilePath(),
                  QFileInfo(QDir(kHelpDir).filePath(topic)).absoluteFilePath());
        setTextLanguage(true);
        const QString shown = QFileInfo(helpPageFor(path)).absoluteFilePath();
        if (QFileInfo(chinesePage).isFile()) {
            ++chinese;
            EXPECT_EQ(shown, QFileInfo(chinesePage).absoluteFilePath());
            // A Chinese page must declare its language in the html tag.
            EXPECT_TRUE(read(chinesePage).contains(QLatin1String("<html lang=\"zh-CN\">")));
        } else {
            EXPECT_EQ(shown, QFileInfo(QDir(kHelpDir).filePath(topic)).absoluteFilePath());
        }
    }
    // Restores the English interface so later tests don't start in Chinese.
    setTextLanguage(false);
    // The fallback branch is allowed by the lookup, but the installed help must not need it for
    // any topic.
    EXPECT_EQ(chinese, int(std::size(kTopics))) << "every topic has its Chinese page";
}

}  // namespace
