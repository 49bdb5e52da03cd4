// Tests of the console's main window: its tree, lists and commands, the store's failures shown in
// boxes, view, help and about, and its captions in Chinese.
#include "consolefixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QSet>
#include <QSqlQuery>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include "console/addform.h"
#include "console/addressform.h"
#include "console/adminmain.h"
#include "console/applicationform.h"
#include "console/consolelist.h"
#include "console/groupform.h"
#include "channels/supervisor.h"
#include "ui/aboutsorvixform.h"
#include "ui/authorizated.h"
#include "ui/help.h"
#include "ui/fakeprompt.h"
#include "ui/iconlook.h"
#include "devices/sim/simdevice.h"
#include "support/damagedstore.h"

namespace {

using Kind = TfrmSorvixAdmin::NodeKind;

// A window over a seeded store and a device with five lines; dialogs are answered by `answer`.
struct WindowTest : ConsoleStoreFixture {
    // Records what the window would have put in message boxes (messages, captions, opened urls)
    // and hands back the answers queued in `answers`; the tests count its messages to check that
    // exactly one box appeared.
    FakePrompt prompt;
    // Held here so open() can replace the window and TearDown can destroy it before the fixture's
    // store goes.
    std::unique_ptr<TfrmSorvixAdmin> win;
    // Set by acceptWith and kept until the next call to it; when empty, the driver only records
    // each dialog and leaves its fields and buttons alone.
    std::function<int(QDialog&)> answer;
    // Every dialog the driver was asked to run, in order; the tests read shown.size() and
    // shown.back() to tell which dialog a key or a command opened. The pointers belong to the
    // window, so they are only compared, never freed here.
    std::vector<QDialog*> shown;
    // The first callable says yes for every dialog; the second records the dialog and, if an
    // answer is set, lets it fill its fields and press its own buttons, so no test waits on a real
    // user.
    TSorvixDlg::ModalDriver driver{[](const TSorvixDlg&) { return true; },
                                   [this](TSorvixDlg& d) {
                                       shown.push_back(&d);
                                       if (answer) answer(d);
                                   }};
    // The window's dialogs, as open() made them.
    TfrmApplication* frmApplication = nullptr;
    TfrmGroup* frmGroup = nullptr;
    TfrmAdd* frmAdd = nullptr;
    TfrmAboutSorvix* frmAboutSorvix = nullptr;
    TfrmAuthorizated* frmAuthorizated = nullptr;
    TfrmAddress* frmAddress = nullptr;

    void SetUp() override
    {
        ConsoleStoreFixture::SetUp();
        // Run before open() so the captions are built in the current language; ChineseCaptions
        // switches the language and runs it again before reopening.
        initProductTexts();
        seed(ConsoleConfig::ApplicationKey, "Bank", "/flows/bank.svx");
        seed(ConsoleConfig::ApplicationKey, "Shop", "/flows/shop.svx");
        seed(ConsoleConfig::GroupKey, "Sales", "Bank");
        seed(ConsoleConfig::GroupKey, "Night", "");
        seed(ConsoleConfig::AddressKey, "Line 1", "APPLICATION Bank");
        seed(ConsoleConfig::AddressKey, "Line 2", "GROUP Sales");
        seed(ConsoleConfig::AddressKey, "Line 3", "APPLICATION Shop");
        // Opened only after the seeding, so the window reads all of it at start.
        open();
    }
    void TearDown() override
    {
        // The window goes first, while the fixture's store is still open underneath it.
        win.reset();
        ConsoleStoreFixture::TearDown();
    }

    // Builds a simulated device whose five addresses become the rows of the address list in this
    // order, then a new window over the registry file, then its dialogs. Tests call it again after
    // changing the store, because the window reads the store only when it is made.
    void open()
    {
        // The old window and its dialogs are destroyed before the new one is built over the same
        // file.
        win.reset();
        Scenario scenario;
        scenario.speed = 0;
        // An index into the addresses pushed below, so the fifth entry, "Gateway";
        // TreeAndListsAtStart checks that FGatewayAddressIndex comes out as 4.
        scenario.gateway = 4;
        for (const char* name : {"Line 1", "Line 2", "Line 3", "Line 4", "Gateway"}) {
            ScriptedAddress line;
            line.name = name;
            scenario.addresses.push_back(line);
        }
        win = std::make_unique<TfrmSorvixAdmin>(std::make_shared<SimDevice>(scenario), registryFile());
        // dialogs() is read only after createConsoleDialogs, so the pointers copied below are the
        // ones the commands open.
        createConsoleDialogs(win.get());
        const TfrmSorvixAdmin::Dialogs& d = win->dialogs();
        frmApplication = d.application;
        frmGroup = d.group;
        frmAdd = d.add;
        frmAboutSorvix = d.about;
        frmAuthorizated = d.options;
        frmAddress = d.address;
    }

    // The table is indexed by the kind's value, so its six entries must keep the enum's order; the
    // single kinds (one application, one group) share their folder's root and are reached by child
    // index. Example: node(Kind::nkGroup, 1) is FGroupsNode->child(1), the group Night.
    QTreeWidgetItem* node(Kind kind, int child = -1)
    {
        QTreeWidgetItem* roots[] = {win->FChannelsNode,  win->FApplicationsNode, win->FApplicationsNode,
                                    win->FAddressesNode, win->FGroupsNode,       win->FGroupsNode};
        QTreeWidgetItem* root = roots[kind];
        // child -1 means the root itself; an index past the last child gives null from
        // QTreeWidgetItem::child.
        return child < 0 ? root : root->child(child);
    }
    // Goes through the window's own selectNode, so lists, menus and commands switch as they do for
    // that node.
    void select(Kind kind, int child = -1) { win->selectNode(node(kind, child)); }
    static void selectRows(ConsoleListView* list, const std::vector<int>& rows)
    {
        // Cleared first, so the rows given are the whole selection; an empty vector leaves no row
        // selected.
        list->clearSelection();
        for (int r : rows) list->setRowSelected(r, true);
    }
    static QStringList column(ConsoleListView* list, int c)
    {
        QStringList out;
        // Reads column c from the top row down, to be compared with a QStringList literal.
        for (int r = 0; r < list->rowCount(); ++r) out << list->text(r, c);
        return out;
    }
    // Accepts a dialog through its own OK button, after fill has set its fields.
    template <class D> void acceptWith(std::function<void(D&)> fill)
    {
        // A dialog of any other type is refused untouched. Each call replaces the previous answer,
        // which then serves every later dialog until the next call.
        answer = [fill](QDialog& d) {
            auto* dlg = dynamic_cast<D*>(&d);
            if (!dlg) return int(QDialog::Rejected);
            // Resets the result to 0, which is QDialog::Rejected, so a fill whose OK is refused
            // ends rejected rather than with the result of an earlier accept.
            dlg->setResult(0);
            fill(*dlg);
            return dlg->result();
        };
    }
};

TEST_F(WindowTest, TreeAndListsAtStart)
{
    // Four roots in a fixed order: channels, applications, addresses, groups.
    ASSERT_EQ(win->tvMain->topLevelItemCount(), 4);
    EXPECT_EQ(win->tvMain->topLevelItem(0)->text(0), "Authorized Channels");
    EXPECT_EQ(win->tvMain->topLevelItem(1)->text(0), "Applications");
    EXPECT_EQ(win->tvMain->topLevelItem(2)->text(0), "Addresses");
    EXPECT_EQ(win->tvMain->topLevelItem(3)->text(0), "Groups");
    EXPECT_EQ(win->FApplicationsNode->childCount(), 2);
    EXPECT_TRUE(win->FApplicationsNode->isExpanded());
    // Icons are compared as 16x16 images, because QIcon offers no equality of its own.
    auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    // Image 5 is the one the Groups root also shows when expanded in ViewCommands, and image 4
    // when collapsed.
    EXPECT_EQ(picture(win->FApplicationsNode->icon(0)), picture(consoleImage(5))) << "an open folder";
    EXPECT_EQ(picture(win->FAddressesNode->icon(0)), picture(consoleImage(1)));
    EXPECT_EQ(win->windowTitle(), ProductTitle);
    // With nothing clicked, the window starts on the channels root.
    EXPECT_EQ(win->selectedKind(), Kind::nkChannels);

    // No channel count is in the store here, so five channels are listed; ChannelCountFromTheStore
    // shows the count coming from the store.
    EXPECT_EQ(column(win->lvAllAuthorization, 0),
              (QStringList{"Channel 1", "Channel 2", "Channel 3", "Channel 4", "Channel 5"}));
    EXPECT_EQ(win->lvAllAuthorization->columnCount(), 4);
    EXPECT_EQ(win->lvAllAuthorization->columnCaption(3), "State");
    EXPECT_EQ(column(win->lvAllAddress, 0), (QStringList{"Line 1", "Line 2", "Line 3", "Line 4", "Gateway"}));
    EXPECT_EQ(column(win->lvAllAddress, 1), (QStringList{"Bank", "", "Shop", "", ""}));
    EXPECT_EQ(column(win->lvAllAddress, 2), (QStringList{"", "Sales", "", "", ""}));
    // Sales shows its application, Bank; Night shows none.
    EXPECT_EQ(column(win->lvAllGroup, 1), (QStringList{"Bank", ""}));
    EXPECT_EQ(column(win->lvAllApplication, 1), (QStringList{"/flows/bank.svx", "/flows/shop.svx"}));
    // Comes from scenario.gateway in open().
    EXPECT_EQ(win->FGatewayAddressIndex, 4);

    // The channel properties dialog is trimmed and asks the window about addresses in use.
    ASSERT_NE(frmAuthorizated, nullptr);
    EXPECT_TRUE(frmAuthorizated->pnlTop->isHidden());
    // A callback is set, so the dialog can ask the window whether an address is already in use.
    EXPECT_TRUE(bool(frmAuthorizated->OnCheckAddress));
    EXPECT_EQ(win->acAbout->text(), "&About " + ProductTitle + "...");
    EXPECT_EQ(win->acStart->toolTip(), "Start");
    // Its tool bar's disabled commands are drawn plainly faded.
    for (QAction* a : {win->acStart, win->acStop})
        EXPECT_TRUE(looksPlainlyDisabled(a->icon())) << a->toolTip().toStdString();
}

TEST_F(WindowTest, ChannelCountFromTheStore)
{
    // Written before open(), because the window reads the count only when it is made; the
    // supervisor gets the same count as the list.
    ASSERT_TRUE(store->writeInteger(ConsoleConfig::ProductKey, "ChannelCount", 2));
    open();
    EXPECT_EQ(column(win->lvAllAuthorization, 0), (QStringList{"Channel 1", "Channel 2"}));
    EXPECT_EQ(win->supervisor().FChannels.size(), 2u);
}

TEST_F(WindowTest, NodeKindDecidesTheListsAndTheOperateMenu)
{
    // Shown and sized, so isVisible reflects each list and the height check below has a real panel
    // height.
    win->resize(900, 600);
    win->show();
    struct Case {
        Kind kind;
        int child;
        std::vector<ConsoleListView*> lists;
        QMenu* operate;
    } cases[] = {
        {Kind::nkChannels, -1, {win->lvAllAuthorization}, win->popmAuthorization},
        {Kind::nkApplications, -1, {win->lvAllApplication}, win->popmApplication},
        {Kind::nkApplication, 0, {win->lvGroup, win->lvAddress}, win->popmOperateAddressAndGroup},
        {Kind::nkAddresses, -1, {win->lvAllAddress}, win->popmAllAddress},
        {Kind::nkGroups, -1, {win->lvAllGroup}, win->popmAllGroup},
        {Kind::nkGroup, 0, {win->lvAddress}, win->popmAddress},
    };
    // All six lists; for each case exactly the lists named in it must be visible, and every other
    // list hidden.
    const std::vector<ConsoleListView*> all = {win->lvAllAuthorization, win->lvAllApplication, win->lvAllAddress,
                                               win->lvAllGroup,         win->lvGroup,          win->lvAddress};
    for (const Case& c : cases) {
        select(c.kind, c.child);
        EXPECT_EQ(win->selectedKind(), c.kind);
        for (ConsoleListView* l : all) {
            const bool wanted = std::find(c.lists.begin(), c.lists.end(), l) != c.lists.end();
            EXPECT_EQ(l->isVisible(), wanted) << "kind " << c.kind << " list " << qPrintable(l->columnCaption(0));
        }
        // The operate menu and the menu on the operate button must be the same menu for each kind.
        EXPECT_EQ(win->operateMenu(), c.operate) << c.kind;
        EXPECT_EQ(win->mnuOperateButton->menu(), c.operate) << c.kind;
        // Also the order: for an application, the groups list comes before the addresses list.
        EXPECT_EQ(win->shownLists(), c.lists);
    }

    // An application shows its groups above a third of the height, its addresses below.
    select(Kind::nkApplication, 0);
    EXPECT_EQ(column(win->lvGroup, 0), QStringList{"Sales"});
    EXPECT_EQ(column(win->lvAddress, 0), QStringList{"Line 1"});
    // Bank has one group and one address; the groups list takes about a third of the panel, within
    // 8 pixels.
    EXPECT_NEAR(win->lvGroup->height(), win->pnlLists->height() / 3, 8);
    select(Kind::nkApplication, 1);
    EXPECT_TRUE(column(win->lvGroup, 0).isEmpty());
    EXPECT_EQ(column(win->lvAddress, 0), QStringList{"Line 3"});
    select(Kind::nkGroup, 0);
    EXPECT_EQ(column(win->lvAddress, 0), QStringList{"Line 2"});
    EXPECT_EQ(win->lvAddress->rowData(0), 1);
}

TEST_F(WindowTest, CommandsAreEnabledByTheNodeKindAndTheSelection)
{
    // Address and group commands only where an application or a group is selected.
    struct Case {
        // address covers adding and removing addresses; addGroup covers adding a group. No group
        // row is selected in any case, so remove group is expected off in every one.
        Kind kind;
        int child;
        bool address, addGroup;
    } cases[] = {{Kind::nkChannels, -1, false, false}, {Kind::nkApplications, -1, false, false},
                 {Kind::nkApplication, 1, true, true}, {Kind::nkAddresses, -1, false, false},
                 {Kind::nkGroups, -1, false, false},   {Kind::nkGroup, 0, true, false}};
    for (const Case& c : cases) {
        select(c.kind, c.child);
        // Called directly, so the enabling is checked for each node without any menu being opened.
        win->updateActions();
        EXPECT_EQ(win->acAddAddress->isEnabled(), c.address) << c.kind;
        EXPECT_EQ(win->acRemoveAddress->isEnabled(), c.address) << c.kind;
        EXPECT_EQ(win->acAddGroup->isEnabled(), c.addGroup) << c.kind;
        EXPECT_FALSE(win->acRemoveGroup->isEnabled()) << c.kind;
        EXPECT_EQ(win->miAddAddress->isEnabled(), c.address) << c.kind;
        // No channel is selected in any of these cases, so neither start nor stop is enabled.
        EXPECT_EQ(win->acStart->isEnabled() || win->acStop->isEnabled(), false) << c.kind;
    }

    // Remove address only where addresses are listed: a group or an application without any.
    ASSERT_TRUE(win->config().newApplication("Empty", "/flows/empty.svx"));
    ASSERT_TRUE(win->config().newGroup("Idle", -1));
    for (auto [kind, child] : {std::pair{Kind::nkApplication, 2}, std::pair{Kind::nkGroup, 2}}) {
        select(kind, child);
        ASSERT_EQ(win->lvAddress->rowCount(), 0);
        // Opening the popup recomputes the enabling: adding is still allowed, removing is not,
        // with nothing listed.
        win->popmGroupPopup();
        EXPECT_TRUE(win->acAddAddress->isEnabled()) << kind;
        EXPECT_FALSE(win->acRemoveAddress->isEnabled()) << kind;
        EXPECT_FALSE(win->miRemoveAddress->isEnabled()) << kind;
    }

    // Add group while the application has fewer groups than there are; remove with a selection.
    select(Kind::nkApplication, 0);
    ASSERT_EQ(win->lvGroup->rowCount(), 1);
    win->popmGroupPopup();
    EXPECT_TRUE(win->acAddGroup->isEnabled());
    selectRows(win->lvGroup, {0});
    EXPECT_TRUE(win->acRemoveGroup->isEnabled());
    EXPECT_TRUE(win->miRemoveGroup->isEnabled());

    // The list menus by the number of selected rows.
    for (auto [list, edit, del, popup] :
         {std::tuple{win->lvAllApplication, win->acEditApplication, win->acDeleteApplication,
                     &TfrmSorvixAdmin::popmApplicationPopup},
          std::tuple{win->lvAllGroup, win->acEditGroup, win->acDeleteGroup, &TfrmSorvixAdmin::popmAllGroupPopup}}) {
        for (auto [rows, editOn, deleteOn] :
             {std::tuple{std::vector<int>{}, false, false}, std::tuple{std::vector<int>{1}, true, true},
              std::tuple{std::vector<int>{0, 1}, false, true}}) {
            selectRows(list, rows);
            (win.get()->*popup)();
            EXPECT_EQ(edit->isEnabled(), editOn);
            EXPECT_EQ(del->isEnabled(), deleteOn);
        }
    }
    // Clear all stays on with no selection; set and clear need at least one row.
    selectRows(win->lvAllAddress, {});
    win->popmAllAddressPopup();
    EXPECT_FALSE(win->acSetApplication->isEnabled());
    EXPECT_FALSE(win->acClearAddressSet->isEnabled());
    EXPECT_TRUE(win->acClearAllAddressSet->isEnabled());
    // Row 0 is bound and row 3 is not; a mixed selection still enables both commands.
    selectRows(win->lvAllAddress, {0, 3});
    EXPECT_TRUE(win->acSetApplication->isEnabled());
    EXPECT_TRUE(win->acClearAddressSet->isEnabled());

    // Channels: start and stop by the selection (no channel runs here).
    select(Kind::nkChannels);
    // No channel selected: neither command.
    selectRows(win->lvAllAuthorization, {});
    EXPECT_FALSE(win->acStart->isEnabled());
    EXPECT_FALSE(win->acStop->isEnabled());
    // One channel: only start is on.
    selectRows(win->lvAllAuthorization, {2});
    EXPECT_TRUE(win->acStart->isEnabled());
    EXPECT_FALSE(win->acStop->isEnabled());
    // Two channels: both start and stop are expected on.
    selectRows(win->lvAllAuthorization, {1, 2});
    EXPECT_TRUE(win->acStart->isEnabled());
    EXPECT_TRUE(win->acStop->isEnabled());
    win->popmAuthorizationPopup();
    // With the two rows still selected, the popup leaves set address off and clear on.
    EXPECT_FALSE(win->acSetAddress->isEnabled());
    EXPECT_TRUE(win->acClearAuthorizationSet->isEnabled());
}

TEST_F(WindowTest, ListKeysActOnTheListThatHasTheFocus)
{
    // No answer is set in this test, so every dialog a key opens is only recorded in shown and
    // writes nothing.
    win->show();
    // The window must be active for the key clicks below to reach the widget that holds the focus.
    QApplication::setActiveWindow(win.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    // An application row stays selected in the hidden application list.
    selectRows(win->lvAllApplication, {0});
    select(Kind::nkGroups);
    selectRows(win->lvAllGroup, {1});
    win->lvAllGroup->currentView()->setFocus();
    ASSERT_TRUE(win->lvAllGroup->currentView()->hasFocus());

    // Delete removes the selected group Night at once, with no question asked, and leaves the
    // applications in the window and in the store alone.
    QTest::keyClick(win->lvAllGroup->currentView(), Qt::Key_Delete);
    EXPECT_EQ(column(win->lvAllGroup, 0), QStringList{"Sales"});
    EXPECT_EQ(win->lvAllApplication->rowCount(), 2) << "Del went to the group list only";
    EXPECT_EQ(dump(ConsoleConfig::ApplicationKey).size(), 2);

    // Ctrl+N on the group list opens the group dialog for a new group.
    QTest::keyClick(win->lvAllGroup->currentView(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back(), frmGroup);
    selectRows(win->lvAllGroup, {0});
    // Return edits the selected row; EditedItem holds its index, 0.
    QTest::keyClick(win->lvAllGroup->currentView(), Qt::Key_Return);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back(), frmGroup);
    EXPECT_EQ(frmGroup->EditedItem, 0);

    select(Kind::nkApplications);
    win->lvAllApplication->currentView()->setFocus();
    QTest::keyClick(win->lvAllApplication->currentView(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.back(), frmApplication);
    // Keypad Enter edits like Return; row 0 of the application list is still selected from the
    // start of the test.
    QTest::keyClick(win->lvAllApplication->currentView(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(frmApplication->EditedItem, 0);

    // Right after a click on the Applications or the Groups node the focus is in the tree, and
    // the keys do what that node's menu shows.
    win->tvMain->setFocus();
    // With the Applications node selected and the tree focused, Ctrl+N, Return and Delete act on
    // the application list: new, edit row 0, then delete row 0, leaving one application.
    QTest::keyClick(win->tvMain, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.back(), frmApplication);
    QTest::keyClick(win->tvMain, Qt::Key_Return);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(frmApplication->EditedItem, 0);
    QTest::keyClick(win->tvMain, Qt::Key_Delete);
    EXPECT_EQ(win->lvAllApplication->rowCount(), 1);

    select(Kind::nkGroups);
    win->tvMain->setFocus();
    // The same keys on the Groups node: Ctrl+N opens the group dialog, and Delete removes Sales,
    // still selected since row 0 was picked, leaving no group.
    QTest::keyClick(win->tvMain, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown.back(), frmGroup);
    QTest::keyClick(win->tvMain, Qt::Key_Delete);
    EXPECT_EQ(win->lvAllGroup->rowCount(), 0);
    EXPECT_EQ(win->lvAllApplication->rowCount(), 1);

    // Other nodes have none of these keys.
    select(Kind::nkAddresses);
    win->tvMain->setFocus();
    // Neither key opens a dialog or deletes here: shown stays at seven and the one application
    // remains.
    QTest::keyClick(win->tvMain, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(win->tvMain, Qt::Key_Delete);
    EXPECT_EQ(shown.size(), 7u);
    EXPECT_EQ(win->lvAllApplication->rowCount(), 1);
}

TEST_F(WindowTest, NewEditAndDeleteApplications)
{
    // Fills the fields and presses the dialog's own OK, so the dialog's checks run before the
    // window writes anything.
    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        d.edtApplicationName->setText("Fax");
        d.edtApplicationFile->setText("/flows/fax.svx");
        d.btnOKClick();
    });
    win->acNewApplicationExecute();
    // -1 marks a new entry rather than an edited row.
    EXPECT_EQ(frmApplication->EditedItem, -1);
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop", "Fax"}));
    EXPECT_EQ(win->FApplicationsNode->child(2)->text(0), "Fax");
    // The new application is appended to the store as name=file.
    EXPECT_EQ(dump(ConsoleConfig::ApplicationKey).last(), "Fax=/flows/fax.svx");

    // A refused dialog writes nothing.
    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        // "fax" is refused although only "Fax" exists, so names are compared without regard to
        // case; the dialog says so and nothing is added.
        d.edtApplicationName->setText("fax");
        d.btnOKClick();
    });
    win->acNewApplicationExecute();
    EXPECT_EQ(prompt.messages.last(), "Name has been used by another Application. ");
    EXPECT_EQ(win->lvAllApplication->rowCount(), 3);

    // Rename Bank: every column that shows it follows, and so does the store.
    selectRows(win->lvAllApplication, {0});
    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        // The edit dialog opens with the selected row's current name and file.
        EXPECT_EQ(d.edtApplicationName->text(), "Bank");
        EXPECT_EQ(d.edtApplicationFile->text(), "/flows/bank.svx");
        d.edtApplicationName->setText("Savings");
        d.btnOKClick();
    });
    win->acEditApplicationExecute();
    // A rename reaches the tree, the address and group columns that name the application, and the
    // address binding in the store.
    EXPECT_EQ(win->FApplicationsNode->child(0)->text(0), "Savings");
    EXPECT_EQ(column(win->lvAllAddress, 1).first(), "Savings");
    EXPECT_EQ(column(win->lvAllGroup, 1).first(), "Savings");
    EXPECT_TRUE(dump(ConsoleConfig::AddressKey).contains("Line 1=APPLICATION Savings"));

    // Rows 0 and 2 are Savings and Fax.
    selectRows(win->lvAllApplication, {0, 2});
    win->acDeleteApplicationExecute();
    EXPECT_EQ(column(win->lvAllApplication, 0), QStringList{"Shop"});
    EXPECT_EQ(win->FApplicationsNode->childCount(), 1);
    EXPECT_EQ(column(win->lvAllAddress, 1), (QStringList{"", "", "Shop", "", ""}));
    EXPECT_EQ(column(win->lvAllAddress, 2), (QStringList{"", "Sales", "", "", ""}));
    EXPECT_EQ(column(win->lvAllGroup, 1), (QStringList{"", ""}));
    // Deleting asks no question and shows no error, so the only message is still the earlier
    // refusal.
    EXPECT_EQ(prompt.messages, QStringList{"Name has been used by another Application. "}) << "no question, no error";
}

TEST_F(WindowTest, NewAndEditGroups)
{
    acceptWith<TfrmGroup>([](TfrmGroup& d) {
        // A new group starts with no application chosen; index 1 is Shop, the second application.
        EXPECT_EQ(d.cmbApplication->currentIndex(), -1);
        d.edtGroupName->setText("Day");
        d.cmbApplication->setCurrentIndex(1);
        d.btnOkClick();
    });
    win->acNewGroupExecute();
    EXPECT_EQ(column(win->lvAllGroup, 0), (QStringList{"Sales", "Night", "Day"}));
    // The new group is stored as name=application, here "Day=Shop".
    EXPECT_EQ(column(win->lvAllGroup, 1).last(), "Shop");
    EXPECT_EQ(win->FGroupsNode->child(2)->text(0), "Day");
    EXPECT_EQ(dump(ConsoleConfig::GroupKey).last(), "Day=Shop");

    selectRows(win->lvAllGroup, {0});
    acceptWith<TfrmGroup>([](TfrmGroup& d) {
        // The edit dialog preselects the group's own application.
        EXPECT_EQ(d.cmbApplication->currentText(), "Bank") << "the group's application is chosen";
        d.edtGroupName->setText("Team");
        d.btnOkClick();
    });
    win->acEditGroupExecute();
    EXPECT_EQ(frmGroup->EditedItem, 0);
    EXPECT_EQ(win->FGroupsNode->child(0)->text(0), "Team");
    EXPECT_EQ(column(win->lvAllAddress, 2).at(1), "Team");
    EXPECT_TRUE(dump(ConsoleConfig::AddressKey).contains("Line 2=GROUP Team"));

    selectRows(win->lvAllGroup, {0});
    win->acDeleteGroupExecute();
    EXPECT_EQ(column(win->lvAllGroup, 0), (QStringList{"Night", "Day"}));
    EXPECT_EQ(column(win->lvAllAddress, 2).at(1), "");
}

TEST_F(WindowTest, AddingAndRemovingAddressesAndGroupsOfAnApplication)
{
    select(Kind::nkApplication, 1);  // Shop: Line 3
    QStringList offered;
    acceptWith<TfrmAdd>([&](TfrmAdd& d) {
        // Collects what the dialog offers, before choosing the first two entries.
        for (int i = 0; i < d.lbAdd->count(); ++i) offered << d.lbAdd->item(i)->text();
        d.lbAdd->item(0)->setSelected(true);  // Line 1, bound to Bank
        d.lbAdd->item(1)->setSelected(true);  // Line 2, in Sales
        d.accept();
    });
    win->acAddAddressExecute();
    EXPECT_EQ(frmAdd->windowTitle(), "Address");
    EXPECT_EQ(offered, (QStringList{"Line 1", "Line 2", "Line 4", "Gateway"})) << "all but Shop's own";
    EXPECT_EQ(column(win->lvAddress, 0), (QStringList{"Line 3", "Line 1", "Line 2"}));
    EXPECT_EQ(column(win->lvAllAddress, 1), (QStringList{"Shop", "Shop", "Shop", "", ""}));
    EXPECT_EQ(column(win->lvAllAddress, 2), (QStringList{"", "", "", "", ""}));
    EXPECT_TRUE(dump(ConsoleConfig::AddressKey).contains("Line 2=APPLICATION Shop"));

    // OK with nothing chosen changes nothing.
    const QStringList before = allKeys();
    acceptWith<TfrmAdd>([](TfrmAdd& d) { d.accept(); });
    win->acAddAddressExecute();
    EXPECT_EQ(allKeys(), before);

    selectRows(win->lvAddress, {0, 2});
    win->acRemoveAddressExecute();
    EXPECT_EQ(column(win->lvAddress, 0), QStringList{"Line 1"});
    EXPECT_EQ(column(win->lvAllAddress, 1), (QStringList{"Shop", "", "", "", ""}));
    EXPECT_FALSE(dump(ConsoleConfig::AddressKey).contains("Line 3=APPLICATION Shop"));

    offered.clear();
    acceptWith<TfrmAdd>([&](TfrmAdd& d) {
        for (int i = 0; i < d.lbAdd->count(); ++i) offered << d.lbAdd->item(i)->text();
        d.lbAdd->item(0)->setSelected(true);
        d.accept();
    });
    win->acAddGroupExecute();
    EXPECT_EQ(frmAdd->windowTitle(), "Group");
    // Shop has no group, so both groups are offered, Sales although it is bound to Bank.
    EXPECT_EQ(offered, (QStringList{"Sales", "Night"}));
    EXPECT_EQ(column(win->lvGroup, 0), QStringList{"Sales"});
    // Choosing Sales moves it from Bank to Shop.
    EXPECT_EQ(column(win->lvAllGroup, 1), (QStringList{"Shop", ""}));
    // Shop now has one of the two groups, so adding stays enabled.
    win->popmGroupPopup();
    EXPECT_TRUE(win->acAddGroup->isEnabled());

    selectRows(win->lvGroup, {0});
    win->acRemoveGroupExecute();
    EXPECT_EQ(win->lvGroup->rowCount(), 0);
    // Removing a group from an application keeps the group and stores it with an empty
    // application.
    EXPECT_EQ(dump(ConsoleConfig::GroupKey).first(), "Sales=");

    // A group node adds addresses to the group.
    select(Kind::nkGroup, 1);
    acceptWith<TfrmAdd>([](TfrmAdd& d) {
        d.lbAdd->item(3)->setSelected(true);  // Line 4
        d.accept();
    });
    win->acAddAddressExecute();
    EXPECT_EQ(column(win->lvAddress, 0), QStringList{"Line 4"});
    EXPECT_TRUE(dump(ConsoleConfig::AddressKey).contains("Line 4=GROUP Night"));
}

TEST_F(WindowTest, TheTreeAndTheListsFollowTheModelWhoeverChangesIt)
{
    using Binding = ConsoleConfig::Binding;
    // Every change below goes straight through the window's ConsoleConfig, not through a command,
    // and each check shows the tree and the lists updated from the model.
    ConsoleConfig& c = win->config();
    select(Kind::nkApplication, 0);  // Bank: group Sales, address Line 1
    selectRows(win->lvAddress, {0});

    ASSERT_TRUE(c.newApplication("Fax", "/flows/fax.svx"));
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop", "Fax"}));
    EXPECT_EQ(column(win->lvAllApplication, 1).last(), "/flows/fax.svx");
    ASSERT_EQ(win->FApplicationsNode->childCount(), 3);
    EXPECT_EQ(win->FApplicationsNode->child(2)->text(0), "Fax");

    // The selected application's own lists: new rows follow, the selection stays.
    ASSERT_TRUE(c.bindAddresses({3}, Binding::Application, 0));
    EXPECT_EQ(column(win->lvAddress, 0), (QStringList{"Line 1", "Line 4"}));
    EXPECT_EQ(win->lvAddress->selectedRows(), std::vector<int>{0});
    EXPECT_TRUE(win->acRemoveAddress->isEnabled());
    EXPECT_EQ(column(win->lvAllAddress, 1).at(3), "Bank");
    // A new group bound to application 0 appears at once in Bank's groups list.
    ASSERT_TRUE(c.newGroup("Day", 0));
    EXPECT_EQ(column(win->lvGroup, 0), (QStringList{"Sales", "Day"}));
    EXPECT_EQ(column(win->lvAllGroup, 1).last(), "Bank");
    EXPECT_EQ(win->FGroupsNode->child(2)->text(0), "Day");

    // A deleted group moves the rows behind it up, in every list that shows them.
    ASSERT_TRUE(c.deleteGroups({0}));
    EXPECT_EQ(column(win->lvGroup, 0), QStringList{"Day"});
    EXPECT_EQ(win->lvGroup->rowData(0), 1);
    EXPECT_EQ(column(win->lvAllGroup, 0), (QStringList{"Night", "Day"}));
    EXPECT_EQ(win->FGroupsNode->childCount(), 2);
    EXPECT_EQ(column(win->lvAllAddress, 2).at(1), "") << "Line 2 was in Sales";

    // The rename reaches the group column: Night has none, Day shows Savings.
    ASSERT_TRUE(c.editApplication(0, "Savings", "/flows/bank.svx"));
    EXPECT_EQ(win->FApplicationsNode->child(0)->text(0), "Savings");
    EXPECT_EQ(column(win->lvAllGroup, 1), (QStringList{"", "Savings"}));
    // Index 1 is Day, now Bank's only group; it is unbound and Bank's groups list empties.
    ASSERT_TRUE(c.removeGroupsFromApplication({1}));
    EXPECT_EQ(win->lvGroup->rowCount(), 0);
    ASSERT_TRUE(c.deleteApplications({1}));
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Savings", "Fax"}));
    EXPECT_EQ(column(win->lvAllAddress, 1), (QStringList{"Savings", "", "", "Savings", ""}));
    EXPECT_EQ(win->selectedKind(), Kind::nkApplication);
    EXPECT_EQ(column(win->lvAddress, 0), (QStringList{"Line 1", "Line 4"}));
}

TEST_F(WindowTest, AddressPropertyForOneAndForSeveral)
{
    selectRows(win->lvAllAddress, {1});
    acceptWith<TfrmAddress>([](TfrmAddress& d) {
        EXPECT_EQ(d.windowTitle(), "Line 2");
        EXPECT_TRUE(d.radGroup->isChecked());
        EXPECT_EQ(d.cmbGroup->currentText(), "Sales");
        // The application box still shows its first entry, but is disabled while the group radio
        // is checked.
        EXPECT_EQ(d.cmbApplication->currentIndex(), 0) << "an empty choice gets the first entry";
        EXPECT_FALSE(d.cmbApplication->isEnabled());
        d.radApplication->click();
        d.cmbApplication->setCurrentIndex(1);
        d.btnOkClick();
    });
    win->acSetApplicationExecute();
    EXPECT_EQ(column(win->lvAllAddress, 1).at(1), "Shop");
    EXPECT_EQ(column(win->lvAllAddress, 2).at(1), "");
    EXPECT_TRUE(dump(ConsoleConfig::AddressKey).contains("Line 2=APPLICATION Shop"));

    // Several: caption "Addresses", no radio checked, OK refused until one is chosen.
    selectRows(win->lvAllAddress, {0, 3});
    // The first OK, with no radio checked, is refused with a message and leaves the dialog open;
    // the second, with Night chosen, is accepted.
    acceptWith<TfrmAddress>([this](TfrmAddress& d) {
        EXPECT_EQ(d.windowTitle(), "Addresses");
        EXPECT_FALSE(d.radApplication->isChecked());
        EXPECT_FALSE(d.radGroup->isChecked());
        d.btnOkClick();
        EXPECT_EQ(prompt.messages.last(), "Please select Application or Group");
        d.radGroup->click();
        d.cmbGroup->setCurrentIndex(1);
        d.btnOkClick();
    });
    win->acSetApplicationExecute();
    EXPECT_EQ(column(win->lvAllAddress, 2), (QStringList{"Night", "", "", "Night", ""}));

    selectRows(win->lvAllAddress, {0});
    win->acClearAddressSetExecute();
    EXPECT_EQ(column(win->lvAllAddress, 2).first(), "");
    EXPECT_FALSE(dump(ConsoleConfig::AddressKey).join(' ').contains("Line 1="));

    win->acClearAllAddressSetExecute();
    EXPECT_EQ(column(win->lvAllAddress, 1).join(""), "");
    EXPECT_EQ(column(win->lvAllAddress, 2).join(""), "");
    // After clear all, the address key holds no entries; reopening shows the same.
    EXPECT_EQ(dump(ConsoleConfig::AddressKey), QStringList{"<none>"});
    open();
    EXPECT_EQ(column(win->lvAllAddress, 1).join(""), "") << "unbound at the next start too";
}

TEST_F(WindowTest, AFailedWriteIsReportedAndLeavesTheListsAsTheyWere)
{
    // From here every write to the store fails.
    failWrites();
    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        d.edtApplicationName->setText("Fax");
        d.edtApplicationFile->setText("/f.svx");
        d.btnOKClick();
    });
    win->acNewApplicationExecute();
    EXPECT_EQ(win->lvAllApplication->rowCount(), 2);
    EXPECT_EQ(win->FApplicationsNode->childCount(), 2);
    // One box per failed command, with the product title as caption and the store's reason in the
    // text.
    ASSERT_EQ(prompt.captions.size(), 1);
    EXPECT_EQ(prompt.captions.last(), ProductTitle);
    EXPECT_TRUE(prompt.messages.last().contains("disk is full")) << qPrintable(prompt.messages.last());

    selectRows(win->lvAllApplication, {0});
    win->acDeleteApplicationExecute();
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop"}));
    EXPECT_EQ(column(win->lvAllAddress, 1).first(), "Bank");
    win->acClearAllAddressSetExecute();
    EXPECT_EQ(column(win->lvAllAddress, 1).first(), "Bank");
    // Three boxes, one for each of the three failed commands.
    EXPECT_EQ(prompt.captions.size(), 3);
}

// The configuration store as a user may find it: not a database, damaged inside, or closed to us.
TEST_F(WindowTest, AnUnreadableStoreIsSaidInABoxAndNeverWritten)
{
    // A channel option is written, so that in the refused case a cleared address on channel 0
    // shows that nothing was read from the file.
    ASSERT_TRUE(store->createKey(channelKeyPath("Channel 1")));
    ASSERT_TRUE(store->writeString(channelKeyPath("Channel 1"), "Address", "Line 1"));
    // The window and the store are closed, so the file on disk is complete before it is read back.
    win.reset();
    store.reset();  // the file is complete and closed
    QFile f(registryFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // The damaged case keeps the first 4096 bytes and spoils the rest, so the file must be longer
    // than that.
    ASSERT_GT(good.size(), 4096);

    struct Case {
        const char* what;
        std::function<QByteArray()> spoil;  // the file's bytes afterwards
        int answer;
    };
    const Case cases[] = {
        {"not a database", [] { return QByteArray("[Application]\nBank=/flows/bank.svx\n").repeated(200); },
         Prompt::No},
        {"damaged",
         [&] {
             QByteArray bad = good;
             // Each byte after offset 4096 is replaced by a value computed from its position.
             for (int i = 4096; i < bad.size(); ++i) bad[i] = char(0xA5 ^ (i * 7));
             return bad;
         },
         Prompt::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.spoil();
        // Side files from the last run are removed, so only the spoiled file is on disk when the
        // window opens.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(registryFile() + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        prompt.messages.clear();
        prompt.captions.clear();
        // One queued answer, for the one box expected at start.
        prompt.answers = {c.answer};

        open();
        // Loading the channel options after start must not add a second box.
        win->LoadChannelOptions();
        // One box, at start-up, naming the file and the reason; the user's choice holds.
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.captions.first(), ProductTitle);
        EXPECT_TRUE(prompt.messages.first().contains(registryFile())) << qPrintable(prompt.messages.first());
        EXPECT_TRUE(prompt.messages.first().contains(c.answer == Prompt::No ? "not a database" : "malformed"))
            << qPrintable(prompt.messages.first());
        // Answered No: no applications are read and channel 0 has no address, while the five
        // device addresses are still listed.
        if (c.answer == Prompt::No) {
            EXPECT_EQ(win->lvAllApplication->rowCount(), 0);
            EXPECT_EQ(win->supervisor().FChannels[0].Address, -1);
            EXPECT_EQ(win->lvAllAddress->rowCount(), 5);
        }

        // A command fails with a box and changes nothing, in the window or in the file.
        const int rows = win->lvAllApplication->rowCount();
        acceptWith<TfrmApplication>([](TfrmApplication& d) {
            d.edtApplicationName->setText("Fax");
            d.edtApplicationFile->setText("/f.svx");
            d.btnOKClick();
        });
        win->acNewApplicationExecute();
        EXPECT_EQ(win->lvAllApplication->rowCount(), rows);
        ASSERT_EQ(prompt.messages.size(), 2);
        EXPECT_TRUE(prompt.messages.last().contains("nothing is written")) << qPrintable(prompt.messages.last());
        // The window is destroyed before the file is read back, so anything written on close would
        // show in the comparison.
        win.reset();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == bytes) << "the file is never overwritten";
        f.close();
    }
}

// A store whose key index is damaged answers every lookup with "no such key": it must not open as an
// empty configuration that the console then writes into. It is checked when it opens and said in
// the box; nothing is written to it.
TEST_F(WindowTest, AStoreWithADamagedIndexIsSaidInABoxAndNeverWritten)
{
    ASSERT_TRUE(store->createKey(channelKeyPath("Channel 1")));
    ASSERT_TRUE(store->writeString(channelKeyPath("Channel 1"), "Address", "Line 1"));
    win.reset();
    store.reset();  // the file is complete and closed
    // Empties the index page of registry_keys_name, after which every key lookup finds nothing.
    ASSERT_TRUE(emptyIndexPage(registryFile(), QStringLiteral("registry_keys_name")));
    QFile f(registryFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray damaged = f.readAll();
    f.close();

    // Answered Yes; the window still shows no applications.
    prompt.answers = {Prompt::Yes};
    open();
    win->LoadChannelOptions();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(registryFile())) << qPrintable(prompt.messages.first());
    EXPECT_TRUE(prompt.messages.first().contains("damaged")) << qPrintable(prompt.messages.first());
    EXPECT_EQ(win->lvAllApplication->rowCount(), 0);

    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        d.edtApplicationName->setText("Fax");
        d.edtApplicationFile->setText("/f.svx");
        d.btnOKClick();
    });
    // Refused with a second box, and the list stays empty.
    win->acNewApplicationExecute();
    EXPECT_EQ(win->lvAllApplication->rowCount(), 0);
    ASSERT_EQ(prompt.messages.size(), 2);
    win.reset();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == damaged) << "the damaged file is never written";
    f.close();
    // No journal or WAL content may be left beside the file either.
    for (const char* suffix : {"-wal", "-journal"}) {
        QFile side(registryFile() + QLatin1String(suffix));
        EXPECT_TRUE(!side.exists() || side.size() == 0) << suffix;
    }
}

TEST_F(WindowTest, AStoreLockedElsewhereFailsFastAndChangesNothing)
{
    // Another program holds the store's write lock and keeps it.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inject"));
    other.setDatabaseName(registryFile());
    ASSERT_TRUE(other.open());
    QSqlQuery q(other);
    // BEGIN IMMEDIATE followed by a write makes this connection hold the write lock until it rolls
    // back.
    ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(q.exec("UPDATE registry_values SET data = data"));

    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        d.edtApplicationName->setText("Fax");
        d.edtApplicationFile->setText("/f.svx");
        d.btnOKClick();
    });
    QElapsedTimer timer;
    timer.start();
    win->acNewApplicationExecute();
    // The refusal must come within two seconds, with no application added and a box saying the
    // store is locked.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop"}));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.last().contains("locked")) << qPrintable(prompt.messages.last());

    // The other connection rolls back, drops its query and closes; the same answer is still set,
    // so the next command adds Fax.
    q.exec("ROLLBACK");
    q = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    win->acNewApplicationExecute();
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop", "Fax"}));
}

// Another program holds the store locked as the console starts: one bounded wait for the whole
// start-up, then the box. Nothing is written while the console has only part of the
// configuration; once the lock is gone, the next command reads it whole, shows it and writes.
TEST_F(WindowTest, AStoreLockedAtStartCostsOneWaitAndIsWrittenOnceFree)
{
    win.reset();
    // Releases the fixture's own connection, so it holds no lock of its own while the other
    // connection takes the store.
    store->releaseThreadConnection();
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inject"));
    other.setDatabaseName(registryFile());
    ASSERT_TRUE(other.open());
    QSqlQuery q(other);
    // In exclusive locking mode SQLite keeps the lock after the transaction ends, so the store
    // stays locked for the whole start-up.
    ASSERT_TRUE(q.exec("PRAGMA locking_mode = EXCLUSIVE"));
    ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(q.exec("UPDATE registry_values SET data = data"));

    prompt.answers = {Prompt::Yes};
    QElapsedTimer timer;
    timer.start();
    open();
    win->LoadChannelOptions();
    // One bounded wait for the whole start-up, the channel options included, then a single box
    // that names the lock and the file.
    EXPECT_LT(timer.elapsed(), RegistryStore::BusyTimeoutMs + 1500);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains("locked")) << qPrintable(prompt.messages.first());
    EXPECT_TRUE(prompt.messages.first().contains(registryFile())) << qPrintable(prompt.messages.first());

    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        d.edtApplicationName->setText("Fax");
        d.edtApplicationFile->setText("/f.svx");
        d.btnOKClick();
    });
    // While the lock is held, the command is refused with a second box.
    win->acNewApplicationExecute();  // still locked: refused with the reason
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_TRUE(prompt.messages.last().contains("locked")) << qPrintable(prompt.messages.last());

    q.exec("ROLLBACK");
    q.exec("PRAGMA locking_mode = NORMAL");
    // After locking mode returns to normal, SQLite releases the lock only at the next access to
    // the file, which this select provides.
    q.exec("SELECT 1 FROM registry_keys");
    q = QSqlQuery();
    other.close();
    other = QSqlDatabase();

    win->acNewApplicationExecute();
    // No new box. The whole configuration is now read and shown, and the store keeps the seeded
    // applications beside the new one.
    EXPECT_EQ(prompt.messages.size(), 2) << qPrintable(prompt.messages.last());
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop", "Fax"}));
    EXPECT_EQ(column(win->lvAllAddress, 1), (QStringList{"Bank", "", "Shop", "", ""}));
    EXPECT_EQ(column(win->lvAllGroup, 0), (QStringList{"Sales", "Night"}));
    EXPECT_EQ(dump(ConsoleConfig::ApplicationKey),
              (QStringList{"Bank=/flows/bank.svx", "Shop=/flows/shop.svx", "Fax=/f.svx"}));
}

TEST_F(WindowTest, AStoreDeletedWhileTheConsoleRunsIsReported)
{
    // Removes the file and its side files while the window runs.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(registryFile() + suffix);
    acceptWith<TfrmApplication>([](TfrmApplication& d) {
        d.edtApplicationName->setText("Fax");
        d.edtApplicationFile->setText("/f.svx");
        d.btnOKClick();
    });
    win->acNewApplicationExecute();
    EXPECT_EQ(column(win->lvAllApplication, 0), (QStringList{"Bank", "Shop"}));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.last().contains("deleted")) << qPrintable(prompt.messages.last());
    // The refused command must not create the file again.
    EXPECT_FALSE(QFile::exists(registryFile()));
}

TEST_F(WindowTest, ViewCommands)
{
    // Shown, so isVisible reflects each toggle.
    win->show();
    win->acToolBarExecute();
    EXPECT_FALSE(win->tbarTool->isVisible());
    EXPECT_FALSE(win->acToolBar->isChecked());
    win->acToolBarExecute();
    EXPECT_TRUE(win->tbarTool->isVisible());
    win->acStatusBarExecute();
    EXPECT_FALSE(win->StatusLine->isVisible());
    EXPECT_FALSE(win->acStatusBar->isChecked());
    win->acShowExplorBarExecute();
    EXPECT_FALSE(win->tvMain->isVisible());
    EXPECT_FALSE(win->acShowExplorBar->isChecked());
    win->acShowExplorBarExecute();
    EXPECT_TRUE(win->tvMain->isVisible());

    // The explorer-bar items select their roots, and show the selected kind.
    win->acGroup->trigger();
    EXPECT_EQ(win->selectedKind(), Kind::nkGroups);
    select(Kind::nkApplication, 0);
    // The popup checks the item for the selected node's kind.
    win->popmExplorBarPopup();
    EXPECT_TRUE(win->acApplication->isChecked());

    // View styles apply to the lists shown; both lists of an application.
    win->acLargeIcon->trigger();
    EXPECT_EQ(win->lvGroup->viewStyle(), ConsoleListView::vsIcon);
    EXPECT_EQ(win->lvAddress->viewStyle(), ConsoleListView::vsIcon);
    EXPECT_EQ(win->lvAllApplication->viewStyle(), ConsoleListView::vsReport);
    select(Kind::nkGroup, 0);
    win->acList->trigger();
    EXPECT_EQ(win->lvAddress->viewStyle(), ConsoleListView::vsList);
    // Checked by hand, and the popup then sets the checks again from the shown list, putting back
    // list.
    win->acDetail->setChecked(true);
    win->popmViewPopup();
    EXPECT_TRUE(win->acList->isChecked());
    // Bank's lists now differ, icons for groups and list for addresses, and the popup still leaves
    // list checked.
    select(Kind::nkApplication, 0);  // lvGroup icons, lvAddress list: the checks stay
    win->popmViewPopup();
    EXPECT_TRUE(win->acList->isChecked());

    // Expanding and collapsing a folder root changes its picture; double clicks open the dialogs.
    auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    win->FGroupsNode->setExpanded(false);
    EXPECT_EQ(picture(win->FGroupsNode->icon(0)), picture(consoleImage(4)));
    win->FGroupsNode->setExpanded(true);
    EXPECT_EQ(picture(win->FGroupsNode->icon(0)), picture(consoleImage(5)));
    select(Kind::nkAddresses);
    selectRows(win->lvAllAddress, {0});
    // Double-clicking an address row opens the address dialog.
    emit win->lvAllAddress->rowDoubleClicked(0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back(), frmAddress);
}

TEST_F(WindowTest, HelpAndAbout)
{
    // A temporary help folder, named through an environment variable, holds an empty page, so the
    // page exists; the window asks the prompt to open it instead of writing a message.
    QTemporaryDir help;
    qputenv("SORVIX_HELP_DIR", help.path().toUtf8());
    QFile page(help.filePath("SorvixAdmin.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    win->acHelpContentExecute();
    ASSERT_EQ(prompt.urls.size(), 1);
    EXPECT_TRUE(prompt.urls.first().endsWith("/SorvixAdmin.htm"));
    // Unset, so later tests do not see the temporary folder.
    qunsetenv("SORVIX_HELP_DIR");

    win->acAboutExecute();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back(), frmAboutSorvix);
}

TEST_F(WindowTest, AnAutoStartThatFailsIsLoggedWithoutAMessageBox)
{
    // Static because the handler passed to qInstallMessageHandler cannot capture anything.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) warnings << text;
        });
    // Only channel 2, index 1, is marked to start by itself.
    win->supervisor().FChannels[1].AutoStart = true;
    win->AutoStartChannels();
    // The earlier handler is put back before the checks below.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(prompt.messages.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    // A failed start is logged as one warning beginning with the channel's name, and shows no box.
    EXPECT_TRUE(warnings.first().startsWith("SorvixAdmin: Channel 2 did not start: ")) << qPrintable(warnings.first());
}

TEST_F(WindowTest, BringToFrontShowsAMinimizedWindow)
{
    win->show();
    win->showMinimized();
    win->BringToFront();
    EXPECT_FALSE(win->isMinimized());
    EXPECT_TRUE(win->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(win.get()));
}

TEST_F(WindowTest, ChineseCaptions)
{
    // Both text sets are switched and the product texts built again before the window is opened,
    // so every caption is made in Chinese.
    setTextLanguage(true);
    setAdminTextLanguage(true);
    initProductTexts();
    open();
    EXPECT_EQ(win->FChannelsNode->text(0), QStringLiteral("授权通道"));
    EXPECT_EQ(win->lvAllAddress->columnCaption(1), QStringLiteral("应用流程"));
    EXPECT_EQ(win->mnuOperateButton->text(), QStringLiteral("操作(&O)"));
    EXPECT_EQ(win->miRemoveAddress->text(), QStringLiteral("移去设备(&D)"));
    // No two entries of one menu read the same.
    for (QMenu* menu : win->findChildren<QMenu*>()) {
        QSet<QString> seen;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || a->menu()) continue;
            EXPECT_FALSE(seen.contains(a->text())) << qPrintable(a->text());
            seen.insert(a->text());
        }
    }
    EXPECT_EQ(win->acStop->text(), QStringLiteral("停止(&T)"));
    EXPECT_EQ(win->acStart->toolTip(), QStringLiteral("开始"));
    EXPECT_EQ(win->acAbout->text(), QStringLiteral("关于") + ProductTitle + QStringLiteral("(&A)..."));
}

}  // namespace

namespace {

// The store's reasons reach the Chinese interface in Chinese, with nothing of the database
// driver's own English after them.
TEST_F(WindowTest, StoreMessagesInChinese)
{
    setTextLanguage(true);
    setAdminTextLanguage(true);
    initProductTexts();
    open();
    // Adds an application through the dialog's own OK; each run is expected to be refused with a
    // box.
    auto newApplication = [&] {
        acceptWith<TfrmApplication>([](TfrmApplication& d) {
            d.edtApplicationName->setText("Fax");
            d.edtApplicationFile->setText("/f.svx");
            d.btnOKClick();
        });
        win->acNewApplicationExecute();
    };
    auto english = [](const QString& text) {
        // The file's own name (registry.db) aside.
        for (const char* words : {"The ", "Unable", "database", "deleted", "could not", "locked"})
            if (text.contains(QLatin1String(words))) return true;
        return false;
    };

    // Locked by another program at a command.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inject"));
        other.setDatabaseName(registryFile());
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
        newApplication();
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("数据库被锁定")))
            << qPrintable(prompt.messages.last());
        EXPECT_FALSE(english(prompt.messages.last())) << qPrintable(prompt.messages.last());
        q.exec("ROLLBACK");
        q = QSqlQuery();
        other.close();
    }
    // Removed only after the block has ended, when no QSqlDatabase object refers to the connection
    // any more.
    QSqlDatabase::removeDatabase(QStringLiteral("inject"));

    // Deleted while the console runs.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(registryFile() + suffix);
    newApplication();
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("被删除"))) << qPrintable(prompt.messages.last());
    EXPECT_FALSE(english(prompt.messages.last())) << qPrintable(prompt.messages.last());

    // Not readable when the console started.
    win.reset();
    QFile f(registryFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Application]\nBank=/flows/bank.svx\n").repeated(200));
    f.close();
    prompt.answers = {Prompt::Yes};
    open();
    ASSERT_EQ(prompt.messages.size(), 3);
    EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("文件不是数据库")))
        << qPrintable(prompt.messages.last());
    EXPECT_FALSE(english(prompt.messages.last())) << qPrintable(prompt.messages.last());
    // A command after such a start is refused with a fourth message.
    newApplication();
    ASSERT_EQ(prompt.messages.size(), 4);
    EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("控制台启动时无法读取")))
        << qPrintable(prompt.messages.last());
    EXPECT_FALSE(english(prompt.messages.last())) << qPrintable(prompt.messages.last());
}

}  // namespace

namespace {

// The operator restores a backup with cp while the console runs: the next change is refused with
// a box and the restored file is left exactly as copied, also when the console ends.
TEST_F(WindowTest, AStoreRestoredWithCpIsNotWrittenAndStaysAsCopied)
{
    // A separate store holding only the group "Restored".
    const QString backup = dir.filePath("backup.db");
    {
        RegistryStore b(backup);
        ASSERT_TRUE(b.createKey(ConsoleConfig::GroupKey));
        ASSERT_TRUE(b.writeString(ConsoleConfig::GroupKey, "Restored", ""));
    }
    // Adds a group bound to the first application through the dialog's own OK.
    auto newGroup = [&](const char* name) {
        acceptWith<TfrmGroup>([name](TfrmGroup& d) {
            d.edtGroupName->setText(name);
            d.cmbApplication->setCurrentIndex(0);
            d.btnOkClick();
        });
        win->acNewGroupExecute();
    };
    // The first change must succeed with no box, before the file is replaced.
    newGroup("Day");
    ASSERT_TRUE(prompt.messages.isEmpty()) << qPrintable(prompt.messages.join(" | "));
    QFile in(backup), out(registryFile());
    // Truncated and written in place, as cp does, so the path still names the same file while its
    // content is the backup.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadWrite | QIODevice::Truncate));
    const QByteArray bytes = in.readAll();
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();

    newGroup("Night shift");
    // The next change is refused with a box saying the file was overwritten, and the list keeps
    // the groups the window already showed.
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.last().contains("overwritten")) << qPrintable(prompt.messages.last());
    EXPECT_EQ(column(win->lvAllGroup, 0), (QStringList{"Sales", "Night", "Day"}));
    // The window and the store are closed before the file is compared, so nothing written when
    // they close escapes the check.
    win.reset();
    store.reset();
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll() == bytes) << "the restored file is left as copied";
    EXPECT_FALSE(QFile::exists(registryFile() + "-wal"));
}

}  // namespace
