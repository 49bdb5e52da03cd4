// Tests of the channel properties dialog: its controls and captions in both languages, the rules
// between address, gateway and sound devices, its checks, and loading and saving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "support/listingdevice.h"
#include "ui/authorizated.h"
#include "ui/sorvixform.h"
#include "engine/device.h"
#include "engine/texts.h"
#include "fakeprompt.h"
#include "fakewavedevices.h"
#include "platform/registry.h"
#include "support/drivendialog.h"

namespace {

// Four lines, the third the device's gateway.
struct FourLineDevice : ListingDevice {
    FourLineDevice()
    {
        names = {"Line 1", "Line 2", "Gateway", "Line 4"};
        // Index 2, the same number as kServerGateway below, so the dialog's GatewayAddressIndex
        // can be compared with that constant.
        gateway = 2;
    }
};

// The gateway line that FourLineDevice reports. Whenever the address chosen is not this line, the
// dialog moves the gateway combo back to this index.
constexpr int kServerGateway = 2;

// Builds a channel record from only the fields these tests vary. The defaults are gateway off, no
// gateway (-1), default line play and record (index 0), no-hook mode and DTMF 0; the tests pass -1
// for TransmitDTMF where the box starts checked.
TChannelOptions record(int32_t address, bool gateway = false, int32_t gatewayIndex = -1, int32_t play = 0,
                       int32_t rec = 0, uint8_t hook = 0, int32_t dtmf = 0)
{
    TChannelOptions o;
    o.Address = address;
    o.UseGateway = gateway;
    o.Gateway = gatewayIndex;
    o.ModemPlay = play;
    o.ModemRecord = rec;
    o.HookSwitchMode = hook;
    o.TransmitDTMF = dtmf;
    return o;
}

// Every case gets a fresh dialog on the four-line device, with one sound output, "Speakers", and
// one input, "Microphone". The tests read the messages, captions and links the dialog reports from
// prompt.
struct AuthorizatedTest : ::testing::Test {
    FourLineDevice device;
    FakeWaveDevices waves{{"Speakers"}, {"Microphone"}};
    FakePrompt prompt;
    DrivenDialog dlg{&device, waves};

    // Product texts are set before each case, since the checks compare message captions with
    // ProductTitle.
    void SetUp() override { initProductTexts(); }

    // Shows the record and leaves the dialog open for the test.
    void open(const TChannelOptions& o)
    {
        // ExecuteOptions takes the record by reference and may write it back, so a copy keeps the
        // caller's record as given.
        TChannelOptions copy = o;
        // The user callback hides the dialog at once, so ExecuteOptions returns right after
        // loading the record into the controls.
        dlg.user = [](DrivenDialog& d) { d.hide(); };
        dlg.ExecuteOptions(copy);
        dlg.user = nullptr;
        // Shown again without a callback, the controls keep the loaded record, and the test drives
        // them itself.
        dlg.show();
    }
    // A user's choice in a combo box.
    static void choose(QComboBox* combo, int index)
    {
        // setCurrentIndex does not emit activated, which Qt sends only for user interaction, so
        // the signal is emitted by hand to run the dialog's handlers for a user's choice.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
};

// Checks the defaults of a dialog that has shown no record yet: captions, buddies, the OK default,
// no-hook mode, the lists and the fixed address combo width of 200.
TEST_F(AuthorizatedTest, ControlsCaptionsListsAndTabOrder)
{
    EXPECT_EQ(dlg.windowTitle(), "Debug Option");
    EXPECT_EQ(dlg.lblChannelAddress->text(), "Channel &Address: ");
    EXPECT_EQ(dlg.lblChannelAddress->buddy(), dlg.cmbAddress);
    EXPECT_EQ(dlg.chkGateway->text(), "Using &Gateway");
    EXPECT_EQ(dlg.chkAutoStart->text(), "A&uto start when program execute");
    EXPECT_EQ(dlg.grpGateway->title(), "Gateway");
    EXPECT_EQ(dlg.lblGateway->text(), "A&ddress");
    EXPECT_EQ(dlg.lblModemPlay->text(), "&Play");
    EXPECT_EQ(dlg.lblModemRecord->text(), "&Record");
    EXPECT_EQ(dlg.grpSpeakerPhone->title(), "SpeakerPhone");
    EXPECT_EQ(dlg.radOnHook->text(), "NoHoo&k");
    EXPECT_EQ(dlg.radSpeaker->text(), "&Speaker");
    EXPECT_EQ(dlg.radMicSpeaker->text(), "&MicSpeaker");
    EXPECT_EQ(dlg.chkTransmitDTMF->text(), "&Transmit DTMF");
    EXPECT_EQ(dlg.btnOK->text(), "&Ok");
    EXPECT_TRUE(dlg.btnOK->isDefault());
    EXPECT_EQ(dlg.btnCancel->text(), "&Cancel");
    EXPECT_EQ(dlg.btnHelp->text(), "&Help");
    EXPECT_TRUE(dlg.radOnHook->isChecked());
    EXPECT_EQ(dlg.GatewayAddressIndex, kServerGateway);
    EXPECT_EQ(dlg.cmbAddress->width(), 200);

    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
        return l;
    };
    EXPECT_EQ(items(dlg.cmbAddress), device.names);
    EXPECT_EQ(items(dlg.cmbGateway), device.names);
    EXPECT_EQ(items(dlg.cmbModemPlay), QStringList({"Default Line Play", "Speakers"}));
    EXPECT_EQ(items(dlg.cmbModemRecord), QStringList({"Default Line Record", "Microphone"}));
    EXPECT_FALSE(dlg.cmbAddress->isEditable());

    // The expected tab order. The loop walks the focus chain once around from cmbAddress and keeps
    // only these widgets, so labels and panels in the chain do not matter.
    const std::vector<QWidget*> order = {dlg.cmbAddress,  dlg.cmbGateway, dlg.cmbModemPlay,  dlg.cmbModemRecord,
                                         dlg.radOnHook,   dlg.radSpeaker, dlg.radMicSpeaker, dlg.chkTransmitDTMF,
                                         dlg.btnOK,       dlg.btnCancel,  dlg.btnHelp,       dlg.chkGateway,
                                         dlg.chkAutoStart};
    std::vector<QWidget*> chain;
    QWidget* w = dlg.cmbAddress;
    do {
        if (std::find(order.begin(), order.end(), w) != order.end()) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != dlg.cmbAddress);
    EXPECT_EQ(chain, order);
}

TEST_F(AuthorizatedTest, CaptionsInChinese)
{
    // The language in force when a dialog is built decides its captions. Switching back at once
    // keeps later cases in English, while zh keeps its Chinese texts.
    setTextLanguage(true);
    DrivenDialog zh(&device, waves);
    setTextLanguage(false);
    EXPECT_EQ(zh.windowTitle(), "调试选项");
    EXPECT_EQ(zh.cmbModemPlay->itemText(0), "缺省线路放音");
    EXPECT_EQ(zh.radOnHook->text(), "不摘机(&K)");
}

TEST_F(AuthorizatedTest, GatewayOffDisablesTheGatewayControls)
{
    open(record(1));
    // With the gateway off, all of these must be disabled; the class name in a failure message
    // tells which one was not.
    for (QWidget* w : {static_cast<QWidget*>(dlg.grpGateway), static_cast<QWidget*>(dlg.cmbGateway),
                       static_cast<QWidget*>(dlg.cmbModemPlay), static_cast<QWidget*>(dlg.radSpeaker),
                       static_cast<QWidget*>(dlg.chkTransmitDTMF)})
        EXPECT_FALSE(w->isEnabled()) << qPrintable(w->metaObject()->className());
    // Each click toggles the gateway, first on and then off again.
    dlg.chkGateway->click();
    EXPECT_TRUE(dlg.grpGateway->isEnabled());
    EXPECT_TRUE(dlg.cmbModemRecord->isEnabled());
    EXPECT_TRUE(dlg.radMicSpeaker->isEnabled());
    dlg.chkGateway->click();
    EXPECT_FALSE(dlg.cmbModemRecord->isEnabled());
}

TEST_F(AuthorizatedTest, OnlyTheServersGatewayAddressMayChooseItsGateway)
{
    // The record stores gateway 3 on address 0. Because address 0 is not the server's gateway
    // line, showing it forces the gateway combo to 2 and disables it.
    open(record(0, true, 3));
    EXPECT_EQ(dlg.cmbGateway->currentIndex(), kServerGateway) << "the stored gateway is replaced on show";
    EXPECT_FALSE(dlg.cmbGateway->isEnabled());

    // Only while the address is the server's gateway line itself may another gateway, for example
    // 3, be picked.
    choose(dlg.cmbAddress, kServerGateway);
    EXPECT_TRUE(dlg.cmbGateway->isEnabled());
    choose(dlg.cmbGateway, 3);
    EXPECT_EQ(dlg.cmbGateway->currentIndex(), 3);

    choose(dlg.cmbAddress, 1);
    EXPECT_EQ(dlg.cmbGateway->currentIndex(), kServerGateway);
    EXPECT_FALSE(dlg.cmbGateway->isEnabled());
}

TEST_F(AuthorizatedTest, DigitsForwardOnlyThroughTheServersGatewayOrASoundDevice)
{
    // Address 2 with gateway 0 uses neither the server's gateway nor a sound device, so the -1 in
    // the record is dropped and the box is cleared and disabled.
    open(record(kServerGateway, true, 0, 0, 0, 0, -1));
    EXPECT_FALSE(dlg.chkTransmitDTMF->isChecked()) << "cleared on show";
    EXPECT_FALSE(dlg.chkTransmitDTMF->isEnabled());

    // Choosing Speakers (play index 1) enables the box. Going back to the default line play also
    // unchecks it, not only disables it.
    choose(dlg.cmbModemPlay, 1);
    EXPECT_TRUE(dlg.chkTransmitDTMF->isEnabled());
    dlg.chkTransmitDTMF->click();
    choose(dlg.cmbModemPlay, 0);
    EXPECT_FALSE(dlg.chkTransmitDTMF->isChecked());
    EXPECT_FALSE(dlg.chkTransmitDTMF->isEnabled());

    // With the default play device, DTMF depends on the gateway alone: index 2 allows it and 3
    // does not.
    choose(dlg.cmbGateway, kServerGateway);
    EXPECT_TRUE(dlg.chkTransmitDTMF->isEnabled());
    choose(dlg.cmbGateway, 3);
    EXPECT_FALSE(dlg.chkTransmitDTMF->isEnabled());

    // The address rule moves the gateway to the server's gateway address: digits may go again.
    choose(dlg.cmbAddress, 1);
    EXPECT_EQ(dlg.cmbGateway->currentIndex(), kServerGateway);
    EXPECT_TRUE(dlg.chkTransmitDTMF->isEnabled());
}

TEST_F(AuthorizatedTest, OkChecksInOrderWithTheirTextsAndFocus)
{
    std::vector<std::pair<int, int>> calls;
    QString answer;
    // The dialog must hand over an empty error text. Whatever the callback writes into it is shown
    // word for word and refuses OK.
    dlg.OnCheckAddress = [&](int address, int gateway, QString* error) {
        calls.emplace_back(address, gateway);
        EXPECT_TRUE(error->isEmpty());
        *error = answer;
    };
    struct Case {
        const char* name;
        TChannelOptions shown;
        QString callbackAnswer;
        QString message;
        QWidget* focus;
        int calledAddress;  // -2: the callback is not called
        int calledGateway;
    };
    const QString inUse = "Line 2  is running by another channel.";
    // The first failing check wins. The three checks before the callback refuse without calling
    // it; the callback gets gateway -1 while the gateway is off and the chosen gateway while it is
    // on.
    const std::vector<Case> cases = {
        {"no address, whatever else is wrong", record(-1, true, -1), "", "Please select Debug Address.", dlg.cmbAddress,
         -2, 0},
        {"gateway on without gateway", record(kServerGateway, true, -1), "", "Please select Gateway Address",
         dlg.cmbGateway, -2, 0},
        {"gateway equal to address, even the server's", record(kServerGateway, true, kServerGateway), "",
         "Gateway Address can't be same as Channel Address", dlg.cmbGateway, -2, 0},
        {"the callback's text verbatim", record(1), inUse, inUse, nullptr, 1, -1},
        {"gateway passed when on", record(1, true, kServerGateway), inUse, inUse, nullptr, 1, kServerGateway},
        {"accepted", record(1, true, kServerGateway), "", "", nullptr, 1, kServerGateway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        prompt.messages.clear();
        prompt.captions.clear();
        answer = c.callbackAnswer;
        open(c.shown);
        // The result is reset so that an Accepted afterwards comes from this click, not from an
        // earlier case.
        dlg.setResult(QDialog::Rejected);
        // Focus starts on OK, so a refusal that moves no focus, such as the callback's, leaves it
        // there.
        dlg.btnOK->setFocus();
        dlg.btnOKClick();
        if (c.message.isEmpty()) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_TRUE(prompt.messages.isEmpty());
        } else {
            EXPECT_EQ(dlg.result(), QDialog::Rejected);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(prompt.messages, QStringList{c.message});
            EXPECT_EQ(prompt.captions, QStringList{ProductTitle});
            EXPECT_EQ(dlg.focusWidget(), c.focus ? c.focus : dlg.btnOK);
        }
        if (c.calledAddress == -2) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, c.calledAddress);
            EXPECT_EQ(calls[0].second, c.calledGateway);
        }
        // Hidden again so the next case's open() starts from a closed dialog.
        dlg.hide();
    }
}

TEST_F(AuthorizatedTest, NoCallbackAndNoAddressesLeaveTheThreeChecks)
{
    // No addresses, no gateway and no OnCheckAddress: the empty address combo alone makes OK fail
    // with the first check.
    FourLineDevice empty;
    empty.names.clear();
    empty.gateway = -1;
    DrivenDialog none(&empty, waves);
    EXPECT_EQ(none.cmbAddress->count(), 0);
    TChannelOptions o = record(0);
    none.user = [](DrivenDialog& d) { d.btnOKClick(); };
    // The callback clicks OK; the dialog refuses, so ExecuteOptions ends rejected.
    EXPECT_EQ(none.ExecuteOptions(o), QDialog::Rejected);
    EXPECT_EQ(prompt.messages, QStringList{"Please select Debug Address."});
}

TEST_F(AuthorizatedTest, ExecuteOptionsWritesBackOnOkOnly)
{
    // Hook mode 1 is Speaker, and the play device 1 lets DTMF -1 stay checked through a save.
    TChannelOptions o = record(1, true, kServerGateway, 1, 1, 1, -1);
    o.AutoStart = true;
    const TChannelOptions before = o;

    // Changes followed by Cancel must leave the record exactly as it was.
    dlg.user = [](DrivenDialog& d) {
        d.chkGateway->click();  // off
        d.btnCancel->click();
    };
    EXPECT_EQ(dlg.ExecuteOptions(o), QDialog::Rejected);
    EXPECT_EQ(o, before);

    // OK with no change writes back a record equal to the one shown.
    dlg.user = [](DrivenDialog& d) { d.btnOKClick(); };
    EXPECT_EQ(dlg.ExecuteOptions(o), QDialog::Accepted);
    EXPECT_EQ(o, before);
    EXPECT_TRUE(dlg.radSpeaker->isChecked());

    // The shown record, not what the dialog held before.
    dlg.user = [](DrivenDialog& d) {
        // ExecuteOptions loads o afresh, not the controls left by the earlier run. Record device
        // 0, MicSpeaker (hook mode 2) and AutoStart toggled off are the only changes expected.
        choose(d.cmbModemRecord, 0);
        d.radMicSpeaker->click();
        d.chkAutoStart->click();
        d.btnOKClick();
    };
    ASSERT_EQ(dlg.ExecuteOptions(o), QDialog::Accepted);
    TChannelOptions changed = before;
    changed.ModemRecord = 0;
    changed.HookSwitchMode = 2;
    changed.AutoStart = false;
    EXPECT_EQ(o, changed);

    dlg.user = [](DrivenDialog& d) {
        // With the gateway turned off, OK writes Gateway -1 and puts play, record, hook mode and
        // DTMF back to 0, so the result equals record(1).
        d.chkGateway->click();
        d.btnOKClick();
    };
    ASSERT_EQ(dlg.ExecuteOptions(o), QDialog::Accepted);
    EXPECT_EQ(o, record(1));
}

TEST_F(AuthorizatedTest, HookModeOutsideTheEnumerationShowsNoHook)
{
    // Hook mode 3 is outside 0 to 2. MicSpeaker is checked beforehand to prove that showing the
    // record resets the radios to no-hook, which is then saved as 0.
    TChannelOptions o = record(kServerGateway, true, 0, 0, 0, 3);
    dlg.radMicSpeaker->setChecked(true);
    dlg.user = [](DrivenDialog& d) {
        EXPECT_TRUE(d.radOnHook->isChecked());
        d.btnOKClick();
    };
    ASSERT_EQ(dlg.ExecuteOptions(o), QDialog::Accepted);
    EXPECT_EQ(o.HookSwitchMode, 0);
}

TEST_F(AuthorizatedTest, RunningChannelIsReadOnly)
{
    // The true argument marks the channel as running: the title gets a read-only suffix and OK is
    // disabled.
    dlg.SetCaption("Channel 1", true);
    EXPECT_EQ(dlg.windowTitle(), "Channel 1 [Running - ReadOnly]");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    TChannelOptions o = record(1);
    const TChannelOptions before = o;
    dlg.user = [](DrivenDialog& d) {
        // The whole caption fits the title bar, in either language.
        EXPECT_GE(d.width(), titleBarWidth(d.windowTitle()));
        // Even a direct OK call changes nothing on a running channel; the dialog stays open until
        // Cancel.
        choose(d.cmbAddress, 3);
        d.btnOKClick();
        EXPECT_TRUE(d.isVisible());
        d.btnCancel->click();
    };
    EXPECT_EQ(dlg.ExecuteOptions(o), QDialog::Rejected);
    EXPECT_EQ(o, before);

    // A caption without the running flag enables OK again.
    dlg.SetCaption(txt::OptionCaption, false);
    EXPECT_EQ(dlg.windowTitle(), "Debug Option");
    EXPECT_TRUE(dlg.btnOK->isEnabled());
}

TEST_F(AuthorizatedTest, HiddenTopPanelShrinksTheDialog)
{
    dlg.show();
    // The height with the top panel showing; hiding the panel must take exactly 15 pixels off it.
    const int tall = dlg.height();
    dlg.hide();
    dlg.pnlTop->hide();
    dlg.show();
    EXPECT_EQ(dlg.height(), tall - 15);
}

TEST_F(AuthorizatedTest, HelpOpensTheChannelPropertyTopic)
{
    QTemporaryDir dir;
    // The help folder comes from this variable, and the topic page must exist there. The variable
    // is unset after the click so later cases use the default again.
    qputenv("SORVIX_HELP_DIR", dir.path().toUtf8());
    ASSERT_TRUE(QDir(dir.path()).mkpath("SorvixAdmin"));
    QFile page(dir.filePath("SorvixAdmin/ChannelProperty.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    dlg.btnHelp->click();
    qunsetenv("SORVIX_HELP_DIR");
    // The prompt records the help link it was asked to open, a file URL to the topic page.
    ASSERT_EQ(prompt.urls.size(), 1);
    EXPECT_EQ(prompt.urls[0], QUrl::fromLocalFile(page.fileName()).toString());
}

TEST_F(AuthorizatedTest, LoadAndSaveUseTheDialogsListsAndReportAFailedSave)
{
    QTemporaryDir dir;
    RegistryStore store(dir.filePath("registry.db"));
    const RegistryKey key(&store, productKeyPath());
    const TChannelOptions o = record(1, true, kServerGateway, 1, 0, 2, -1);
    // ModemPlay is saved as the device name, "Speakers", rather than the index 1, and LoadOptions
    // maps it back. With false as the third argument no AutoStart value is written.
    ASSERT_TRUE(dlg.SaveOptions(key, o, false));
    QString name;
    ASSERT_EQ(key.readString("ModemPlay", &name), RegistryStore::Status::Ok);
    EXPECT_EQ(name, "Speakers");
    EXPECT_FALSE(key.valueExists("AutoStart"));
    TChannelOptions back;
    ASSERT_TRUE(dlg.LoadOptions(key, back));
    EXPECT_EQ(back, o);
    EXPECT_TRUE(prompt.messages.isEmpty());

    // A folder where the store's database file should be makes every write fail. Save reports
    // through the prompt with the key path and CRLF, while Load reports through its error
    // argument.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.db")));
    RegistryStore broken(dir.filePath("folder.db"));
    EXPECT_FALSE(dlg.SaveOptions(RegistryKey(&broken, productKeyPath()), o, false));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages[0].startsWith("Save options error: Software\\Sorvix\r\n"))
        << qPrintable(prompt.messages[0]);
    EXPECT_EQ(prompt.captions, QStringList{ProductTitle});
    QString error;
    EXPECT_FALSE(dlg.LoadOptions(RegistryKey(&broken, productKeyPath()), back, &error));
    EXPECT_TRUE(error.startsWith("Load options error: "));
}

}  // namespace
