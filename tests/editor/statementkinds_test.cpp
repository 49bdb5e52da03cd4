// Every registered statement kind against the places a kind is written in: its palette entry,
// its dialog's Edit and help pages, its image letter and its texts in both languages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <memory>

#include "dialogdriver.h"
#include "editor/dialogs/editregistry.h"
#include "editor/palette.h"
#include "engine/flow.h"
#include "engine/statement.h"
#include "engine/texts.h"
#include "ui/fakeprompt.h"
#include "ui/flowtreemodel.h"
#include "ui/sorvixform.h"

// Every registered statement kind has what the editor needs of it, as the README's checklist for
// a new kind lists it: a palette entry found by its class name, a dialog behind its dialog flag,
// the help page of that dialog in both languages, an image and its name in both languages.

namespace {

const QString kHelpSource = QStringLiteral(SORVIX_FIXTURES "/../../help");

// The interface language, put back when the scope ends.
struct LanguageScope {
    const bool chinese = IsChinese;
    ~LanguageScope() { setTextLanguage(chinese); }
};

struct StatementKinds : ::testing::Test {
    FakePrompt prompt;
    std::unique_ptr<TIVRFlow> flow = std::make_unique<TIVRFlow>(nullptr, QString(), true);

    void SetUp() override
    {
        initProductTexts();
        installStatementDialogs();
    }
    void TearDown() override { uninstallStatementDialogs(); }

    // A statement of the kind where a flow has one: one the flow made itself (a root, the result
    // variable, an If's branches, a Switch's Default), else a new one in the first place among
    // the call flow, the declarations and a Switch where a drop could put it.
    TIVRBase* statementOf(const ClassInfo* kind)
    {
        FlowNode* choice =
            flow->AddStatement(flow->BeginRoot, ClassRegistry::find(QLatin1String("IVRSwitch")), pcLastChild);
        flow->AddStatement(flow->BeginRoot, ClassRegistry::find(QLatin1String("IVRIf")), pcLastChild);
        for (FlowNode* n = flow->tree().first(); n; n = n->nextInTree())
            if (n->statement() && &n->statement()->classInfo() == kind) return n->statement();
        for (FlowNode* parent : {flow->BeginRoot, flow->VarRoot, choice}) {
            if (!parent || !TIVRFlow::CanDrop(kind->typeSet, parent->statement()->GetTypeSet())) continue;
            FlowNode* n = flow->AddStatement(parent, kind, pcLastChild);
            return n ? n->statement() : nullptr;
        }
        return nullptr;
    }
};

TEST_F(StatementKinds, EachPaletteEntryResolvesByItsClassNameAndBelongsToOneCategory)
{
    QSet<QString> buttonNames;
    for (const PaletteEntry& entry : PaletteClasses()) {
        SCOPED_TRACE(entry.className);
        ASSERT_NE(entry.statementClass, nullptr) << "no registered class of that name";
        EXPECT_STREQ(entry.statementClass->className, entry.className);
        EXPECT_EQ(ClassRegistry::find(QLatin1String(entry.className)), entry.statementClass);
        EXPECT_FALSE(buttonNames.contains(QLatin1String(entry.buttonName))) << entry.buttonName;
        buttonNames.insert(QLatin1String(entry.buttonName));
        int categories = 0;
        for (const PaletteCategory& category : PaletteCategories())
            for (const char* name : category.classNames) categories += qstrcmp(name, entry.className) == 0;
        EXPECT_EQ(categories, 1);
    }
    int grouped = 0;
    for (const PaletteCategory& category : PaletteCategories()) {
        SCOPED_TRACE(category.buttonName);
        for (const char* name : category.classNames) EXPECT_GE(paletteIndexOf(QLatin1String(name)), 0) << name;
        grouped += int(category.classNames.size());
        LanguageScope language;
        for (const bool chinese : {false, true}) {
            setTextLanguage(chinese);
            EXPECT_FALSE(category.caption->isEmpty()) << chinese;
        }
    }
    EXPECT_EQ(grouped, PaletteSize);
}

TEST_F(StatementKinds, EveryRegisteredKindHasItsPaletteEntryDialogHelpImageAndTexts)
{
    ASSERT_FALSE(ClassRegistry::all().empty());
    for (const ClassInfo* kind : ClassRegistry::all()) {
        SCOPED_TRACE(kind->className);
        const bool dialog = (kind->typeSet & tfDialog) != 0;

        // The kinds a user adds are on the palette; the flow adds the others itself.
        const int index = paletteIndexOf(kind);
        EXPECT_EQ(index >= 0, (kind->typeSet & tfMovable) != 0);
        EXPECT_EQ(paletteIndexOf(QLatin1String(kind->className)), index);
        if (index >= 0) {
            EXPECT_EQ(PaletteClasses()[size_t(index)].statementClass, kind);
        }

        // A kind with a dialog has an Edit; whatever dialog an Edit shows has its help page, in
        // English and in Chinese.
        if (dialog) {
            EXPECT_TRUE(EditRegistry::hasEdit(kind));
        }
        if (EditRegistry::hasEdit(kind)) {
            TIVRBase* statement = statementOf(kind);
            ASSERT_NE(statement, nullptr);
            QString helpPath;
            bool hasHelp = false;
            DialogDriver driver;
            driver.then<TStatementDlg>([&](TStatementDlg& d) {
                helpPath = d.helpPath();
                hasHelp = d.btnHelp != nullptr;
                d.btnCancel->click();
            });
            EXPECT_FALSE(statement->Edit());
            if (dialog) {
                EXPECT_EQ(driver.runs, 1) << "no dialog was shown";
            }
            if (driver.runs == 1) {
                EXPECT_TRUE(hasHelp);
                ASSERT_TRUE(helpPath.startsWith(txt::HelpRoot)) << helpPath.toStdString();
                const QString topic = helpPath.mid(txt::HelpRoot.size());
                for (const QString& folder : {kHelpSource, kHelpSource + "/zh"})
                    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(topic)).isFile())
                        << (folder + '/' + topic).toStdString();
            }
        }

        // Its image: a folder, or a tile with a letter.
        EXPECT_GE(kind->image, 0);
        if (kind->image > 1) {
            EXPECT_NE(statementImageLetter(kind->image), '?') << kind->image;
        }

        // Its name in both languages.
        LanguageScope language;
        setTextLanguage(false);
        const QString english = kind->GetTypeName();
        setTextLanguage(true);
        const QString chinese = kind->GetTypeName();
        EXPECT_FALSE(english.isEmpty());
        EXPECT_FALSE(chinese.isEmpty());
        EXPECT_NE(chinese, english);
    }
}

}  // namespace
