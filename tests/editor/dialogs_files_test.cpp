// Tests of the file and process statements' dialogs: Execute, text file, INI file read and write,
// their help pages and the transfer dialog.
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "dialogfixture.h"
#include "editor/dialogs/filedialogs.h"
#include "engine/statements/files.h"

namespace {

using FileDialogTest = DialogTest;

TEST_F(FileDialogTest, ExecuteTerminatesOnlyWithATimeOut)
{
    auto* s = addToBegin<IVRExecute>();
    s->link.constant = Value("prog");
    // With the time-out at 0 and Terminate already true, the dialog must show the terminate box
    // disabled and unchecked. OK at 0 then stores Terminate false, even though the box was clicked
    // while the time-out was 1.
    s->TimeOut = 0;
    s->Terminate = true;  // as a stored file may hold it
    // driver.then queues this callback for the next TfrmExecute that s->Edit() shows; it runs
    // while the modal dialog is open, and Edit returns whether OK closed it.
    driver.then<TfrmExecute>([&](TfrmExecute& d) {
        EXPECT_EQ(d.windowTitle(), "Execute");
        EXPECT_EQ(d.lblCommandLine->text(), "Command &Line");
        EXPECT_EQ(d.lblTimeOut->text(), "&Time Out: ");
        EXPECT_EQ(d.lblSecond->text(), "(Sec)");
        EXPECT_FALSE(d.ckbTimeOutTerminate->isEnabled());
        EXPECT_FALSE(d.ckbTimeOutTerminate->isChecked());
        // Stepping 0 to 1 enables the box and stepping back to 0 disables it again, so the click
        // made in between is not kept.
        d.updownTimeOut->stepUp();
        EXPECT_TRUE(d.ckbTimeOutTerminate->isEnabled());
        d.ckbTimeOutTerminate->click();
        d.updownTimeOut->stepDown();
        EXPECT_FALSE(d.ckbTimeOutTerminate->isEnabled());
        d.btnOk->click();  // at 0 the box is cleared
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->TimeOut, 0);
    EXPECT_FALSE(s->Terminate);

    driver.then<TfrmExecute>([&](TfrmExecute& d) {
        // A command line without double quotes is refused: OK leaves the dialog open, and the
        // prompt's last caption names the field.
        user::type(d.cmbVariant, "notepad");  // unquoted: refused
        d.btnOk->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(prompt.captions.back(), "Error : Command Line");
        // Quoted text is accepted and stored as a string constant without its quotes, as the
        // checks after Edit show.
        user::type(d.cmbVariant, "\"sleep 5\"");
        d.updownTimeOut->setValue(2);
        d.ckbTimeOutTerminate->click();
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.constant, Value("sleep 5"));
    EXPECT_EQ(s->TimeOut, 2);
    EXPECT_TRUE(s->Terminate);

    // Reopening shows what was stored: time-out 2, box enabled and checked. Nothing closes the
    // dialog here, so Edit returns false and nothing changes.
    driver.then<TfrmExecute>([&](TfrmExecute& d) {
        EXPECT_TRUE(d.ckbTimeOutTerminate->isEnabled());
        EXPECT_TRUE(d.ckbTimeOutTerminate->isChecked());
        EXPECT_EQ(d.updownTimeOut->value(), 2);
    });
    EXPECT_FALSE(s->Edit());
}

TEST_F(FileDialogTest, TextFileRefusesAnUnquotedNameInsteadOfStoringNothing)
{
    // variable() declares a variable named line, which cmbWriteText then lists as a choice.
    IVRVariant* line = variable("line");
    auto* s = addToBegin<IVRTextFile>();
    s->link.constant = Value("log.txt");
    driver.then<TfrmTextFile>([&](TfrmTextFile& d) {
        // A constant file name is shown back in its quoted form.
        EXPECT_EQ(d.cmbVariant->currentText(), "\"log.txt\"");
        EXPECT_TRUE(d.ckbWriteLine->isChecked());
        user::type(d.cmbVariant, "out.txt");
        d.btnOk->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(prompt.captions.back(), "Error : File Name");
        // After a refusal the focus moves to the refused field, so the user retypes in place.
        EXPECT_TRUE(user::focused(&d, d.cmbVariant));
        user::type(d.cmbVariant, "\"out.txt\"");
        // The file name is valid now, so the next OK reaches Append Text and refuses unquoted
        // hello there.
        user::type(d.cmbWriteText, "hello");
        d.btnOk->click();
        EXPECT_EQ(prompt.captions.back(), "Error : Append Text");
        EXPECT_TRUE(user::focused(&d, d.cmbWriteText));
        // Choosing line from the list links WriteText to that variable instead of storing a
        // constant.
        user::choose(d.cmbWriteText, "line");
        d.ckbWriteLine->click();
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.constant, Value("out.txt"));
    EXPECT_EQ(s->WriteText.variable(), line);
    EXPECT_FALSE(s->WriteLine);
    // One message for each of the two refusals and none for the accepted OK.
    EXPECT_EQ(prompt.messages.size(), 2);
}

TEST_F(FileDialogTest, IniReadAndWriteModes)
{
    IVRVariant* v = variable("v");
    auto* s = addToBegin<IVRInitFile>();
    s->link.constant = Value("a.ini");
    s->Section.constant = Value("main");
    s->Key.constant = Value("k");
    s->Value.LinkTo(v);
    s->Default.constant = Value(5);
    s->Read = true;
    driver.then<TfrmInitFile>([&](TfrmInitFile& d) {
        EXPECT_TRUE(d.radRead->isChecked());
        // In read mode the value is where the read result goes, so only a variable can be picked.
        EXPECT_FALSE(d.cmbValue->isEditable()) << "reading needs a variable";
        EXPECT_EQ(d.cmbValue->currentText(), "v");
        EXPECT_TRUE(d.cmbDefault->isEnabled());
        EXPECT_TRUE(d.lblDefault->isEnabled());
        EXPECT_EQ(d.cmbDefault->currentText(), "5");
        // Read mode checks the default.
        user::type(d.cmbDefault, "none");
        d.btnOk->click();
        // Unquoted none is refused as the Default field while reading.
        EXPECT_EQ(prompt.captions.back(), "Error : Default");
        // Write mode: a typed value, the default unused and not checked.
        d.radWrite->click();
        EXPECT_TRUE(d.cmbValue->isEditable());
        EXPECT_FALSE(d.cmbDefault->isEnabled());
        EXPECT_FALSE(d.lblDefault->isEnabled());
        user::type(d.cmbValue, "\"x\"");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    // Only the earlier refusal is recorded: in write mode the bad default text was not checked.
    EXPECT_EQ(prompt.messages.size(), 1);
    EXPECT_FALSE(s->Read);
    EXPECT_EQ(s->Value.variable(), nullptr);
    EXPECT_EQ(s->Value.constant, Value("x"));
    EXPECT_EQ(s->Default.constant, Value(5)) << "writing keeps the default's constant";

    // Refusals in order, each with its field's name.
    driver.then<TfrmInitFile>([&](TfrmInitFile& d) {
        EXPECT_TRUE(d.radWrite->isChecked());
        EXPECT_EQ(d.cmbValue->currentText(), "\"x\"");
        // In each pass the named box is the only invalid field when OK is clicked, so the caption
        // and focus belong to it. It is then set to 1 before the next pass.
        const std::pair<TVariantCombo*, const char*> fields[] = {{d.cmbFileName, "Error : File Name"},
                                                                 {d.cmbSection, "Error : Section"},
                                                                 {d.cmbKey, "Error : Key"},
                                                                 {d.cmbValue, "Error : Value"}};
        for (const auto& [box, caption] : fields) {
            user::type(box, "bad");
            d.btnOk->click();
            EXPECT_EQ(prompt.captions.back(), caption);
            EXPECT_TRUE(user::focused(&d, box));
            // An unquoted 1 is accepted as a number, which is why Key ends up as the constant 1.
            user::type(box, "1");
        }
        // Back to reading: the value must be a variable again.
        d.radRead->click();
        EXPECT_FALSE(d.cmbValue->isEditable());
        user::choose(d.cmbValue, "v");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_TRUE(s->Read);
    EXPECT_EQ(s->Value.variable(), v);
    EXPECT_EQ(s->Key.constant, Value(1));
}

// A value typed in write mode and then hidden by read mode is not kept behind the empty list.
TEST_F(FileDialogTest, IniValueHiddenByReadModeIsNotStored)
{
    // The variable only has to exist so the read-mode list has an item; none is chosen.
    variable("v");
    auto* s = addToBegin<IVRInitFile>();
    s->link.constant = Value("a.ini");
    s->Section.constant = Value("main");
    s->Key.constant = Value("k");
    s->Value.constant = Value("old");
    s->Read = false;
    driver.then<TfrmInitFile>([&](TfrmInitFile& d) {
        EXPECT_TRUE(d.radWrite->isChecked());
        user::type(d.cmbValue, "\"typed\"");
        d.radRead->click();
        EXPECT_FALSE(d.cmbValue->isEditable());
        // Switching to read mode drops the typed text, and no variable is selected.
        EXPECT_EQ(d.cmbValue->currentText(), "") << "nothing chosen";
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_TRUE(s->Read);
    EXPECT_EQ(s->Value.variable(), nullptr);
    // OK with nothing chosen stores an empty constant: neither the typed text nor the old constant
    // is kept.
    EXPECT_EQ(s->Value.constant, Value());
}

TEST_F(FileDialogTest, HelpPagesAndTheTransferDialog)
{
    struct Case {
        TStatementDlg* dialog;
        QString path;
    };
    // Each dialog comes from the registry and is paired with its help topic, relative to the
    // statement help root.
    const std::vector<Case> cases = {
        {EditRegistry::dialog<TfrmExecute>(), "/DataOperate/IVRExecute.htm"},
        {EditRegistry::dialog<TfrmTextFile>(), "/DataOperate/IVRTextFile.htm"},
        {EditRegistry::dialog<TfrmInitFile>(), "/DataOperate/IVRInitFile.htm"},
    };
    // The help tree is found relative to the SORVIX_FIXTURES directory, so each topic must exist
    // as a file in the source tree.
    const QString pages = QStringLiteral(SORVIX_FIXTURES "/../../help/StatementReference");
    for (const Case& c : cases) {
        ASSERT_NE(c.dialog, nullptr);
        // A dialog's help path is the statement help root followed by its topic, e.g. the root
        // plus /DataOperate/IVRExecute.htm.
        EXPECT_EQ(c.dialog->helpPath(), txt::StatementHelpRoot + c.path);
        EXPECT_TRUE(QFileInfo::exists(pages + c.path)) << c.path.toStdString();
    }
    // Each of the three statement kinds has an Edit handler registered.
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRExecute::info));
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRTextFile::info));
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRInitFile::info));

    // Created with the others; its captions are its own; it has no help and its time-out is hidden.
    auto* frmTransfer = EditRegistry::dialog<TfrmTransfer>();
    ASSERT_NE(frmTransfer, nullptr);
    // A null btnHelp means the transfer dialog was built without a help button.
    EXPECT_EQ(frmTransfer->btnHelp, nullptr);
    // Its OK button keeps its own caption, with O as its accelerator, not the frame's &Ok.
    EXPECT_EQ(frmTransfer->btnOk->text(), QStringLiteral("确定(&O)"));
    EXPECT_FALSE(frmTransfer->grpTimeOut->isVisibleTo(frmTransfer));
    // The hidden time-out spin box starts at 10 and ranges from 1 to 255.
    EXPECT_EQ(frmTransfer->updownTimeOut->value(), 10);
    EXPECT_EQ(frmTransfer->updownTimeOut->minimum(), 1);
    EXPECT_EQ(frmTransfer->updownTimeOut->maximum(), 255);
}

}  // namespace
