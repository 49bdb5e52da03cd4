// Tests of the common statement dialog frame: the Edit registry, captions, accelerators and tab
// order, typed conditions, Cancel and note, help, and read-only while running.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include "dialogfixture.h"
#include "editor/dialogs/flowcontroldialogs.h"
#include "editor/dialogs/linedialogs.h"
#include "engine/statements/flowcontrol.h"
#include "engine/statements/variables.h"

namespace {

using FrameTest = DialogTest;

TEST_F(FrameTest, RegistryInstallsTheHandlerAndCreatesEachDialogOnce)
{
    // The registry is installed before this test calls install, so installing comes with the
    // fixture.
    EXPECT_TRUE(statementDialogsInstalled());
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRIf::info));
    // IVRTrue has no dialog registered, while IVRIf does.
    EXPECT_FALSE(EditRegistry::hasEdit(&IVRTrue::info));
    TfrmIVRProcess* dialog = EditRegistry::dialog<TfrmIVRProcess>();
    ASSERT_NE(dialog, nullptr);
    // The second install keeps the existing dialog: the same object comes back from the registry.
    installStatementDialogs();  // a second call changes nothing
    // The QPointer turns null when the dialog object is deleted, which is checked after
    // uninstalling.
    QPointer<TfrmIVRProcess> frmIVRProcess = EditRegistry::dialog<TfrmIVRProcess>();
    EXPECT_EQ(frmIVRProcess.data(), dialog);

    auto* i = addToBegin<IVRIf>();
    auto* w = addToBegin<IVRWhile>();
    std::vector<TStatementDlg*> shown;
    // One callback is queued for each Edit, used in order. Both statements are shown in the same
    // TfrmIVRProcess instance.
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) { shown.push_back(&d); });
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) { shown.push_back(&d); });
    // The callbacks close nothing, so each Edit returns false.
    EXPECT_FALSE(i->Edit());
    EXPECT_FALSE(w->Edit());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], dialog);
    EXPECT_EQ(shown[1], dialog);

    // Kinds without a dialog, and everything once the dialogs are gone, answer false unshown.
    auto* t = static_cast<TIVRBase*>(i->node()->firstChild()->statement());
    EXPECT_FALSE(t->Edit());
    // Uninstalling deletes the dialogs; after that, Edit on the If also shows nothing.
    uninstallStatementDialogs();
    EXPECT_TRUE(frmIVRProcess.isNull());
    EXPECT_FALSE(i->Edit());
    EXPECT_EQ(driver.runs, 2);
    // Installed again so the fixture's state matches what other tests expect.
    installStatementDialogs();
}

TEST_F(FrameTest, DialogsGoWithTheirOwnerWindow)
{
    // The fixture's dialogs are removed so they can be created with their own owner.
    uninstallStatementDialogs();
    auto owner = std::make_unique<QWidget>();
    installStatementDialogs(owner.get());
    QPointer<TfrmIVRProcess> frmIVRProcess = EditRegistry::dialog<TfrmIVRProcess>();
    ASSERT_NE(frmIVRProcess, nullptr);
    // The dialog is a child of the owner but still a top-level window.
    EXPECT_EQ(frmIVRProcess->parentWidget(), owner.get());
    EXPECT_TRUE(frmIVRProcess->isWindow());
    // Deleting the owner deletes its dialogs, and the registry then reports itself not installed.
    owner.reset();
    EXPECT_TRUE(frmIVRProcess.isNull());
    EXPECT_FALSE(statementDialogsInstalled());
    auto* i = addToBegin<IVRIf>();
    EXPECT_FALSE(i->Edit());
    // No callback ran, so no dialog was shown.
    EXPECT_EQ(driver.runs, 0);
    installStatementDialogs();
}

// The registry finds a dialog by its exact class: the gateway dialog, made from the call dialog's
// class, is not the call dialog. Gone with the registry, none is found.
TEST_F(FrameTest, TheRegistryFindsEachDialogByItsOwnClass)
{
    TfrmCall* call = EditRegistry::dialog<TfrmCall>();
    TfrmGateway* gateway = EditRegistry::dialog<TfrmGateway>();
    ASSERT_NE(call, nullptr);
    ASSERT_NE(gateway, nullptr);
    // TfrmGateway converts to TfrmCall, yet the registry returns a different object for each
    // class.
    EXPECT_NE(static_cast<TfrmCall*>(gateway), call);
    // Only exact classes are found, so asking for the base class finds nothing.
    EXPECT_EQ(EditRegistry::dialog<TStatementDlg>(), nullptr) << "no dialog is of the base class itself";
    uninstallStatementDialogs();
    EXPECT_EQ(EditRegistry::dialog<TfrmCall>(), nullptr);
    // After uninstalling, the registry holds no dialogs at all.
    EXPECT_TRUE(EditRegistry::dialogs().empty());
    installStatementDialogs();
    EXPECT_NE(EditRegistry::dialog<TfrmCall>(), nullptr);
}

TEST_F(FrameTest, ControlsCaptionsAcceleratorsAndTabOrder)
{
    TfrmIVRProcess& d = *EditRegistry::dialog<TfrmIVRProcess>();
    EXPECT_EQ(d.lblCondition->text(), "Con&dition: ");
    EXPECT_EQ(d.lblCondition->buddy(), d.cmbVariant);
    EXPECT_EQ(d.lblNote->text(), "&Note: ");
    EXPECT_EQ(d.lblNote->buddy(), d.edtNote);
    EXPECT_EQ(d.btnOk->text(), "&Ok");
    EXPECT_TRUE(d.btnOk->isDefault());
    EXPECT_EQ(d.btnCancel->text(), "&Cancel");
    ASSERT_NE(d.btnHelp, nullptr);
    EXPECT_EQ(d.btnHelp->text(), "&Help");
    EXPECT_TRUE(d.cmbVariant->isEditable());

    // Content first, then OK, Cancel, Help, and round again.
    const auto order = user::tabOrder(d.cmbVariant, 6);
    EXPECT_EQ(order, (std::vector<QWidget*>{d.cmbVariant, d.edtNote, d.btnOk, d.btnCancel, d.btnHelp, d.cmbVariant}));
}

// Typed condition text: what it stores, or the refusal it gets.
struct ConditionCase {
    const char* typed;
    const char* stored;   // the Condition property as the flow file writes it; nullptr = refused
    // Null for accepted cases; the message is matched as a prefix only.
    const char* message;  // the start of the refusal text
};

TEST_F(FrameTest, TypedConditionsAreStoredOrRefusedWithTheFieldsName)
{
    // Surrounding spaces are trimmed and a leading plus is dropped; an empty text or a pair of
    // quotes is stored. An exponent, trailing letters, a bare word and a lone opening quote are
    // refused.
    const ConditionCase cases[] = {
        {"\"abc\"", "\"abc\"", nullptr},
        {"  12 ", "12", nullptr},
        {"+5", "5", nullptr},
        {"1.5", "1.5", nullptr},
        {"", "", nullptr},
        {"\"\"", "\"\"", nullptr},
        {"abc", nullptr, "If it is String, it must be quoted by double quotation marks(\")."},
        {"1e5", nullptr, "Number format error, error content: \r\n"},
        {"12abc", nullptr, "Number format error, error content: \r\n"},
        {"\"abc", nullptr, "If it is String, it must be quoted by double quotation marks(\")."},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case gets a new If holding the constant 7, so an unchanged statement can be told
        // apart from one that stored something.
        auto* s = addToBegin<IVRIf>();
        s->link.constant = Value(7);
        // Prompt records are cleared so each case counts only its own messages.
        prompt.messages.clear();
        prompt.captions.clear();
        bool refusedFocus = false;
        driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
            EXPECT_EQ(d.cmbVariant->currentText(), "7");
            user::type(d.cmbVariant, c.typed);
            d.btnOk->click();
            // A visible dialog after OK means a refusal: the focus is recorded, then Cancel lets
            // Edit return.
            if (d.isVisible()) {
                refusedFocus = user::focused(&d, d.cmbVariant);
                d.btnCancel->click();
            }
        });
        const bool confirmed = s->Edit();
        if (c.stored) {
            EXPECT_TRUE(confirmed);
            EXPECT_TRUE(prompt.messages.isEmpty());
            // GetValueText gives the text as the flow file writes it: strings quoted, numbers
            // bare. Typing "  12 " stores 12.
            EXPECT_EQ(s->link.GetValueText(), c.stored);
            EXPECT_EQ(s->link.variable(), nullptr);
        } else {
            EXPECT_FALSE(confirmed);
            ASSERT_EQ(prompt.messages.size(), 1);
            EXPECT_TRUE(prompt.messages[0].startsWith(c.message)) << prompt.messages[0].toStdString();
            EXPECT_EQ(prompt.captions[0], "Error : Condition");
            EXPECT_TRUE(refusedFocus);
            EXPECT_EQ(s->link.constant, Value(7));  // unchanged
        }
    }
}

TEST_F(FrameTest, AVariableIsSelectedWhileTheTextEqualsItsName)
{
    IVRVariant* a = variable("a");
    IVRVariant* b = variable("b");
    auto* s = addToBegin<IVRSwitch>();
    s->link.LinkTo(a);

    // Shown selected; the list is the variables oldest first, the result variable first.
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        // Result plus a and b: the result variable is listed before the declared ones.
        EXPECT_EQ(d.cmbVariant->count(), 3);
        EXPECT_EQ(d.cmbVariant->itemText(0), "Result");
        EXPECT_EQ(d.cmbVariant->currentText(), "a");
        // a is at index 1 because Result takes index 0.
        EXPECT_EQ(d.cmbVariant->selectedIndex(), 1);
        // Text equal to an item's name picks that variable even when it is typed rather than
        // chosen.
        user::type(d.cmbVariant, "b");  // typed, equal to an item: that variable
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.variable(), b);

    // Picked, then typed over: a constant, unlinked.
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        user::choose(d.cmbVariant, "a");
        user::type(d.cmbVariant, "\"a\"");
        // Typing over the chosen item clears the selection, so the text is read as a constant.
        EXPECT_FALSE(d.cmbVariant->hasSelection());
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.variable(), nullptr);
    EXPECT_EQ(s->link.constant, Value("a"));
    // The node text shows the constant quoted after the statement name.
    EXPECT_EQ(s->GetNodeText(), "Switch : \"a\"");
}

TEST_F(FrameTest, CancelAndTheNoteFollowTheCommonShape)
{
    auto* s = addToBegin<IVRWhile>();
    s->Note = "old";
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        EXPECT_EQ(d.windowTitle(), "While");
        EXPECT_EQ(d.edtNote->text(), "old");
        EXPECT_TRUE(d.btnOk->isEnabled());
        // The condition box has the focus when the dialog opens.
        EXPECT_TRUE(user::focused(&d, d.cmbVariant));
        user::type(d.edtNote, "new");
        user::type(d.cmbVariant, "1");
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(s->Note, "old");
    // Cancel stored nothing: the condition is still an empty constant.
    EXPECT_TRUE(s->link.constant.isEmpty());

    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        user::type(d.edtNote, "new");
        user::type(d.cmbVariant, "1");
        d.btnOk->click();
    });
    EXPECT_TRUE(s->Edit());
    EXPECT_EQ(s->Note, "new");
    EXPECT_EQ(s->link.constant, Value(1));

    // A dialog left open by the user's actions counts as cancelled.
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) { user::type(d.edtNote, "other"); });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(s->Note, "new");
}

TEST_F(FrameTest, HelpShowsTheTopicOfTheStatementLastEdited)
{
    // Help pages come from the directory in SORVIX_HELP_DIR. Only the While page is created, as an
    // empty file.
    QTemporaryDir help;
    qputenv("SORVIX_HELP_DIR", help.path().toUtf8());
    const QString page = help.path() + "/StatementReference/FlowControl/IVRWhile.htm";
    QDir().mkpath(QFileInfo(page).path());
    QFile(page).open(QIODevice::WriteOnly);

    auto* i = addToBegin<IVRIf>();
    auto* w = addToBegin<IVRWhile>();
    // The If dialog is shown first and left open, so its Edit is cancelled.
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess&) {});
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        // The shared dialog's help path follows the statement it is showing now, While, not the If
        // shown before.
        EXPECT_EQ(d.helpPath(), txt::StatementHelpRoot + "/FlowControl/IVRWhile.htm");
        d.btnHelp->click();
        // Help opens the page without closing the dialog.
        EXPECT_TRUE(d.isVisible());
    });
    i->Edit();
    w->Edit();
    qunsetenv("SORVIX_HELP_DIR");
    // Exactly one URL was opened, the local While page, and no beep sounded.
    EXPECT_EQ(prompt.urls, QStringList{QUrl::fromLocalFile(page).toString()});
    EXPECT_EQ(prompt.beeps, 0);
}

TEST_F(FrameTest, ReadOnlyWhileTheFlowRuns)
{
    IVRVariant* v = variable("v");
    auto* s = addToBegin<IVRIf>();
    s->link.LinkTo(v);
    s->Note = "note";
    auto* stop = addToBegin<IVROperator>();
    // The flow is run and paused at the operator, so it is running while the If is edited.
    ASSERT_TRUE(runUntilPausedAt(stop));

    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        EXPECT_EQ(d.windowTitle(), "If [Running - ReadOnly]");
        EXPECT_FALSE(d.btnOk->isEnabled());
        // OK is disabled, so the focus starts on Cancel.
        EXPECT_TRUE(user::focused(&d, d.btnCancel));
        EXPECT_EQ(d.cmbVariant->currentText(), "v");  // it still shows the statement
        user::type(d.cmbVariant, "1");
        user::type(d.edtNote, "changed");
        d.btnOk->click();
        EXPECT_TRUE(d.isVisible()) << "OK is unavailable";
        // Calling the OK handler directly is also refused while the flow runs.
        d.btnOkClick();
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(s->link.variable(), v);
    EXPECT_EQ(s->Note, "note");

    // Once the flow stops, the same dialog is editable again, with its normal title and focus.
    ASSERT_TRUE(flow->Stop());
    driver.then<TfrmIVRProcess>([&](TfrmIVRProcess& d) {
        EXPECT_EQ(d.windowTitle(), "If");
        EXPECT_TRUE(d.btnOk->isEnabled());
        EXPECT_TRUE(user::focused(&d, d.cmbVariant));
        d.btnOk->click();
    });
    EXPECT_TRUE(s->Edit());
}

}  // namespace
