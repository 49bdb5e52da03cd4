// Tests of the line statements' dialogs: typed values, call and gateway fields, ring lists,
// speaker phone modes, and the receive-digits rules between length and end digit.
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include "dialogfixture.h"
#include "ui/help.h"
#include "editor/dialogs/linedialogs.h"
#include "engine/statements/line.h"
#include "engine/statements/variables.h"

namespace {

using LineDialogTest = DialogTest;

// Types into a spin box as the user does: the old text selected, then the keys.
void typeInto(QSpinBox* box, const QString& text)
{
    // Focusing and selecting all first makes the key clicks replace the shown value instead of
    // adding to it, so typing "0" into a box showing 1 gives 0, not 10.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

// ---- typed constants of the call, gateway and send dialogs ----

enum class Field { CallNumber, GatewayNumber, GatewayMaxLength, GatewayAnother, SendDigits };

// One row of the typed-value table: the field to edit, the text typed, and either the text it is
// stored as or the start of the refusal message and that message's caption.
struct TypedCase {
    Field field;
    const char* typed;
    const char* stored;   // the field's link as the flow file writes it; nullptr = refused
    const char* message;  // refusal: the start of its text
    const char* caption;  // refusal: the message box caption
};

// In the table, texts that start with neither a digit nor a quote, such as "abc", "sixty", "gw2"
// or "#12", are refused with this message.
const char* const kQuote = "If it is String, it must be quoted by double quotation marks(\").";
// In the table, texts that start with a digit or a minus sign but do not parse as a whole, such as
// "12abc", "1e5" or "12#", get this message; rows match only its start because the error content
// follows.
const char* const kNumber = "Number format error, error content: \r\n";

// Each row opens a fresh statement's dialog with the link holding the constant 7, types the text
// and clicks OK. An accepted text must become the link's constant with no variable. A refused one
// must show exactly one message, keep focus on the field and leave 7 in place.
TEST_F(LineDialogTest, TypedValuesAreStoredOrRefusedNamingTheField)
{
    // "-1" for MaxLength is accepted, since the dialog checks only the form of the text, not its
    // range; an empty text is accepted and stored empty.
    const TypedCase cases[] = {
        {Field::CallNumber, "8001", "8001", nullptr, nullptr},
        {Field::CallNumber, "\"8001\"", "\"8001\"", nullptr, nullptr},
        {Field::CallNumber, "", "", nullptr, nullptr},
        {Field::CallNumber, "abc", nullptr, kQuote, "Error : Called No"},
        {Field::CallNumber, "12abc", nullptr, kNumber, "Error : Called No"},
        {Field::GatewayNumber, "\"8001\"", "\"8001\"", nullptr, nullptr},
        {Field::GatewayNumber, "abc", nullptr, kQuote, "Error : Called No"},
        {Field::GatewayMaxLength, "60", "60", nullptr, nullptr},
        {Field::GatewayMaxLength, "-1", "-1", nullptr, nullptr},  // caught when the statement runs
        {Field::GatewayMaxLength, "", "", nullptr, nullptr},
        {Field::GatewayMaxLength, "sixty", nullptr, kQuote, "Error : MaxLength"},
        {Field::GatewayMaxLength, "1e5", nullptr, kNumber, "Error : MaxLength"},
        {Field::GatewayAnother, "\"gw2\"", "\"gw2\"", nullptr, nullptr},
        {Field::GatewayAnother, "gw2", nullptr, kQuote, "Error : Another Gateway"},
        {Field::SendDigits, "\"12#\"", "\"12#\"", nullptr, nullptr},
        {Field::SendDigits, "123", "123", nullptr, nullptr},
        {Field::SendDigits, "12#", nullptr, kNumber, "Error : Send DTMF"},
        {Field::SendDigits, "#12", nullptr, kQuote, "Error : Send DTMF"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.field) << " typed " << c.typed);
        // The prompt record is shared by all rows, so it is cleared for each one; otherwise an
        // earlier row's refusal would be counted against this row.
        prompt.messages.clear();
        prompt.captions.clear();
        TIVRBase* statement = nullptr;
        TIVRVariantLink* link = nullptr;
        bool refusedFocus = false;
        // A dialog still visible after OK means the text was refused. Focus is read before Cancel
        // closes the dialog, and Cancel is needed so that Edit returns.
        auto confirm = [&](TStatementDlg& d, TVariantCombo* box) {
            user::type(box, c.typed);
            d.btnOk->click();
            if (d.isVisible()) {
                refusedFocus = user::focused(&d, box);
                d.btnCancel->click();
            }
        };
        switch (c.field) {
        case Field::CallNumber: {
            auto* s = addToBegin<IVRCall>();
            statement = s;
            link = &s->link;
            // The handler is set up before Edit opens the dialog, and it captures the row and the
            // locals by reference.
            driver.then<TfrmCall>([&](TfrmCall& d) { confirm(d, d.cmbVariant); });
            break;
        }
        case Field::SendDigits: {
            auto* s = addToBegin<IVRSendDTMF>();
            statement = s;
            link = &s->link;
            driver.then<TfrmPutDTMF>([&](TfrmPutDTMF& d) { confirm(d, d.cmbVariant); });
            break;
        }
        // The three gateway fields share one statement kind; the link pointer picks which of its
        // links is checked after Edit.
        default: {
            auto* s = addToBegin<IVRGateway>();
            statement = s;
            link = c.field == Field::GatewayNumber      ? &s->link
                   : c.field == Field::GatewayMaxLength ? &s->MaxLength
                                                        : &s->ThroughAnotherGateway;
            driver.then<TfrmGateway>([&](TfrmGateway& d) {
                EXPECT_TRUE(dynamic_cast<TfrmGateway*>(&d));
                if (c.field == Field::GatewayNumber) return confirm(d, d.cmbVariant);
                if (c.field == Field::GatewayMaxLength) return confirm(d, d.cmbMaxLength);
                EXPECT_TRUE(d.chkAnotherGateway->isChecked());  // it shows the constant 7
                // Clicking the box when it is unchecked lets the row still run if the expectation
                // above fails, because the other-gateway text is only used while the box is
                // checked.
                if (!d.chkAnotherGateway->isChecked()) d.chkAnotherGateway->click();
                confirm(d, d.cmbAnotherGateway);
            });
        }
        }
        // A known prior value lets a refused row show that nothing was written, and it makes the
        // gateway dialog open with its other-gateway box checked.
        link->constant = Value(7);
        const bool confirmed = statement->Edit();
        if (c.stored) {
            EXPECT_TRUE(confirmed);
            // On failure, the messages are joined with '|' so that every unexpected message
            // appears in the report.
            EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('|').toStdString();
            EXPECT_EQ(link->GetValueText(), c.stored);
            // A typed constant replaces any variable link, so no variable may remain.
            EXPECT_EQ(link->variable(), nullptr);
        } else {
            EXPECT_FALSE(confirmed);
            // ASSERT stops the row here, because the next lines index messages[0].
            ASSERT_EQ(prompt.messages.size(), 1);
            EXPECT_TRUE(prompt.messages[0].startsWith(c.message)) << prompt.messages[0].toStdString();
            EXPECT_EQ(prompt.captions[0], c.caption);
            EXPECT_TRUE(refusedFocus);
            EXPECT_EQ(link->constant, Value(7));  // unchanged
        }
    }
}

// The dialog must show a variable link, a called type of Domain Name, 45 seconds and a note, and
// must write back the changes: index 2 becomes IP Address, and the typed 0 becomes a time-out of
// 0.
TEST_F(LineDialogTest, CallDialogFillsAndWritesEveryProperty)
{
    IVRVariant* phone = variable("Phone");
    auto* s = addToBegin<IVRCall>();
    s->link.LinkTo(phone);
    s->CalledType = ctDomainName;
    s->TimeOut = 45;
    s->Note = "n";
    driver.then<TfrmCall>([&](TfrmCall& d) {
        EXPECT_EQ(d.windowTitle(), "Call");
        EXPECT_EQ(d.cmbVariant->currentText(), "Phone");
        // Three called types are listed; index 2 is the one the statement later stores as
        // ctIPAddress.
        EXPECT_EQ(d.cmbCalledType->count(), 3);
        EXPECT_EQ(d.cmbCalledType->currentText(), "Domain Name");
        EXPECT_EQ(d.updownTimeOut->value(), 45);
        EXPECT_EQ(d.updownTimeOut->maximum(), 32767);
        EXPECT_EQ(d.lblSecond->text(), "(Sec)");
        EXPECT_EQ(d.lblCalledNo->text(), "C&alled No: ");
        // The label's "&a" accelerator moves focus to the number field; the called-type label has
        // no buddy, so it has no accelerator of its own.
        EXPECT_EQ(d.lblCalledNo->buddy(), d.cmbVariant);
        EXPECT_EQ(d.lblCalledType->buddy(), nullptr);
        EXPECT_TRUE(user::focused(&d, d.cmbVariant));
        user::choose(d.cmbCalledType, 2);
        typeInto(d.updownTimeOut, "0");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.variable(), phone);
    EXPECT_EQ(s->CalledType, ctIPAddress);
    EXPECT_EQ(s->TimeOut, 0);
    // The node text shows the linked variable's name, the new called type and the note in braces.
    EXPECT_EQ(s->GetNodeText(), "Call : Phone IP Address Persist {n} ");
}

TEST_F(LineDialogTest, GatewayLabelsKeepTheirAcceleratorsOnTheirFields)
{
    auto* s = addToBegin<IVRGateway>();
    driver.then<TfrmGateway>([&](TfrmGateway& d) {
        EXPECT_EQ(d.lblMaxLength->text(), "&MaxLength: ");
        EXPECT_EQ(d.lblMaxLength->buddy(), d.cmbMaxLength);
        EXPECT_EQ(d.lblAnotherGateway->text(), "Another &Gateway: ");
        EXPECT_EQ(d.lblAnotherGateway->buddy(), d.cmbAnotherGateway);
        // The called type stays without a key of its own.
        EXPECT_EQ(d.lblCalledType->buddy(), nullptr);
        d.btnCancel->click();
    });
    // Cancel makes Edit return false, so the statement keeps its values.
    EXPECT_FALSE(s->Edit());
}

// The other-gateway field and its label are enabled only while the check box is checked. Checking
// the box also renames the called-type label, and unchecking it empties the stored gateway.
TEST_F(LineDialogTest, GatewayOtherGatewayFollowsItsCheckBox)
{
    auto* s = addToBegin<IVRGateway>();
    driver.then<TfrmGateway>([&](TfrmGateway& d) {
        EXPECT_FALSE(d.chkAnotherGateway->isChecked());
        EXPECT_FALSE(d.cmbAnotherGateway->isEnabled());
        EXPECT_FALSE(d.lblAnotherGateway->isEnabled());
        EXPECT_EQ(d.lblCalledType->text(), "Called Type: ");
        // Checking the box enables the field and turns the "Called Type" caption into "Gateway
        // Type".
        d.chkAnotherGateway->click();
        EXPECT_TRUE(d.cmbAnotherGateway->isEnabled());
        EXPECT_EQ(d.lblCalledType->text(), "Gateway Type: ");
        user::type(d.cmbAnotherGateway, "\"10.0.0.2\"");
        // An unquoted number is accepted and stored as a number, as the Value(600) check below
        // shows.
        user::type(d.cmbMaxLength, "600");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    // The quotes are stripped on storing: the constant holds the bare text.
    EXPECT_EQ(s->ThroughAnotherGateway.constant, Value("10.0.0.2"));
    EXPECT_EQ(s->MaxLength.constant, Value(600));

    // Shown checked again; unchecked and confirmed, the other gateway is emptied although the
    // field still shows text, and its text is not checked any more.
    driver.then<TfrmGateway>([&](TfrmGateway& d) {
        EXPECT_TRUE(d.chkAnotherGateway->isChecked());
        EXPECT_TRUE(d.cmbAnotherGateway->isEnabled());
        EXPECT_EQ(d.lblCalledType->text(), "Gateway Type: ");
        EXPECT_EQ(d.cmbAnotherGateway->currentText(), "\"10.0.0.2\"");
        // This unquoted text would be refused if checked, but the box is unchecked before OK, so
        // no message may appear.
        user::type(d.cmbAnotherGateway, "not quoted");
        d.chkAnotherGateway->click();
        EXPECT_EQ(d.lblCalledType->text(), "Called Type: ");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_TRUE(prompt.messages.isEmpty());
    // Unchecking empties both the constant and the variable of the other gateway, while MaxLength
    // keeps its value.
    EXPECT_TRUE(s->ThroughAnotherGateway.constant.isEmpty());
    EXPECT_EQ(s->ThroughAnotherGateway.variable(), nullptr);
    EXPECT_EQ(s->MaxLength.constant, Value(600));
}

TEST_F(LineDialogTest, RingListsLinkOnlyPickedVariables)
{
    IVRVariant* caller = variable("Caller");
    auto* s = addToBegin<IVRRing>();
    s->link.constant = Value("x");  // a constant cannot be shown in a list
    s->SaveCalled.LinkTo(caller);
    driver.then<TfrmRing>([&](TfrmRing& d) {
        // The variable list is not editable, so only listed names can be chosen; a constant in the
        // link is shown as no selection, index -1.
        EXPECT_FALSE(d.cmbVariant->isEditable());
        EXPECT_EQ(d.cmbVariant->currentIndex(), -1);
        EXPECT_EQ(d.cmbCalledID->currentText(), "Caller");
        EXPECT_EQ(d.updownRingNumber->value(), 1);
        typeInto(d.updownRingNumber, "3");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    // Confirming with no pick in the list leaves no variable linked, while the called-ID list
    // keeps its pick and Times takes the typed 3.
    EXPECT_EQ(s->link.variable(), nullptr);
    EXPECT_EQ(s->SaveCalled.variable(), caller);
    EXPECT_EQ(s->Times, 3);

    driver.then<TfrmRing>([&](TfrmRing& d) {
        user::choose(d.cmbVariant, "Caller");
        // Setting index -1 clears the called-ID pick, so OK unlinks that variable while the other
        // list links Caller.
        d.cmbCalledID->setCurrentIndex(-1);
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.variable(), caller);
    EXPECT_EQ(s->SaveCalled.variable(), nullptr);
}

// Each mode is written by clicking its radio button, the checked button takes the focus, and
// Cancel writes nothing.
TEST_F(LineDialogTest, SpeakerPhoneModesAndTheirFocus)
{
    auto* s = addToBegin<IVRSpeakerPhone>();
    // Each mode is paired with the index of its button in the array r built inside the handler.
    const std::pair<THookSwitchMode, int> modes[] = {{hsmOnHook, 0}, {hsmSpeaker, 1}, {hsmMicSpeaker, 2}};
    for (const auto& [mode, button] : modes) {
        // Resetting to MicSpeaker before each round makes the dialog always open with that button
        // checked and focused, so each round shows that clicking button N writes mode N.
        s->HookSwitchMode = hsmMicSpeaker;
        driver.then<TfrmSpeakerPhone>([&](TfrmSpeakerPhone& d) {
            EXPECT_TRUE(d.radMicSpeaker->isChecked());
            EXPECT_TRUE(user::focused(&d, d.radMicSpeaker));
            QRadioButton* r[] = {d.radOnHook, d.radSpeaker, d.radMicSpeaker};
            // Clicking even the button that is already checked, in the last round, must still
            // store that mode.
            r[button]->click();
            d.btnOk->click();
        });
        ASSERT_TRUE(s->Edit());
        EXPECT_EQ(s->HookSwitchMode, mode);
    }
    s->HookSwitchMode = hsmSpeaker;  // Cancel keeps the mode, whatever was clicked
    driver.then<TfrmSpeakerPhone>([&](TfrmSpeakerPhone& d) {
        EXPECT_TRUE(d.radSpeaker->isChecked());
        EXPECT_EQ(d.grpMode->title(), "Mode");
        d.radOnHook->click();
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(s->HookSwitchMode, hsmSpeaker);
}

// ---- receive DTMF ----

TEST_F(LineDialogTest, GetDtmfOpensWithTheStatementsValues)
{
    IVRVariant* digits = variable("Digits");
    auto* s = addToBegin<IVRReceiveDTMF>();
    s->link.LinkTo(digits);
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        EXPECT_EQ(d.cmbVariant->currentText(), "Digits");
        // A fresh statement opens at a max length of 1, with the end box unchecked and "*" shown
        // but disabled.
        EXPECT_EQ(d.updownMaxLength->value(), 1);
        EXPECT_FALSE(d.ckbEndChar->isChecked());
        EXPECT_EQ(d.cmbEndChar->currentText(), "*");
        EXPECT_FALSE(d.cmbEndChar->isEnabled());
        // No time-out: unchecked, 3 and 2 shown, the first-add box off with it.
        EXPECT_FALSE(d.ckbTimeOut->isChecked());
        EXPECT_EQ(d.updownTimeOut->value(), 3);
        EXPECT_FALSE(d.updownTimeOut->isEnabled());
        EXPECT_FALSE(d.ckbTimeOutFirstAdd->isEnabled());
        EXPECT_EQ(d.updownTimeOutFirstAdd->value(), 2);
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    // With the time-out box unchecked, OK stores 0 for both times instead of the shown 3 and 2.
    EXPECT_EQ(s->TimeOut, 0);
    EXPECT_EQ(s->TimeOutFirstAdd, 0);
    // No end digit is stored as a null QChar.
    EXPECT_TRUE(s->EndDTMF.isNull());

    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        d.ckbTimeOut->click();
        EXPECT_TRUE(d.updownTimeOut->isEnabled());
        EXPECT_TRUE(d.ckbTimeOutFirstAdd->isEnabled());
        // The first-add box needs the time-out box, and its spin box also needs the first-add box
        // to be checked, so enabling goes in two steps.
        EXPECT_FALSE(d.updownTimeOutFirstAdd->isEnabled());
        d.ckbTimeOutFirstAdd->click();
        EXPECT_TRUE(d.updownTimeOutFirstAdd->isEnabled());
        typeInto(d.updownTimeOut, "10");
        d.ckbEndChar->click();
        user::choose(d.cmbEndChar, "#");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->TimeOut, 10);
    // First add keeps the shown 2, because its box was checked and no other value was typed.
    EXPECT_EQ(s->TimeOutFirstAdd, 2);
    EXPECT_EQ(s->EndDTMF, QChar('#'));

    // Reopening must show the stored end digit and time-out checked, with their values.
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        EXPECT_TRUE(d.ckbEndChar->isChecked());
        EXPECT_EQ(d.cmbEndChar->currentText(), "#");
        EXPECT_TRUE(d.ckbTimeOut->isChecked());
        EXPECT_EQ(d.updownTimeOut->value(), 10);
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
}

// Every way to a max length of 0 ends with an end digit, so the statement can run.
TEST_F(LineDialogTest, GetDtmfNeverStoresZeroLengthWithoutEndDigit)
{
    IVRVariant* digits = variable("Digits");
    struct Way {
        const char* name;
        std::function<void(TfrmIVRGetDTMF&)> act;
    };
    // Five ways to reach 0: a typed key and a step, which report the change at once, an overwrite
    // of a longer value, a change with signals blocked, and a typed value with keyboard tracking
    // off.
    const Way ways[] = {
        {"typed", [](TfrmIVRGetDTMF& d) { typeInto(d.updownMaxLength, "0"); }},
        {"stepped", [](TfrmIVRGetDTMF& d) { d.updownMaxLength->stepDown(); }},
        {"typed over a longer one",
         [](TfrmIVRGetDTMF& d) {
             typeInto(d.updownMaxLength, "12");
             typeInto(d.updownMaxLength, "0");
         }},
        {"past the signals",
         [](TfrmIVRGetDTMF& d) {
             // The blocker suppresses valueChanged, so the dialog cannot react to the change; OK
             // must still store an end digit.
             const QSignalBlocker block(d.updownMaxLength);
             d.updownMaxLength->setValue(0);
         }},
        {"typed, not yet taken",
         [](TfrmIVRGetDTMF& d) {
             // With keyboard tracking off, the spin box does not report each key stroke; tracking
             // is turned back on before OK.
             d.updownMaxLength->setKeyboardTracking(false);
             typeInto(d.updownMaxLength, "0");
             d.updownMaxLength->setKeyboardTracking(true);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto* s = addToBegin<IVRReceiveDTMF>();
        s->link.LinkTo(digits);
        bool checkedAtOnce = false;
        driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
            // An ASSERT in the handler leaves only the handler, so the way is skipped when the box
            // starts checked.
            ASSERT_FALSE(d.ckbEndChar->isChecked());
            way.act(d);
            // This is recorded before OK, to tell a rule applied on the change from one applied
            // only on confirming.
            checkedAtOnce = d.ckbEndChar->isChecked();
            d.btnOk->click();
            // A closed dialog means OK was accepted: a length of 0 with an end digit is valid.
            EXPECT_FALSE(d.isVisible());
        });
        ASSERT_TRUE(s->Edit());
        EXPECT_EQ(s->MaxLength, 0);
        // "*" is the end digit chosen when the rule has to supply one.
        EXPECT_EQ(s->EndDTMF, QChar('*'));
        // The user sees the rule at once where the spin box reports the change.
        const std::string name = way.name;
        if (name == "typed" || name == "stepped" || name == "typed over a longer one") {
            EXPECT_TRUE(checkedAtOnce);
        }
    }
}

// At a max length of 0, unchecking the end digit raises the length to 1. Lowering the length back
// to 0 checks the end digit again and selects "*".
TEST_F(LineDialogTest, GetDtmfEndDigitAndMaxLengthKeepEachOther)
{
    auto* s = addToBegin<IVRReceiveDTMF>();
    s->MaxLength = 0;
    // The end digit '5' is stored with a length of 0, so the dialog opens with the end box
    // checked.
    s->EndDTMF = QChar('5');
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        EXPECT_TRUE(d.ckbEndChar->isChecked());
        EXPECT_EQ(d.cmbEndChar->currentText(), "5");
        // Unchecking the end digit at a max length of 0 gives a max length of 1.
        d.ckbEndChar->click();
        EXPECT_FALSE(d.cmbEndChar->isEnabled());
        EXPECT_EQ(d.updownMaxLength->value(), 1);
        // Back to 0: the end digit is checked again and "*" selected.
        d.updownMaxLength->stepDown();
        EXPECT_TRUE(d.ckbEndChar->isChecked());
        EXPECT_TRUE(d.cmbEndChar->isEnabled());
        // The earlier '5' is not restored; "*" is selected as on any other way to 0.
        EXPECT_EQ(d.cmbEndChar->currentText(), "*");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->MaxLength, 0);
    EXPECT_EQ(s->EndDTMF, QChar('*'));
}

// A loaded pair that cannot run, a length of 0 with no usable end digit, opens already mended, but
// only OK writes the mended values.
TEST_F(LineDialogTest, GetDtmfLoadedZeroLengthWithoutEndDigitOpensMended)
{
    // As a flow file can hold it; cancelled, the statement stays as it was.
    auto* s = addToBegin<IVRReceiveDTMF>();
    s->MaxLength = 0;
    s->EndDTMF = QChar();
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        // The length 0 is shown as loaded, with the end box checked and "*" chosen, so OK would
        // store a pair that can run.
        EXPECT_EQ(d.updownMaxLength->value(), 0);
        EXPECT_TRUE(d.ckbEndChar->isChecked());
        EXPECT_EQ(d.cmbEndChar->currentText(), "*");
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
    // Cancel leaves the statement's null end digit untouched.
    EXPECT_TRUE(s->EndDTMF.isNull());

    // An end character the list does not offer is replaced the same way.
    s->EndDTMF = QChar('A');
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) { d.btnOk->click(); });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->MaxLength, 0);
    EXPECT_EQ(s->EndDTMF, QChar('*'));
    // The node text shows "NoVariant" for the missing link and the end digit in quotes.
    EXPECT_EQ(s->GetNodeText(), "ReceiveDTMF : NoVariant Persist '*'");
}

TEST_F(LineDialogTest, GetDtmfPanelClickRestoresTheCaptions)
{
    auto* s = addToBegin<IVRReceiveDTMF>();
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        EXPECT_EQ(d.ckbEndChar->text(), "&End Char: ");
        EXPECT_EQ(d.ckbTimeOut->text(), "&Time Out: ");
        EXPECT_EQ(d.ckbTimeOutFirstAdd->text(), "&First Add: ");
        EXPECT_EQ(d.lblMaxLength->text(), "&MaxLength: ");
        EXPECT_EQ(d.lblMaxLength->buddy(), d.updownMaxLength);
        d.ckbTimeOut->setText("x");
        // A click on the content panel rewrites the check box captions, restoring the "x" set
        // above to its accelerator caption.
        QTest::mouseClick(d.pnlContent, Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_EQ(d.ckbTimeOut->text(), "&Time Out: ");
        // Content first: list, note, max length, then each box before its field.
        const auto order = user::tabOrder(d.cmbVariant, 13);
        // Thirteen steps from the list come back to the list, so the tab chain is a closed loop
        // over all twelve widgets.
        EXPECT_EQ(order,
                  (std::vector<QWidget*>{d.cmbVariant, d.edtNote, d.updownMaxLength, d.ckbEndChar, d.cmbEndChar,
                                         d.ckbTimeOut, d.updownTimeOut, d.ckbTimeOutFirstAdd, d.updownTimeOutFirstAdd,
                                         d.btnOk, d.btnCancel, d.btnHelp, d.cmbVariant}));
    });
    EXPECT_FALSE(s->Edit());
}

// ---- help ----

TEST_F(LineDialogTest, EachDialogOpensItsHelpPage)
{
    // The variable points the help at the built help tree so that each page resolves to a real
    // file; it is removed at the end so that later tests do not see it.
    qputenv("SORVIX_HELP_DIR", SORVIX_BINARY_DIR "/src/apps/help");
    struct Topic {
        TIVRBase* statement;
        const char* path;
    };
    // Each statement kind is paired with its page under the help root; the file names are checked
    // as they stand.
    const Topic topics[] = {
        {addToBegin<IVRRing>(), "/TelephoneOperate/IVRRing.htm"},
        {addToBegin<IVRCall>(), "/TelephoneOperate/IVRCall.htm"},
        {addToBegin<IVRGateway>(), "/TelephoneOperate/IVRGateway.htm"},
        {addToBegin<IVRSendDTMF>(), "/TelephoneOperate/IVRSend.htm"},
        {addToBegin<IVRReceiveDTMF>(), "/TelephoneOperate/IVRGain.htm"},
        {addToBegin<IVRSpeakerPhone>(), "/TelephoneOperate/IVRSpeakerPhone.htm"},
    };
    for (const Topic& t : topics) {
        SCOPED_TRACE(t.path);
        prompt.urls.clear();
        // Handlers of the base type match whichever statement dialog opens.
        driver.then<TStatementDlg>([&](TStatementDlg& d) {
            EXPECT_EQ(d.helpPath(), txt::StatementHelpRoot + t.path);
            ASSERT_NE(d.btnHelp, nullptr);
            d.btnHelp->click();
            // Help does not close the dialog, and without OK, Edit returns false.
            EXPECT_TRUE(d.isVisible());
        });
        EXPECT_FALSE(t.statement->Edit());
        // Each click must open exactly one URL, a local file whose path ends in the topic's path.
        ASSERT_EQ(prompt.urls.size(), 1);
        const QString page = QUrl(prompt.urls[0]).toLocalFile();
        EXPECT_TRUE(page.endsWith(QLatin1String(t.path))) << page.toStdString();
        EXPECT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
    }
    qunsetenv("SORVIX_HELP_DIR");
    // No beep means every help request found its page.
    EXPECT_EQ(prompt.beeps, 0);
    // Edit on an answer statement returns false with no handler set up.
    EXPECT_FALSE(addToBegin<IVRAnswer>()->Edit());
}

// While the flow runs, the dialog is titled read-only, OK is disabled and Cancel has the focus.
TEST_F(LineDialogTest, ReadOnlyWhileTheFlowRuns)
{
    auto* stop = addToBegin<IVROperator>();
    auto* s = addToBegin<IVRReceiveDTMF>();
    s->MaxLength = 4;
    // The flow is run until it pauses at the operator statement, so the editor is in its running
    // state when Edit opens the dialog.
    ASSERT_TRUE(runUntilPausedAt(stop));
    driver.then<TfrmIVRGetDTMF>([&](TfrmIVRGetDTMF& d) {
        EXPECT_EQ(d.windowTitle(), "ReceiveDTMF [Running - ReadOnly]");
        EXPECT_FALSE(d.btnOk->isEnabled());
        EXPECT_TRUE(user::focused(&d, d.btnCancel));
        // Calling the OK handler directly goes around the disabled button; the dialog must stay
        // open, and the 9 must not reach MaxLength.
        d.updownMaxLength->setValue(9);
        d.btnOkClick();
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(s->MaxLength, 4);
}

}  // namespace

// Removing the accelerator drops a single '&', removes a bracketed accelerator suffix whole as in
// the third row, and turns "&&" into one '&'.
TEST(UnboundLabels, ShowTheirCaptionWithoutAnAccelerator)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Gateway T&ype: ", "Gateway Type: "}, {"&MaxLength: ", "MaxLength: "}, {"网关类型(&Y)：", "网关类型："},
        {"Tom && Jerry: ", "Tom & Jerry: "},   {"Plain: ", "Plain: "},
    };
    for (const auto& [caption, shown] : rows)
        EXPECT_EQ(TStatementDlg::withoutAccelerator(QString::fromUtf8(caption)), QString::fromUtf8(shown)) << caption;
}
