// Tests over every statement dialog at once: its help topic, read-only while running, and each
// accelerator unique and reaching its control in both languages.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "dialogfixture.h"
#include "engine/statements/database.h"
#include "engine/statements/flowcontrol.h"
#include "engine/statements/variables.h"
#include "editor/dialogs/editregistry.h"
#include "ui/aboutsorvixform.h"
#include "ui/authorizated.h"
#include "ui/fakewavedevices.h"

#include <map>

namespace {

// Every statement kind whose dialog this editor has, with its help topic.
struct KindCase {
    const ClassInfo* kind;
    // Every topic starts with a slash, so it joins directly to the root path.
    const char* topic;  // after the statement help root
};

// IVRResult shares the IVRVariant topic.
const KindCase kinds[] = {
    {&IVRCategory::info, "/DataDefine/IVRCategory.htm"},
    {&IVRVariant::info, "/DataDefine/IVRVariant.htm"},
    {&IVRResult::info, "/DataDefine/IVRVariant.htm"},
    {&IVRLabel::info, "/FlowControl/IVRLabel.htm"},
    {&IVRGoto::info, "/FlowControl/IVRGoto.htm"},
    {&IVRBlock::info, "/FlowControl/IVRBlock.htm"},
    {&IVRIf::info, "/FlowControl/IVRIf.htm"},
    {&IVRSwitch::info, "/FlowControl/IVRSwitch.htm"},
    {&IVRCase::info, "/FlowControl/IVRCase.htm"},
    {&IVRWhile::info, "/FlowControl/IVRWhile.htm"},
    {&IVROperator::info, "/DataOperate/IVROperator.htm"},
    {&IVRString::info, "/DataOperate/IVRString.htm"},
    {&IVRDateTime::info, "/DataOperate/IVRDateTime.htm"},
    {&IVRDBOperate::info, "/DataOperate/IVRDBOperate.htm"},
    {&IVRField::info, "/DataOperate/IVRField.htm"},
    {&IVRParam::info, "/DataOperate/IVRParam.htm"},
    {&IVRCommand::info, "/DataOperate/IVRCommand.htm"},
};

// Gives each test its own temporary help directory with an empty page for every topic in kinds, so
// any Help request finds a file.
struct StatementHelp : DialogTest {
    QTemporaryDir help;

    void SetUp() override
    {
        DialogTest::SetUp();
        // The variable is set before any dialog is shown, so every help request resolves into the
        // temporary directory.
        qputenv("SORVIX_HELP_DIR", help.path().toUtf8());
        for (const KindCase& k : kinds) {
            const QString page = pageOf(k);
            QDir().mkpath(QFileInfo(page).path());
            QFile(page).open(QIODevice::WriteOnly);
        }
    }
    void TearDown() override
    {
        // Unset before the temporary directory is removed, so no later test uses a deleted path.
        qunsetenv("SORVIX_HELP_DIR");
        DialogTest::TearDown();
    }
    QString pageOf(const KindCase& k) const
    {
        return help.path() + "/StatementReference" + QString::fromLatin1(k.topic);
    }
    // A statement of the kind where the editor would put it.
    TIVRBase* statementOf(const ClassInfo* kind)
    {
        // The result variable already belongs to the flow, so it is returned, not added.
        if (kind == &IVRResult::info) return flow->ResultVariant;
        // Declarations go under the variable root and all other kinds under the begin root. A Case
        // first gets a new Switch to hold it.
        FlowNode* parent = kind->typeSet & tfDeclaration ? flow->VarRoot : flow->BeginRoot;
        if (kind == &IVRCase::info) parent = flow->AddStatement(flow->BeginRoot, &IVRSwitch::info, pcLastChild);
        FlowNode* n = flow->AddStatement(parent, kind, pcLastChild);
        // Null when AddStatement adds no node for the kind; callers skip or fail on it.
        return n ? n->statement() : nullptr;
    }
};

TEST_F(StatementHelp, EveryDialogShowsItsKindsTopic)
{
    for (const KindCase& k : kinds) {
        if (k.kind == &IVRResult::info) continue;  // shown only while the flow runs
        SCOPED_TRACE(k.kind->className);
        TIVRBase* s = statementOf(k.kind);
        ASSERT_NE(s, nullptr);
        prompt.urls.clear();
        const int runs = driver.runs;
        // The callback takes the base class, so one lambda can check whichever dialog this kind
        // opens.
        driver.then<TStatementDlg>([&](TStatementDlg& d) {
            EXPECT_EQ(d.windowTitle(), k.kind->GetTypeName());
            EXPECT_EQ(d.helpPath(), txt::StatementHelpRoot + k.topic);
            ASSERT_NE(d.btnHelp, nullptr);
            d.btnHelp->click();
            // F1, wherever the focus is, does what the Help button does.
            d.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            // F1 goes to the focused widget, or to the dialog itself when nothing has the focus.
            QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_F1);
            d.btnCancel->click();
        });
        EXPECT_FALSE(s->Edit());
        // A rise of exactly one shows that exactly one dialog was shown for this statement.
        EXPECT_EQ(driver.runs, runs + 1);
        const QString url = QUrl::fromLocalFile(pageOf(k)).toString();
        // The button and F1 each opened the same page, so it is listed twice.
        EXPECT_EQ(prompt.urls, QStringList({url, url}));
    }
    EXPECT_EQ(prompt.beeps, 0);
}

TEST_F(StatementHelp, EveryDialogIsReadOnlyWhileTheFlowRuns)
{
    std::vector<TIVRBase*> statements;
    // The statements are added before the flow starts, since the flow is running while they are
    // edited.
    for (const KindCase& k : kinds) statements.push_back(statementOf(k.kind));
    // Paused before the first statement: the others, which would fail, never run.
    ASSERT_TRUE(runUntilPausedAt(flow->AddStatement(flow->BeginRoot, &IVROperator::info, pcFirstChild)->statement()));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const KindCase& k = kinds[i];
        SCOPED_TRACE(k.kind->className);
        TIVRBase* s = statements[i];
        const QString before = s->GetNodeText();
        const int runs = driver.runs;
        driver.then<TStatementDlg>([&](TStatementDlg& d) {
            EXPECT_EQ(d.windowTitle(), k.kind->GetTypeName() + " [Running - ReadOnly]");
            EXPECT_FALSE(d.btnOk->isEnabled());
            EXPECT_TRUE(user::focused(&d, d.btnCancel));
            EXPECT_EQ(d.helpPath(), txt::StatementHelpRoot + k.topic);
            d.btnOkClick();
            EXPECT_TRUE(d.isVisible());
        });
        EXPECT_FALSE(s->Edit());
        EXPECT_EQ(driver.runs, runs + 1);
        // The node text is the same as before, so nothing typed or clicked changed the statement.
        EXPECT_EQ(s->GetNodeText(), before);
    }
}

}  // namespace

namespace {

}  // namespace

// What an accelerator key reaches: the button the shortcut goes to (it is not pressed, so the
// dialog stays as it is), and whether the key was ambiguous.
class KeyProbe : public QObject {
public:
    // Last object a Shortcut event was sent to while the probe was installed.
    QObject* reached = nullptr;
    bool ambiguous = false;

protected:
    // Installed on every child of the dialog for one key press at a time.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut) return false;
        reached = watched;
        ambiguous = static_cast<QShortcutEvent*>(event)->isAmbiguous();
        // Buttons' shortcuts are stopped here, so they are never pressed. A label's shortcut
        // passes on, which moves the focus to its buddy.
        return qobject_cast<QAbstractButton*>(watched) != nullptr;
    }
};

// The accelerators of a shown dialog, each letter once, each Alt+letter reaching its control: the
// button it names, or the field the label names (which takes the focus). One line per fault.
QStringList acceleratorFaults(QWidget& dialog)
{
    QStringList faults;
    // Every fault line starts with the dialog's class name.
    const QString name = QString::fromLatin1(dialog.metaObject()->className());
    dialog.activateWindow();
    // Key events reach the dialog only once it is active; if it cannot be activated, that is the
    // only fault.
    if (!QTest::qWaitForWindowActive(&dialog)) return {name + ": the dialog cannot be made active"};
    // Maps each upper-case accelerator letter to every widget that claims it; std::map keeps the
    // fault lines in letter order.
    std::map<QChar, std::vector<QWidget*>> owners;
    const auto note = [&](QWidget* w, const QString& text) {
        // QKeySequence::mnemonic reads the character after an ampersand: "Con&dition: " gives
        // Alt+D, and the part after the last plus is D.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty()) return;
        const QString letter = key.toString().section('+', -1).toUpper();
        if (!letter.isEmpty()) owners[letter[0]].push_back(w);
    };
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (!b->isHidden() && b->window() == &dialog) note(b, b->text());
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (!l->isHidden() && l->buddy() && l->window() == &dialog) note(l, l->text());
    const auto textOf = [](QWidget* w) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        // owners holds only buttons and labels, so any widget that is not a button is a label.
        return static_cast<QLabel*>(w)->text();
    };
    KeyProbe probe;
    for (const auto& [letter, widgets] : owners) {
        // A letter claimed more than once is one fault listing every caption, and it is not
        // pressed.
        if (widgets.size() > 1) {
            QStringList texts;
            for (QWidget* w : widgets) texts << textOf(w);
            faults << name + ": " + texts.join(" / ");
            continue;
        }
        QWidget* control = widgets[0];
        auto* label = qobject_cast<QLabel*>(control);
        QWidget* target = label ? label->buddy() : control;
        // An accelerator whose target is disabled or hidden is not tried.
        if (!target->isEnabled() || !target->isVisible()) continue;
        // Qt::Key values for letters and digits equal their upper-case ASCII codes, so only those
        // can be sent as a key.
        if (!letter.isLetterOrNumber() || letter.unicode() > 127) {
            faults << name + ": " + textOf(control) + " has a key no keyboard types";
            continue;
        }
        // The probe is installed only around this key press and removed right after, so it is not
        // left on the widgets once this function returns.
        for (QWidget* w : dialog.findChildren<QWidget*>()) w->installEventFilter(&probe);
        probe.reached = nullptr;
        probe.ambiguous = false;
        // Focus goes back to the dialog first, so focus on a buddy afterwards comes from the key
        // alone.
        dialog.setFocus();
        QTest::keyClick(&dialog, Qt::Key(letter.unicode()), Qt::AltModifier);
        for (QWidget* w : dialog.findChildren<QWidget*>()) w->removeEventFilter(&probe);
        // A label passes when its buddy has the focus; a button passes when the shortcut went to
        // that button. An ambiguous key fails either way.
        const bool reached = label ? user::focused(&dialog, target) : probe.reached == control;
        if (!reached || probe.ambiguous) faults << name + ": Alt+" + letter + " does not reach " + textOf(control);
    }
    return faults;
}

struct Accelerators : StatementHelp, ::testing::WithParamInterface<bool> {
    void SetUp() override
    {
        // true selects Chinese texts, as the instance names show. The language is set before the
        // base SetUp.
        setTextLanguage(GetParam());
        StatementHelp::SetUp();
    }
    void TearDown() override
    {
        StatementHelp::TearDown();
        // English and the product texts are restored for the tests that follow.
        setTextLanguage(false);
        initProductTexts();
    }
};

// In both languages, every dialog's accelerator letters are unique, and each one reaches its
// control: the statement dialogs, the database definition, the channel properties (the editor's
// Option dialog) and the about box.
TEST_P(Accelerators, EachLetterIsUniqueInItsDialogAndReachesItsControl)
{
    initProductTexts();
    QStringList faults;
    // Every registered kind that has an Edit handler, apart from Result, is checked. Kinds that
    // statementOf cannot add are skipped.
    for (const ClassInfo* kind : ClassRegistry::all()) {
        if (!EditRegistry::hasEdit(kind) || kind == &IVRResult::info) continue;
        TIVRBase* s = statementOf(kind);
        if (!s) continue;
        driver.then<TStatementDlg>([&](TStatementDlg& d) {
            faults << acceleratorFaults(d);
            // Cancel closes each dialog, so the loop's next Edit can show the next one.
            d.btnCancel->click();
        });
        s->Edit();
    }
    // The Options dialog is built from a wave device list; two fake devices stand in.
    FakeWaveDevices waves{{"Speakers"}, {"Microphone"}};
    TfrmAuthorizated options(nullptr, waves);
    options.show();
    faults << acceleratorFaults(options);
    options.hide();
    TfrmAboutSorvix about;
    about.show();
    faults << acceleratorFaults(about);
    about.hide();
    // All faults go into one failure message, one line each.
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The suite runs once with false (English) and once with true (Chinese), named after the language.
INSTANTIATE_TEST_SUITE_P(BothLanguages, Accelerators, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Chinese") : std::string("English");
                         });
