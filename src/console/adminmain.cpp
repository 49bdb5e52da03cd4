// The console's main window: its actions, menus and layout, the tree and lists that follow the
// configuration model, the store's failure boxes, and the application, group and address commands.
#include "console/adminmain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "console/addform.h"
#include "console/addressform.h"
#include "channels/admintexts.h"
#include "console/applicationform.h"
#include "console/consolelist.h"
#include "console/groupform.h"
#include "channels/supervisor.h"
#include "ui/aboutsorvixform.h"
#include "ui/authorizated.h"
#include "ui/help.h"
#include "ui/prompt.h"
#include "engine/device.h"
#include "engine/flow.h"
#include "engine/texts.h"
#include "platform/registry.h"

namespace {

// Each tree node keeps its nk kind under this role. selectedKind reads it back, and tvMainChange
// uses it to choose the lists and menu.
constexpr int KindRole = Qt::UserRole;

QTreeWidgetItem* makeNode(const QString& caption, int kind, int image)
{
    // The node is made detached, and the caller places it in the tree.
    auto* node = new QTreeWidgetItem(QStringList{caption});
    node->setData(0, KindRole, kind);
    node->setIcon(0, consoleImage(image));
    return node;
}

bool contains(const std::vector<int>& rows, int row)
{
    // This is a linear scan. followRows calls it for each row, so n rows cost on the order of n
    // squared comparisons.
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Makes a list show exactly these rows of the model (each list row's data is its model row): the
// rows that stay keep their place and their selection, new ones follow in the order given.
void followRows(ConsoleListView* list, const std::vector<int>& rows, const QStringList& names, int image)
{
    std::vector<int> shown;
    // Rows are walked from the bottom so removeRow does not shift rows still to be visited. shown
    // collects the model rows that stay.
    for (int r = list->rowCount() - 1; r >= 0; --r) {
        if (contains(rows, list->rowData(r)))
            shown.push_back(list->rowData(r));
        else
            list->removeRow(r);
    }
    // Example: the list shows model rows 4, 1, 6 and rows is {6, 2, 4}. Row 1 is removed, 4 and 6
    // keep their places, and 2 is appended, giving 4, 6, 2.
    for (int row : rows)
        if (!contains(shown, row)) list->addRow(names.value(row), image, {}, row);
    // Every name is set again, rows that stayed included, so a renamed model row shows its new
    // name.
    for (int r = 0; r < list->rowCount(); ++r) list->setText(r, 0, names.value(list->rowData(r)));
}

}  // namespace

void createConsoleDialogs(TfrmSorvixAdmin* main)
{
    // Every dialog gets main as parent, so the window's destruction takes them all. Each command
    // checks its slot for null and does nothing without its dialog.
    TfrmSorvixAdmin::Dialogs& d = main->dialogs();
    d.application = new TfrmApplication(&main->config(), main);
    d.group = new TfrmGroup(&main->config(), main);
    d.add = new TfrmAdd(main);
    d.about = new TfrmAboutSorvix(main);
    const std::unique_ptr<WaveDeviceList> waves = WaveDeviceList::system();
    d.options = new TfrmAuthorizated(main->TAPI3Device.get(), *waves, main);
    d.address = new TfrmAddress(main);

    // The console has no use for the spacer above the channel properties.
    d.options->hideTopSpacer();
    // The properties dialog's address check runs through the main window to the supervisor, which
    // compares the address against the running channels.
    d.options->OnCheckAddress = [main](int address, int gateway, QString* error) {
        main->CheckAddressInUse(address, gateway, error);
    };
}

// ---- creation ----

TfrmSorvixAdmin::TfrmSorvixAdmin(std::shared_ptr<ITAPI3Device> device, const QString& registryFile, QWidget* parent)
    : TSorvixForm(parent), TAPI3Device(std::move(device))
{
    setObjectName(QStringLiteral("TfrmSorvixAdmin"));
    // Actions come first because the menus and the layout refer to them. The store is opened
    // before FormCreate, which reads the configuration and the channel names from it.
    createActions();
    createMenus();
    createLayout();
    RegistryStore::setChinese(IsChinese);
    FRegistry = std::make_unique<RegistryStore>(registryFile);
    FormCreate();
}

TfrmSorvixAdmin::~TfrmSorvixAdmin()
{
    // The dialogs are children of this window and go with it.
    FDialogs = {};
}

QAction* TfrmSorvixAdmin::action(const QString& caption, int image)
{
    auto* a = new QAction(caption, this);
    // A negative image leaves the action without an icon. The tooltip is derived from the caption
    // through CaptionToName.
    if (image >= 0) a->setIcon(withDisabledLook(consoleImage(image)));
    a->setToolTip(TIVRFlow::CaptionToName(caption));
    return a;
}

void TfrmSorvixAdmin::createActions()
{
    acNewApplication = action(adm::New);
    acDeleteApplication = action(adm::Delete);
    acEditApplication = action(adm::Property);
    acNewGroup = action(adm::New);
    acDeleteGroup = action(adm::Delete);
    acEditGroup = action(adm::Property);
    acAddAddress = action(adm::Add);
    acRemoveAddress = action(adm::Remove);
    acAddGroup = action(adm::Add);
    acRemoveGroup = action(adm::Remove);
    acSetApplication = action(adm::Property);
    acClearAddressSet = action(adm::Reset);
    acClearAllAddressSet = action(adm::ResetAll);
    acSetAddress = action(adm::Property);
    acClearAuthorizationSet = action(adm::Reset);
    acAuthorizatedResetAll = action(adm::ResetAll);
    acStartAll = action(adm::StartAll, 6);
    acStart = action(adm::Start, 7);
    acStop = action(txt::mnuStop, 8);
    acStopAll = action(adm::StopAll, 9);
    acToolBar = action(adm::ToolBar);
    acStatusBar = action(adm::StatusBar);
    acShowExplorBar = action(adm::Visible);
    acAuthorization = action(adm::AuthorizedChannels, 0);
    acApplication = action(adm::Applications, 3);
    acAddress = action(adm::Addresses, 1);
    acGroup = action(adm::Groups, 2);
    acLargeIcon = action(adm::LargeIcons);
    acSmallIcon = action(adm::SmallIcons);
    acList = action(adm::List);
    acDetail = action(adm::Details);
    acHelpContent = action(txt::mnuContents);
    acAbout = action(txt::About + ProductTitle + txt::AboutTail);

    // Keys of one list act on that list only: they work while the list has the focus.
    auto listKey = [](QAction* a, const QList<QKeySequence>& keys) {
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    };
    // Applications and groups share Ctrl+N, Delete and Enter. The widget-with-children context
    // keeps the two sets apart, since only the list holding the focus carries each set;
    // tvMainChange lends one set to the tree.
    listKey(acNewApplication, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    listKey(acDeleteApplication, {QKeySequence(Qt::Key_Delete)});
    listKey(acEditApplication, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    listKey(acNewGroup, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    listKey(acDeleteGroup, {QKeySequence(Qt::Key_Delete)});
    listKey(acEditGroup, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    acAddAddress->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    acRemoveAddress->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    acAddGroup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    acRemoveGroup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    acStart->setShortcut(QKeySequence(Qt::Key_F5));
    acStop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    // These are added to the window itself with window context, so their keys work wherever the
    // focus is within it, with no menu open.
    for (QAction* a : {acAddAddress, acRemoveAddress, acAddGroup, acRemoveGroup, acStart, acStop}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    // The tool bar, status bar and explorer tree start shown, so their toggles start checked.
    for (QAction* a : {acToolBar, acStatusBar, acShowExplorBar}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    // QActionGroup is exclusive by default, so checking one explorer entry, or one view style,
    // unchecks the rest.
    FExplorGroup = new QActionGroup(this);
    for (QAction* a : {acAuthorization, acApplication, acAddress, acGroup}) {
        a->setCheckable(true);
        FExplorGroup->addAction(a);
    }
    FStyleGroup = new QActionGroup(this);
    for (QAction* a : {acLargeIcon, acSmallIcon, acList, acDetail}) {
        a->setCheckable(true);
        FStyleGroup->addAction(a);
    }
    // Only the check mark is set here. popmViewPopup later sets it from the lists' actual style.
    acDetail->setChecked(true);

    connect(acNewApplication, &QAction::triggered, this, &TfrmSorvixAdmin::acNewApplicationExecute);
    connect(acDeleteApplication, &QAction::triggered, this, &TfrmSorvixAdmin::acDeleteApplicationExecute);
    connect(acEditApplication, &QAction::triggered, this, &TfrmSorvixAdmin::acEditApplicationExecute);
    connect(acNewGroup, &QAction::triggered, this, &TfrmSorvixAdmin::acNewGroupExecute);
    connect(acDeleteGroup, &QAction::triggered, this, &TfrmSorvixAdmin::acDeleteGroupExecute);
    connect(acEditGroup, &QAction::triggered, this, &TfrmSorvixAdmin::acEditGroupExecute);
    connect(acAddAddress, &QAction::triggered, this, &TfrmSorvixAdmin::acAddAddressExecute);
    connect(acRemoveAddress, &QAction::triggered, this, &TfrmSorvixAdmin::acRemoveAddressExecute);
    connect(acAddGroup, &QAction::triggered, this, &TfrmSorvixAdmin::acAddGroupExecute);
    connect(acRemoveGroup, &QAction::triggered, this, &TfrmSorvixAdmin::acRemoveGroupExecute);
    connect(acSetApplication, &QAction::triggered, this, &TfrmSorvixAdmin::acSetApplicationExecute);
    connect(acClearAddressSet, &QAction::triggered, this, &TfrmSorvixAdmin::acClearAddressSetExecute);
    connect(acClearAllAddressSet, &QAction::triggered, this, &TfrmSorvixAdmin::acClearAllAddressSetExecute);
    connect(acSetAddress, &QAction::triggered, this, &TfrmSorvixAdmin::acSetAddressExecute);
    connect(acClearAuthorizationSet, &QAction::triggered, this, &TfrmSorvixAdmin::acClearAuthorizationSetExecute);
    connect(acAuthorizatedResetAll, &QAction::triggered, this, &TfrmSorvixAdmin::acAuthorizatedResetAllExecute);
    connect(acStartAll, &QAction::triggered, this, &TfrmSorvixAdmin::acStartAllExecute);
    connect(acStart, &QAction::triggered, this, &TfrmSorvixAdmin::acStartExecute);
    connect(acStop, &QAction::triggered, this, &TfrmSorvixAdmin::acStopExecute);
    connect(acStopAll, &QAction::triggered, this, &TfrmSorvixAdmin::acStopAllExecute);
    connect(acToolBar, &QAction::triggered, this, &TfrmSorvixAdmin::acToolBarExecute);
    connect(acStatusBar, &QAction::triggered, this, &TfrmSorvixAdmin::acStatusBarExecute);
    connect(acShowExplorBar, &QAction::triggered, this, &TfrmSorvixAdmin::acShowExplorBarExecute);
    // An explorer entry only selects its node; tvMainChange then swaps the lists, the Operate menu
    // and the actions.
    connect(acAuthorization, &QAction::triggered, this, [this] { selectNode(FChannelsNode); });
    connect(acApplication, &QAction::triggered, this, [this] { selectNode(FApplicationsNode); });
    connect(acAddress, &QAction::triggered, this, [this] { selectNode(FAddressesNode); });
    connect(acGroup, &QAction::triggered, this, [this] { selectNode(FGroupsNode); });
    connect(acLargeIcon, &QAction::triggered, this, [this] { setViewStyle(ConsoleListView::vsIcon); });
    connect(acSmallIcon, &QAction::triggered, this, [this] { setViewStyle(ConsoleListView::vsSmallIcon); });
    connect(acList, &QAction::triggered, this, [this] { setViewStyle(ConsoleListView::vsList); });
    connect(acDetail, &QAction::triggered, this, [this] { setViewStyle(ConsoleListView::vsReport); });
    connect(acHelpContent, &QAction::triggered, this, &TfrmSorvixAdmin::acHelpContentExecute);
    connect(acAbout, &QAction::triggered, this, &TfrmSorvixAdmin::acAboutExecute);
}

void TfrmSorvixAdmin::createMenus()
{
    // A nullptr in the list becomes a separator. The menu is returned, so one expression can make
    // it and assign it, or extend an existing menu.
    auto menu = [this](QMenu* m, std::initializer_list<QAction*> items) {
        for (QAction* a : items) {
            if (a)
                m->addAction(a);
            else
                m->addSeparator();
        }
        return m;
    };
    popmApplication = menu(new QMenu(this), {acNewApplication, acDeleteApplication, nullptr, acEditApplication});
    popmAllGroup = menu(new QMenu(this), {acNewGroup, acDeleteGroup, nullptr, acEditGroup});
    popmAllAddress = menu(new QMenu(this), {acClearAddressSet, acClearAllAddressSet, nullptr, acSetApplication});
    popmAuthorization = menu(new QMenu(this), {acClearAuthorizationSet, acAuthorizatedResetAll, nullptr, acSetAddress});
    popmAddress = menu(new QMenu(this), {acAddAddress, acRemoveAddress});
    popmGroup = menu(new QMenu(this), {acAddGroup, acRemoveGroup});

    // The application node's menu carries the four commands under captions of their own.
    popmOperateAddressAndGroup = new QMenu(this);
    // Each mirror item forwards its trigger to the command. It copies the command's enabled state
    // whenever the command changes, so disabling the command greys the item too. Its shortcut is
    // mostly shown text: with widget context it cannot compete with the command's window-wide key.
    auto item = [this](const QString& caption, QAction* command) {
        QAction* a = popmOperateAddressAndGroup->addAction(caption);
        a->setShortcut(command->shortcut());
        a->setShortcutContext(Qt::WidgetShortcut);  // the command's own shortcut does the work
        connect(a, &QAction::triggered, command, &QAction::trigger);
        connect(command, &QAction::changed, a, [a, command] { a->setEnabled(command->isEnabled()); });
        return a;
    };
    miAddAddress = item(adm::AddAddress, acAddAddress);
    miRemoveAddress = item(adm::RemoveAddress, acRemoveAddress);
    popmOperateAddressAndGroup->addSeparator();
    miAddGroup = item(adm::AddGroup, acAddGroup);
    miRemoveGroup = item(adm::RemoveGroup, acRemoveGroup);

    popmRun = menu(new QMenu(this), {acStartAll, acStart, acStop, acStopAll});
    popmExplorBar =
        menu(new QMenu(adm::ExplorBar, this), {acShowExplorBar, acAuthorization, acApplication, acAddress, acGroup});
    popmView = menu(new QMenu(this), {acToolBar, acStatusBar});
    popmView->addMenu(popmExplorBar);
    // popmView is extended after the explorer submenu, so the four style entries come below a
    // separator.
    menu(popmView, {nullptr, acLargeIcon, acSmallIcon, acList, acDetail});
    popmHelp = menu(new QMenu(this), {acHelpContent, nullptr, acAbout});

    // Each menu refreshes its commands' enabled state just before it opens. popmGroupPopup serves
    // all three menus that carry the address and group commands.
    connect(popmApplication, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmApplicationPopup);
    connect(popmAllGroup, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmAllGroupPopup);
    connect(popmAllAddress, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmAllAddressPopup);
    connect(popmGroup, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmGroupPopup);
    connect(popmAddress, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmGroupPopup);
    connect(popmOperateAddressAndGroup, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmGroupPopup);
    connect(popmAuthorization, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmAuthorizationPopup);
    connect(popmView, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmViewPopup);
    connect(popmExplorBar, &QMenu::aboutToShow, this, &TfrmSorvixAdmin::popmExplorBarPopup);
}

void TfrmSorvixAdmin::createLayout()
{
    // The menu bar and the tool bar share the top row, as two bands.
    tbarMenu = new QMenuBar(this);
    // A non-native bar stays a widget inside the window, which lets it sit in a tool bar band.
    tbarMenu->setNativeMenuBar(false);
    mnuRunButton = tbarMenu->addMenu(popmRun);
    mnuRunButton->setText(adm::mnuRun);
    mnuOperateButton = tbarMenu->addMenu(popmAuthorization);
    mnuOperateButton->setText(adm::mnuOperate);
    mnuViewButton = tbarMenu->addMenu(popmView);
    mnuViewButton->setText(adm::mnuView);
    mnuHelpButton = tbarMenu->addMenu(popmHelp);
    mnuHelpButton->setText(adm::mnuHelp);
    // FOperateMenu follows the menu behind the Operate button. It starts on the channels menu,
    // matching the channels node that FormCreate selects at its end.
    FOperateMenu = popmAuthorization;

    bandMenu = new QToolBar(this);
    bandMenu->setObjectName(QStringLiteral("bandMenu"));
    bandMenu->setMovable(false);
    bandMenu->setFloatable(false);
    // With their toggle actions hidden, the bands cannot be switched off from a bar menu. The tool
    // bar is toggled only through acToolBar.
    bandMenu->toggleViewAction()->setVisible(false);
    bandMenu->addWidget(tbarMenu);
    addToolBar(Qt::TopToolBarArea, bandMenu);

    tbarTool = new QToolBar(this);
    tbarTool->setObjectName(QStringLiteral("tbarTool"));
    tbarTool->setFloatable(false);
    tbarTool->toggleViewAction()->setVisible(false);
    tbarTool->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbarTool->addActions({acStartAll, acStart, acStop, acStopAll});
    addToolBar(Qt::TopToolBarArea, tbarTool);
    setContextMenuPolicy(Qt::NoContextMenu);

    splitMain = new QSplitter(Qt::Horizontal, this);
    splitMain->setChildrenCollapsible(false);
    tvMain = new QTreeWidget(splitMain);
    tvMain->setHeaderHidden(true);
    tvMain->setColumnCount(1);
    tvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvMain->setExpandsOnDoubleClick(true);
    // The tree's own right-click handler, below, shows the run menu.
    tvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    tvMain->setMinimumWidth(120);

    pnlLists = new QWidget(splitMain);
    auto* lists = new QVBoxLayout(pnlLists);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setSpacing(0);
    // Each top-level list is made with its popup menu. All of them share one column of pnlLists,
    // and only the ones the current node needs are shown.
    auto list = [this](QMenu* popup) {
        auto* l = new ConsoleListView(pnlLists);
        l->setPopupMenu(popup);
        return l;
    };
    lvAllAuthorization = list(popmAuthorization);
    lvAllAuthorization->setColumns({{adm::Name, 100}, {adm::Address, 200}, {adm::Gateway, 75}, {adm::State, 75}});
    lvAllApplication = list(popmApplication);
    lvAllApplication->setColumns({{adm::Name, 100}, {adm::FlowFile, -1}});
    lvAllAddress = list(popmAllAddress);
    lvAllAddress->setColumns({{adm::Name, 300}, {adm::Application, 100}, {adm::Group, 100}});
    lvAllGroup = list(popmAllGroup);
    lvAllGroup->setColumns({{adm::Name, 100}, {adm::Application, 100}});
    // Application and group nodes use this splitter, with lvGroup above lvAddress.
    splitSub = new QSplitter(Qt::Vertical, pnlLists);
    splitSub->setChildrenCollapsible(false);
    lvGroup = new ConsoleListView(splitSub);
    lvGroup->setPopupMenu(popmGroup);
    lvGroup->setColumns({{adm::Group, 300}});
    lvAddress = new ConsoleListView(splitSub);
    lvAddress->setPopupMenu(popmAddress);
    lvAddress->setColumns({{adm::Address, 300}});
    splitSub->addWidget(lvGroup);
    splitSub->addWidget(lvAddress);
    // Everything starts hidden; tvMainChange shows what the selected node needs.
    for (QWidget* w :
         std::initializer_list<QWidget*>{lvAllAuthorization, lvAllApplication, lvAllAddress, lvAllGroup, splitSub}) {
        lists->addWidget(w);
        w->hide();
    }

    splitMain->addWidget(tvMain);
    splitMain->addWidget(pnlLists);
    // On resize only the list side grows, and the tree keeps its width.
    splitMain->setStretchFactor(0, 0);
    splitMain->setStretchFactor(1, 1);
    splitMain->setSizes({200, 600});
    setCentralWidget(splitMain);

    StatusLine = new QStatusBar(this);
    setStatusBar(StatusLine);

    // The keys of each list's commands belong to that list.
    lvAllApplication->addActions({acNewApplication, acDeleteApplication, acEditApplication});
    lvAllGroup->addActions({acNewGroup, acDeleteGroup, acEditGroup});

    // currentItemChanged also fires when the current node is set from code or removed, so the
    // lists and menus follow every change of the current node.
    connect(tvMain, &QTreeWidget::currentItemChanged, this, [this] { tvMainChange(); });
    connect(tvMain, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        // Only the Applications and Groups folders swap their picture on opening and closing.
        if (node == FApplicationsNode || node == FGroupsNode) node->setIcon(0, consoleImage(5));
    });
    connect(tvMain, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        if (node == FApplicationsNode || node == FGroupsNode) node->setIcon(0, consoleImage(4));
    });
    connect(tvMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right-click on a node first makes it current, so the run menu opens in that node's
        // context. A click on empty space keeps the current node.
        if (QTreeWidgetItem* node = tvMain->itemAt(pos)) tvMain->setCurrentItem(node);
        popmRun->popup(tvMain->viewport()->mapToGlobal(pos));
    });
    // A double-click on a row runs that list's Property command.
    connect(lvAllApplication, &ConsoleListView::rowDoubleClicked, this, &TfrmSorvixAdmin::acEditApplicationExecute);
    connect(lvAllGroup, &ConsoleListView::rowDoubleClicked, this, &TfrmSorvixAdmin::acEditGroupExecute);
    connect(lvAllAddress, &ConsoleListView::rowDoubleClicked, this, &TfrmSorvixAdmin::acSetApplicationExecute);
    connect(lvAllAuthorization, &ConsoleListView::rowDoubleClicked, this, &TfrmSorvixAdmin::acSetAddressExecute);
    // Any selection change in any list refreshes every command's enabled state, not only that
    // list's.
    for (ConsoleListView* l : {lvAllAuthorization, lvAllApplication, lvAllAddress, lvAllGroup, lvAddress, lvGroup})
        connect(l, &ConsoleListView::selectionChanged, this, &TfrmSorvixAdmin::updateActions);
}

void TfrmSorvixAdmin::FormCreate()
{
    // Applications and groups from the store, the addresses from the device.
    FConfig = std::make_unique<ConsoleConfig>(FRegistry.get());
    QStringList addressNames;
    // Without a device, no address names are read, and the model gets no addresses from it.
    if (TAPI3Device) {
        TAPI3Device->GetAddressCount(FAddressCount);
        TAPI3Device->GetGatewayAddress(FGatewayAddressIndex);
        for (int i = 0; i < FAddressCount; ++i) {
            QString name;
            TAPI3Device->GetAddressName(i, name);
            addressNames << name;
        }
    }
    // If the load fails and the user chooses not to keep what was read, the model is cleared down
    // to the device's addresses. askUnreadableStore also refuses further writes to the store.
    if (!FConfig->load(addressNames) && !askUnreadableStore(FConfig->errorString())) FConfig->clear(addressNames);

    // The nodes are added out of order: Addresses goes before Groups, and the channels node later
    // goes before Applications. The tree ends up as Channels, Applications, Addresses, Groups.
    FApplicationsNode = makeNode(adm::Applications, nkApplications, 4);
    tvMain->addTopLevelItem(FApplicationsNode);
    // The model's signals are not connected yet, so rows are added by calling appendModelRow
    // directly.
    for (size_t i = 0; i < FConfig->applications().size(); ++i)
        appendModelRow(ConsoleConfig::Table::Applications, int(i));
    FGroupsNode = makeNode(adm::Groups, nkGroups, 4);
    tvMain->addTopLevelItem(FGroupsNode);
    for (size_t i = 0; i < FConfig->groups().size(); ++i) appendModelRow(ConsoleConfig::Table::Groups, int(i));
    FAddressesNode = makeNode(adm::Addresses, nkAddresses, 1);
    tvMain->insertTopLevelItem(tvMain->indexOfTopLevelItem(FGroupsNode), FAddressesNode);
    // Address rows are made once, with empty application and group columns; refreshColumns fills
    // them.
    for (const ConsoleConfig::Address& a : FConfig->addresses())
        lvAllAddress->addRow(a.name, 1, {QString(), QString()});

    // The channel rows, fixed while the console runs.
    FChannelNames = ConsoleConfig::channelNames(FRegistry.get(), FAddressCount);
    FSupervisor = std::make_unique<ChannelSupervisor>(TAPI3Device, FRegistry.get(), FConfig.get(), FChannelNames,
                                                      FGatewayAddressIndex);
    FChannelsNode = makeNode(adm::AuthorizedChannels, nkChannels, 0);
    tvMain->insertTopLevelItem(tvMain->indexOfTopLevelItem(FApplicationsNode), FChannelsNode);
    // There is one row per channel, in the supervisor's order, so a channel index is its row
    // number; channelRowChanged relies on that.
    for (const QString& name : FChannelNames) lvAllAuthorization->addRow(name, 0, {QString(), QString(), QString()});
    // Both signals redraw the whole row: address, gateway and state.
    connect(FSupervisor.get(), &ChannelSupervisor::channelStateChanged, this, &TfrmSorvixAdmin::channelRowChanged);
    connect(FSupervisor.get(), &ChannelSupervisor::channelOptionsChanged, this, &TfrmSorvixAdmin::channelRowChanged);

    // From here on the tree and the lists follow the model, whoever changes it.
    connect(FConfig.get(), &ConsoleConfig::rowAppended, this, &TfrmSorvixAdmin::appendModelRow);
    connect(FConfig.get(), &ConsoleConfig::rowsRemoved, this, &TfrmSorvixAdmin::removeModelRows);
    connect(FConfig.get(), &ConsoleConfig::changed, this, &TfrmSorvixAdmin::modelChanged);

    refreshColumns();
    tvMain->expandAll();
    // Expanding the whole tree at once raises no expansion signals: give the folders their picture.
    for (QTreeWidgetItem* folder : {FApplicationsNode, FGroupsNode}) folder->setIcon(0, consoleImage(5));

    setWindowTitle(ProductTitle);
    resize(820, 560);
    // Selecting the channels node runs tvMainChange, which shows the channel list and sets the
    // Operate menu and the actions.
    selectNode(FChannelsNode);
}

// ---- tree and lists ----

int TfrmSorvixAdmin::selectedKind() const
{
    const QTreeWidgetItem* node = tvMain->currentItem();
    // With no current node the kind is -1, which shows no list and falls to the channels menu.
    return node ? node->data(0, KindRole).toInt() : -1;
}

int TfrmSorvixAdmin::selectedNodeRow() const
{
    QTreeWidgetItem* node = tvMain->currentItem();
    const int kind = selectedKind();
    if (kind != nkApplication && kind != nkGroup) return -1;
    // The kind check guarantees a node with a parent folder. Its index there is its model row,
    // because children are appended and removed in model order.
    return node->parent()->indexOfChild(node);
}

void TfrmSorvixAdmin::selectNode(QTreeWidgetItem* node)
{
    if (node) tvMain->setCurrentItem(node);
}

std::vector<ConsoleListView*> TfrmSorvixAdmin::shownLists() const
{
    // These are the lists the view-style commands act on: two for an application, none for an
    // unknown kind.
    switch (selectedKind()) {
    case nkChannels: return {lvAllAuthorization};
    case nkApplications: return {lvAllApplication};
    case nkApplication: return {lvGroup, lvAddress};
    case nkAddresses: return {lvAllAddress};
    case nkGroups: return {lvAllGroup};
    case nkGroup: return {lvAddress};
    default: return {};
    }
}

void TfrmSorvixAdmin::setOperateMenu(QMenu* menu)
{
    FOperateMenu = menu;
    mnuOperateButton->setMenu(menu);
    mnuOperateButton->setText(adm::mnuOperate);
}

void TfrmSorvixAdmin::tvMainChange()
{
    const int kind = selectedKind();
    lvAllAuthorization->setVisible(kind == nkChannels);
    lvAllApplication->setVisible(kind == nkApplications);
    lvAllAddress->setVisible(kind == nkAddresses);
    lvAllGroup->setVisible(kind == nkGroups);
    // lvGroup and lvAddress share splitSub. An application shows both, and a group shows only the
    // addresses.
    splitSub->setVisible(kind == nkApplication || kind == nkGroup);
    lvGroup->setVisible(kind == nkApplication);
    lvAddress->setVisible(kind == nkApplication || kind == nkGroup);
    if (kind == nkApplication) {
        // A third of the panel's height goes to the group list: 300 px gives 100 to groups and 200
        // to addresses. The max keeps the address pane at 1 px or more.
        const int third = pnlLists->height() / 3;
        splitSub->setSizes({third, std::max(pnlLists->height() - third, 1)});
    }
    // Both sub lists are emptied and refilled, because their rows and selections belonged to the
    // previous node.
    rebuildSubLists();

    switch (kind) {
    case nkApplications: setOperateMenu(popmApplication); break;
    case nkApplication: setOperateMenu(popmOperateAddressAndGroup); break;
    case nkAddresses: setOperateMenu(popmAllAddress); break;
    case nkGroups: setOperateMenu(popmAllGroup); break;
    case nkGroup: setOperateMenu(popmAddress); break;
    // The channels node, and any node of unknown kind, get the channels menu.
    default: setOperateMenu(popmAuthorization); break;
    }
    // Right after a click on the Applications or the Groups node the focus is in the tree: the
    // keys of the menu that node shows act there too.
    for (QAction* a :
         {acNewApplication, acDeleteApplication, acEditApplication, acNewGroup, acDeleteGroup, acEditGroup})
        tvMain->removeAction(a);
    // Every such action was first taken off the tree, so a key on the tree only runs commands of
    // the list that is shown.
    if (kind == nkApplications)
        tvMain->addActions({acNewApplication, acDeleteApplication, acEditApplication});
    else if (kind == nkGroups)
        tvMain->addActions({acNewGroup, acDeleteGroup, acEditGroup});
    updateActions();
}

void TfrmSorvixAdmin::rebuildSubLists()
{
    // Clearing first drops all kept places and selections, which followSubLists alone would
    // preserve.
    lvAddress->clear();
    lvGroup->clear();
    followSubLists();
}

void TfrmSorvixAdmin::followSubLists()
{
    // For any other node both vectors stay empty, so followRows empties both sub lists.
    const int kind = selectedKind();
    const int row = selectedNodeRow();
    std::vector<int> addresses, groups;
    if (kind == nkApplication) {
        addresses = FConfig->addressesOf(ConsoleConfig::Binding::Application, row);
        groups = FConfig->groupsOf(row);
    } else if (kind == nkGroup) {
        addresses = FConfig->addressesOf(ConsoleConfig::Binding::Group, row);
    }
    followRows(lvAddress, addresses, FConfig->addressNames(), 1);
    followRows(lvGroup, groups, FConfig->groupNames(), 2);
}

void TfrmSorvixAdmin::appendModelRow(ConsoleConfig::Table table, int row)
{
    const bool application = table == ConsoleConfig::Table::Applications;
    // row must already exist in the model; the signal comes after the model appended it.
    const QString name = application ? FConfig->applications()[size_t(row)].name : FConfig->groups()[size_t(row)].name;
    const int image = application ? 3 : 2;
    QTreeWidgetItem* folder = application ? FApplicationsNode : FGroupsNode;
    (application ? lvAllApplication : lvAllGroup)->addRow(name, image, {QString()});
    folder->addChild(makeNode(name, application ? nkApplication : nkGroup, image));
    folder->setExpanded(true);
}

void TfrmSorvixAdmin::removeModelRows(ConsoleConfig::Table table, const std::vector<int>& rows)
{
    const bool application = table == ConsoleConfig::Table::Applications;
    ConsoleListView* list = application ? lvAllApplication : lvAllGroup;
    QTreeWidgetItem* folder = application ? FApplicationsNode : FGroupsNode;
    // The group rows behind the deleted ones move up: the group list is made afresh.
    if (!application) lvGroup->clear();
    // Rows are walked from the back so each removal leaves the indexes still to come unchanged.
    // This needs rows in ascending order: {1, 3} removes 3 and then 1.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        list->removeRow(*it);
        delete folder->takeChild(*it);
    }
}

void TfrmSorvixAdmin::modelChanged()
{
    // The columns may change with any model change, for example a rename that shows in a group's
    // application column. The sub lists and the actions are brought up to date with them.
    refreshColumns();
    followSubLists();
    updateActions();
}

void TfrmSorvixAdmin::refreshColumns()
{
    const ConsoleConfig& c = *FConfig;
    // Texts are rewritten by index, which relies on list rows and folder children matching model
    // rows one to one. Address names are not touched, as they come from the device.
    for (size_t i = 0; i < c.applications().size(); ++i) {
        lvAllApplication->setText(int(i), 0, c.applications()[i].name);
        lvAllApplication->setText(int(i), 1, c.applications()[i].flowFile);
        FApplicationsNode->child(int(i))->setText(0, c.applications()[i].name);
    }
    for (size_t i = 0; i < c.groups().size(); ++i) {
        lvAllGroup->setText(int(i), 0, c.groups()[i].name);
        lvAllGroup->setText(int(i), 1, c.groupApplicationText(int(i)));
        FGroupsNode->child(int(i))->setText(0, c.groups()[i].name);
    }
    for (size_t i = 0; i < c.addresses().size(); ++i) {
        lvAllAddress->setText(int(i), 1, c.addressApplicationText(int(i)));
        lvAllAddress->setText(int(i), 2, c.addressGroupText(int(i)));
    }
}

void TfrmSorvixAdmin::updateActions()
{
    // Every menu's enabling is run as if it were about to open, so keys and tool buttons follow
    // the selection without any menu being shown.
    popmApplicationPopup();
    popmAllGroupPopup();
    popmAllAddressPopup();
    popmGroupPopup();
    popmAuthorizationPopup();
    lvAllAuthorizationChange();
}

void TfrmSorvixAdmin::popmApplicationPopup()
{
    // Editing needs exactly one selected row, while deleting takes one or more.
    acEditApplication->setEnabled(lvAllApplication->selectedCount() == 1);
    acDeleteApplication->setEnabled(lvAllApplication->selectedCount() >= 1);
    acNewApplication->setEnabled(true);
}

void TfrmSorvixAdmin::popmAllGroupPopup()
{
    acEditGroup->setEnabled(lvAllGroup->selectedCount() == 1);
    acDeleteGroup->setEnabled(lvAllGroup->selectedCount() >= 1);
    acNewGroup->setEnabled(true);
}

void TfrmSorvixAdmin::popmAllAddressPopup()
{
    acSetApplication->setEnabled(lvAllAddress->selectedCount() >= 1);
    acClearAddressSet->setEnabled(lvAllAddress->selectedCount() >= 1);
    acClearAllAddressSet->setEnabled(true);
}

void TfrmSorvixAdmin::popmGroupPopup()
{
    // The address and group commands act on the selected application or group only.
    const int kind = selectedKind();
    const bool application = kind == nkApplication;
    // This flag, and the two below, look at the node's kind, so the commands stay off on every
    // other node.
    acAddAddress->setEnabled(application || kind == nkGroup);
    // Removing needs an address listed: with none the command could do nothing.
    acRemoveAddress->setEnabled((application || kind == nkGroup) && lvAddress->rowCount() > 0);
    // Add is offered only while some group is not yet in this application. With 5 groups in all
    // and 5 listed here, nothing is left to add.
    acAddGroup->setEnabled(application && lvGroup->rowCount() < lvAllGroup->rowCount());
    acRemoveGroup->setEnabled(application && lvGroup->selectedCount() >= 1);
}

void TfrmSorvixAdmin::popmAuthorizationPopup()
{
    acSetAddress->setEnabled(lvAllAuthorization->selectedCount() == 1);
    acClearAuthorizationSet->setEnabled(lvAllAuthorization->selectedCount() >= 1);
    acAuthorizatedResetAll->setEnabled(true);
}

void TfrmSorvixAdmin::lvAllAuthorizationChange()
{
    // Start all and Stop all stay on everywhere. Start and Stop are for the channel list only.
    acStartAll->setEnabled(true);
    acStopAll->setEnabled(true);
    if (selectedKind() != nkChannels) {
        acStart->setEnabled(false);
        acStop->setEnabled(false);
        return;
    }
    const std::vector<int> rows = lvAllAuthorization->selectedRows();
    // Two or more selected rows may mix running and stopped channels, so both commands stay on.
    // For one row only the command that fits its state is on.
    if (rows.size() >= 2) {
        acStart->setEnabled(true);
        acStop->setEnabled(true);
    } else if (rows.size() == 1) {
        const bool running = FSupervisor->isRunning(rows.front());
        acStart->setEnabled(!running);
        acStop->setEnabled(running);
    } else {
        acStart->setEnabled(false);
        acStop->setEnabled(false);
    }
}

// ---- dialogs and failures ----

bool TfrmSorvixAdmin::askUnreadableStore(const QString& reason)
{
    // The user is asked once per session; later calls return the first answer without a box.
    if (FStoreAsked) return FKeepWhatWasRead;
    FStoreAsked = true;
    const QString file = FRegistry->filePath();
    // Another program's lock says nothing against the file: it is read again later. Whatever
    // else was wrong with it, writing could only make it worse.
    FStoreLocked = FRegistry->lastFailureWasLock();
    // From here on, every write is refused with a text naming the file, one for a lock and one for
    // an unreadable file.
    FRegistry->refuseWrites(FStoreLocked ? adm::StoreLockedRefusal.arg(file) : adm::StoreUnreadableRefusal.arg(file));
    qWarning("SorvixAdmin: the configuration store %s could not be read: %s", qPrintable(file),
             qPrintable(QString(reason).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
    const QString& question = FStoreLocked ? adm::StoreLocked : adm::StoreUnreadable;
    // Yes keeps what was read; No makes the callers drop it.
    FKeepWhatWasRead = Prompt::instance().message(this, question.arg(file, reason), ProductTitle, Prompt::Kind::Warning,
                                                  Prompt::Buttons::YesNo) == Prompt::Yes;
    return FKeepWhatWasRead;
}

void TfrmSorvixAdmin::rereadLockedStore()
{
    // Every command that may write calls this first. Only a locked store is retried; an unreadable
    // one keeps refusing writes.
    if (!FStoreLocked) return;
    const QStringList addressNames = FConfig->addressNames();
    // Read it whole first; until that works the window keeps what it has and writes stay refused.
    ConsoleConfig whole(FRegistry.get());
    if (!whole.load(addressNames)) return;
    // Channel settings are read again only while no channel runs. If any channel runs, all
    // channels keep their settings in memory.
    bool channelsRun = false;
    for (int i = 0; i < FSupervisor->channelCount(); ++i) channelsRun = channelsRun || FSupervisor->isRunning(i);
    if (!channelsRun) {
        QString error;
        // A failed channel read returns before the lists are touched, so the next command tries
        // again.
        if (!FSupervisor->LoadChannelOptions(channelOptionLists(), &error)) return;
    }
    auto allRows = [](size_t n) {
        std::vector<int> rows(n);
        for (size_t i = 0; i < n; ++i) rows[i] = int(i);
        return rows;
    };
    // The tree and lists are emptied row by row and then filled again from the fresh load, since
    // rows may have come or gone.
    removeModelRows(ConsoleConfig::Table::Applications, allRows(FConfig->applications().size()));
    removeModelRows(ConsoleConfig::Table::Groups, allRows(FConfig->groups().size()));
    // The separate load into whole only proves the store readable. FConfig loads again itself, and
    // a failure at this point clears it down to the addresses.
    if (!FConfig->load(addressNames)) FConfig->clear(addressNames);
    for (size_t i = 0; i < FConfig->applications().size(); ++i)
        appendModelRow(ConsoleConfig::Table::Applications, int(i));
    for (size_t i = 0; i < FConfig->groups().size(); ++i) appendModelRow(ConsoleConfig::Table::Groups, int(i));
    // Once this is false, later commands skip the retry.
    FStoreLocked = false;
    FRegistry->refuseWrites(QString());
    // The sub lists are rebuilt from scratch, because the node rows they showed were replaced.
    rebuildSubLists();
    modelChanged();
}

void TfrmSorvixAdmin::reportFailure()
{
    // The model's own error text is shown after any failed change.
    Prompt::instance().message(this, FConfig->errorString(), ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
}

// ---- applications ----

void TfrmSorvixAdmin::acNewApplicationExecute()
{
    rereadLockedStore();
    if (!FDialogs.application) return;
    FDialogs.application->setValues(-1, {});
    // A cancelled dialog writes nothing. On success the model's rowAppended signal adds the tree
    // node and the list row.
    if (FDialogs.application->runModal() != QDialog::Accepted) return;
    const ConsoleConfig::Application a = FDialogs.application->values();
    if (!FConfig->newApplication(a.name, a.flowFile)) reportFailure();
}

void TfrmSorvixAdmin::acEditApplicationExecute()
{
    rereadLockedStore();
    const int row = lvAllApplication->firstSelected();
    if (row < 0 || !FDialogs.application) return;
    FDialogs.application->setValues(row, FConfig->applications()[size_t(row)]);
    if (FDialogs.application->runModal() != QDialog::Accepted) return;
    const ConsoleConfig::Application a = FDialogs.application->values();
    // The edited row keeps its place; the model's changed signal rewrites its texts.
    if (!FConfig->editApplication(row, a.name, a.flowFile)) reportFailure();
}

void TfrmSorvixAdmin::acDeleteApplicationExecute()
{
    rereadLockedStore();
    const std::vector<int> rows = lvAllApplication->selectedRows();
    // All selected rows go in one call, and removeModelRows then drops them from the list and the
    // tree.
    if (!rows.empty() && !FConfig->deleteApplications(rows)) reportFailure();
}

// ---- groups ----

void TfrmSorvixAdmin::acNewGroupExecute()
{
    rereadLockedStore();
    if (!FDialogs.group) return;
    FDialogs.group->setValues(-1, {});
    if (FDialogs.group->runModal() != QDialog::Accepted) return;
    const ConsoleConfig::Group g = FDialogs.group->values();
    // The group's application comes from the dialog, and the columns show it after the model's
    // changed signal.
    if (!FConfig->newGroup(g.name, g.application)) reportFailure();
}

void TfrmSorvixAdmin::acEditGroupExecute()
{
    rereadLockedStore();
    const int row = lvAllGroup->firstSelected();
    if (row < 0 || !FDialogs.group) return;
    FDialogs.group->setValues(row, FConfig->groups()[size_t(row)]);
    if (FDialogs.group->runModal() != QDialog::Accepted) return;
    const ConsoleConfig::Group g = FDialogs.group->values();
    if (!FConfig->editGroup(row, g.name, g.application)) reportFailure();
}

void TfrmSorvixAdmin::acDeleteGroupExecute()
{
    rereadLockedStore();
    const std::vector<int> rows = lvAllGroup->selectedRows();
    // As with applications, all selected groups are deleted in one call.
    if (!rows.empty() && !FConfig->deleteGroups(rows)) reportFailure();
}

// ---- addresses and groups of the selected application or group ----

void TfrmSorvixAdmin::acAddAddressExecute()
{
    rereadLockedStore();
    const int kind = selectedKind();
    if ((kind != nkApplication && kind != nkGroup) || !FDialogs.add) return;
    const ConsoleConfig::Binding binding =
        kind == nkApplication ? ConsoleConfig::Binding::Application : ConsoleConfig::Binding::Group;
    // The node's index under its folder is the model row of the application or group being filled.
    const int owner = selectedNodeRow();
    std::vector<std::pair<QString, int>> offered;
    for (size_t i = 0; i < FConfig->addresses().size(); ++i) {
        const ConsoleConfig::Address& a = FConfig->addresses()[i];
        // Every address not already bound to this owner with this kind is offered, including those
        // bound elsewhere. For example, an address bound to a group is offered when adding to an
        // application.
        if (a.binding != binding || a.target != owner) offered.emplace_back(a.name, int(i));
    }
    FDialogs.add->setEntries(adm::Address, offered);
    if (FDialogs.add->runModal() != QDialog::Accepted) return;
    const std::vector<int> chosen = FDialogs.add->chosenRows();
    if (!chosen.empty() && !FConfig->bindAddresses(chosen, binding, owner)) reportFailure();
}

void TfrmSorvixAdmin::acRemoveAddressExecute()
{
    rereadLockedStore();
    std::vector<int> addresses;
    // lvAddress lists only this node's addresses, so its row data gives the model rows.
    for (int r : lvAddress->selectedRows()) addresses.push_back(lvAddress->rowData(r));
    if (!addresses.empty() && !FConfig->unbindAddresses(addresses)) reportFailure();
}

void TfrmSorvixAdmin::acAddGroupExecute()
{
    rereadLockedStore();
    if (selectedKind() != nkApplication || !FDialogs.add) return;
    const int owner = selectedNodeRow();
    std::vector<std::pair<QString, int>> offered;
    for (size_t i = 0; i < FConfig->groups().size(); ++i)
        if (FConfig->groups()[i].application != owner) offered.emplace_back(FConfig->groups()[i].name, int(i));
    FDialogs.add->setEntries(adm::Group, offered);
    if (FDialogs.add->runModal() != QDialog::Accepted) return;
    const std::vector<int> chosen = FDialogs.add->chosenRows();
    if (!chosen.empty() && !FConfig->addGroupsToApplication(chosen, owner)) reportFailure();
}

void TfrmSorvixAdmin::acRemoveGroupExecute()
{
    rereadLockedStore();
    std::vector<int> groups;
    for (int r : lvGroup->selectedRows()) groups.push_back(lvGroup->rowData(r));
    // As with addresses, lvGroup's row data gives the model rows of the groups.
    if (!groups.empty() && !FConfig->removeGroupsFromApplication(groups)) reportFailure();
}

// ---- the address list ----

void TfrmSorvixAdmin::acSetApplicationExecute()
{
    rereadLockedStore();
    const std::vector<int> rows = lvAllAddress->selectedRows();
    if (rows.empty() || !FDialogs.address) return;
    // One address shows its own binding; several show the first one's, with neither kind checked.
    const ConsoleConfig::Address& first = FConfig->addresses()[size_t(rows.front())];
    const bool one = rows.size() == 1;
    // The caption is the address's own name for one row and the Addresses caption for several. For
    // several, checked is false, so both radio buttons start clear.
    FDialogs.address->setValues({one ? first.name : adm::Addresses, FConfig->applicationNames(), FConfig->groupNames(),
                                 first.binding, first.target, one});
    if (FDialogs.address->runModal() != QDialog::Accepted) return;
    const auto [binding, target] = FDialogs.address->chosenBinding();
    // None is never written; only a chosen application or group is bound.
    if (binding != ConsoleConfig::Binding::None && !FConfig->bindAddresses(rows, binding, target)) reportFailure();
}

void TfrmSorvixAdmin::acClearAddressSetExecute()
{
    rereadLockedStore();
    const std::vector<int> rows = lvAllAddress->selectedRows();
    if (!rows.empty() && !FConfig->unbindAddresses(rows)) reportFailure();
}

void TfrmSorvixAdmin::acClearAllAddressSetExecute()
{
    rereadLockedStore();
    if (!FConfig->unbindAllAddresses()) reportFailure();
}

// ---- view ----

void TfrmSorvixAdmin::acToolBarExecute()
{
    // The check mark is set from the result, so it matches even if the tool bar was hidden in some
    // other way.
    tbarTool->setVisible(!tbarTool->isVisible());
    acToolBar->setChecked(tbarTool->isVisible());
}

void TfrmSorvixAdmin::acStatusBarExecute()
{
    StatusLine->setVisible(!StatusLine->isVisible());
    acStatusBar->setChecked(StatusLine->isVisible());
}

void TfrmSorvixAdmin::acShowExplorBarExecute()
{
    // The splitter shows its handle exactly while the tree is shown.
    tvMain->setVisible(tvMain->isHidden());
    // isHidden is used, not isVisible, so the toggle works while the window itself is hidden.
    acShowExplorBar->setChecked(!tvMain->isHidden());
}

void TfrmSorvixAdmin::popmExplorBarPopup()
{
    acShowExplorBar->setChecked(!tvMain->isHidden());
    // An application node counts under Applications and a group node under Groups. With no node,
    // the checks stay as they were.
    switch (selectedKind()) {
    case nkChannels: acAuthorization->setChecked(true); break;
    case nkApplications:
    case nkApplication: acApplication->setChecked(true); break;
    case nkAddresses: acAddress->setChecked(true); break;
    case nkGroups:
    case nkGroup: acGroup->setChecked(true); break;
    default: break;
    }
}

void TfrmSorvixAdmin::setViewStyle(int style)
{
    // All shown lists change, both sub lists on an application node; with none shown, nothing
    // happens.
    for (ConsoleListView* l : shownLists()) l->setViewStyle(ConsoleListView::ViewStyle(style));
}

void TfrmSorvixAdmin::popmViewPopup()
{
    const std::vector<ConsoleListView*> lists = shownLists();
    if (lists.empty()) return;
    const ConsoleListView::ViewStyle style = lists.front()->viewStyle();
    for (ConsoleListView* l : lists)
        if (l->viewStyle() != style) return;  // the two lists disagree: leave the checks
    QAction* items[] = {acLargeIcon, acSmallIcon, acList, acDetail};
    // The style indexes the four actions in menu order, so ViewStyle's values must run from 0 in
    // the order icon, small icon, list, report.
    items[style]->setChecked(true);
}

// ---- help ----

void TfrmSorvixAdmin::acHelpContentExecute()
{
    ShowHtmlHelp(nullptr, txt::HelpRoot + QStringLiteral("SorvixAdmin.htm"), 0, 0);
}

void TfrmSorvixAdmin::acAboutExecute()
{
    if (FDialogs.about) FDialogs.about->runModal();
}

void TfrmSorvixAdmin::BringToFront()
{
    // A minimized window is restored first; raise and activate then bring it to the front.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmSorvixAdmin::closeEvent(QCloseEvent* event)
{
    // Every channel is stopped, waiting for its runner, before the close is accepted; the close is
    // never refused.
    acStopAllExecute();
    event->accept();
}
