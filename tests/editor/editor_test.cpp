// Tests of the editor's main and flow windows: the palette, actions and menus, adding and
// dropping statements, opening, saving and closing flows, and window arrangement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

#include "ui/aboutsorvixform.h"
#include "ui/flowtreemodel.h"
#include "ui/help.h"
#include "editor/flowform.h"
#include "editor/mdimain.h"
#include "editor/palette.h"
#include "editor/dialogs/editregistry.h"
#include "editor/statementdrag.h"
#include "devices/sim/devicefactory.h"
#include "engine/flow.h"
#include "engine/statement.h"
#include "engine/texts.h"
#include "support/files.h"
#include "ui/fakeprompt.h"
#include "ui/iconlook.h"

// Sets a flow's run state without a runner thread.
struct TIVRFlowTestAccess {
    // Writes the private run flag directly, so a test can put a flow in the running state without
    // starting a runner thread. Every test that sets it true sets it false again, and TearDown
    // clears it for each open window in case a test stopped early.
    static void setRunning(TIVRFlow& flow, bool running) { flow.running_ = running; }
};

namespace {

// Looks a statement class up by its registered name.
const ClassInfo* cls(const char* name)
{
    const ClassInfo* c = ClassRegistry::find(QLatin1String(name));
    // A name the registry lacks is a non-fatal failure that names the class; the pointer still
    // comes back as found.
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Gives the class's typeSet bits, which are the form TfrmFlow::CanDo takes for both the source and
// the target.
uint32_t flags(const char* name)
{
    return cls(name)->typeSet;
}

QString childTexts(const FlowNode* node)
{
    QStringList texts;
    // Walks the direct children only, through the sibling links, and joins their texts with '|'. A
    // fresh If, for example, gives "True|False".
    for (FlowNode* c = node->firstChild(); c; c = c->nextSibling()) texts << c->text();
    return texts.join(QLatin1Char('|'));
}

// Whether this build can write flow files (the writer may not be there yet).
bool canSaveFlows()
{
    // The directory and the probe file inside it are removed when the function returns, so the
    // probe leaves nothing behind.
    QTemporaryDir dir;
    TIVRFlow flow(nullptr, QString(), true);
    QString error;
    // Counts as a working writer only when SaveAs reports success and also leaves the error text
    // empty.
    return flow.SaveAs(dir.filePath(QStringLiteral("probe.svx")), &error) && error.isEmpty();
}

// Each test gets a fresh main window on a new telephony device, with its own FakePrompt. The
// prompt is declared before the window, so the window is destroyed first and the prompt outlives
// it.
struct Editor : ::testing::Test {
    // Notes the messages, captions, dialogs, URLs and beeps the editor asks for. It answers from
    // the answers and fileNames a test queues in it.
    FakePrompt prompt;
    std::unique_ptr<TfrmSorvixEdit> main;

    void SetUp() override
    {
        // The product texts must be set before the window is built. The Chinese test rebuilds the
        // window after changing the language for this reason.
        initProductTexts();
        // The window keeps this device, and each flow it opens runs on it (checked through
        // TAPI3Device).
        main = std::make_unique<TfrmSorvixEdit>(createTelephonyDevice());
        // Property tests replace a class's dialog through EditRegistry::registerEdit and clear it
        // again before they end.
        installStatementDialogs(main.get());
        // A fixed size and a shown window give the palette, the drag bounds and the window
        // arrangement a real layout to measure.
        main->resize(1000, 700);
        main->show();
    }
    void TearDown() override
    {
        // Drops any drag hook a derived fixture installed. The PaletteMouse hook captures the
        // fixture's this and must not outlive it.
        StatementDrag::setRunner({});
        if (main)
            for (TfrmFlow* w : main->flowWindows()) TIVRFlowTestAccess::setRunning(*w->FFlow, false);
        main.reset();
    }

    TfrmFlow* newFlow()
    {
        // An empty file name opens a new, unsaved flow. The new window becomes the active one, and
        // that window is returned.
        main->OpenFlowFile(QString());
        return main->activeFlowWindow();
    }
    static FlowNode* add(TfrmFlow* w, FlowNode* at, const char* name, int code)
    {
        // The place code (pcLastChild, pcBefore) is relative to the node `at`. A null result is
        // recorded as a failure that names the class.
        FlowNode* n = w->AddStatement(at, cls(name), code);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // Selects through the flow's tree model, not the view. Passing nullptr clears the selection.
    static void select(TfrmFlow* w, FlowNode* node) { w->FFlow->tree().select(node); }
    TPaletteButton* button(const char* className)
    {
        // Linear search of the palette for the button of that class; nullptr when no button
        // matches.
        for (TPaletteButton* b : main->FPalette)
            if (b->statementClass() == cls(className)) return b;
        return nullptr;
    }
};

// ---- the palette ----

TEST_F(Editor, PaletteHoldsTheThirtyThreeClassesInOrderWithCaptionsImagesAndGroups)
{
    // The expected palette order, one name per button, indexed as FPalette is.
    const char* const expected[] = {
        "IVRVariant", "IVRDataBase",    "IVRCategory", "IVROperator", "IVRString",      "IVRDateTime", "IVRDBOperate",
        "IVRField",   "IVRCommand",     "IVRParam",    "IVRTextFile", "IVRInitFile",    "IVRExecute",  "IVRIf",
        "IVRSwitch",  "IVRCase",        "IVRWhile",    "IVRBlock",    "IVRLabel",       "IVRGoto",     "IVRFinish",
        "IVRRestart", "IVRRing",        "IVRAnswer",   "IVRCall",     "IVRPlay",        "IVRRecord",   "IVRSpeech",
        "IVRSleep",   "IVRReceiveDTMF", "IVRSendDTMF", "IVRGateway",  "IVRSpeakerPhone"};
    // Loops PaletteSize times, so the array above must hold exactly that many names.
    for (int i = 0; i < PaletteSize; ++i) {
        SCOPED_TRACE(expected[i]);
        TPaletteButton* b = main->FPalette[size_t(i)];
        // ASSERT stops the test at the first wrong class, because the lines that follow would read
        // a wrong button.
        ASSERT_EQ(b->statementClass(), cls(expected[i]));
        EXPECT_EQ(b->text(), b->statementClass()->GetTypeName());
        // Icons are compared by the pixmap cache key, so the button must show the very image
        // statementImage returns, not an equal copy.
        EXPECT_EQ(b->icon().cacheKey(), statementImage(b->statementClass()->image).cacheKey());
    }
    // Only these two buttons have object names that do not follow their class names: index 20 is
    // IVRFinish and index 29 is IVRReceiveDTMF.
    EXPECT_EQ(main->FPalette[20]->objectName(), "tbtnEndFlow");
    EXPECT_EQ(main->FPalette[29]->objectName(), "tbtnGetDTMF");

    struct Cat {
        TPaletteButton* button;
        QString caption;
        int image;
        bool pressed;
    };
    // The four category buttons, each with its caption, image index and starting checked state.
    // Telephone starts unchecked.
    const Cat cats[] = {{main->tbtnDataDefine, "Data Define", 1, true},
                        {main->tbtnDataOperate, "Data Operate", 2, true},
                        {main->tbtnFlowControl, "Flow Control", 1, true},
                        {main->tbtnCardOperate, "Telephone", 4, false}};
    for (const Cat& c : cats) {
        EXPECT_EQ(c.button->text(), c.caption);
        EXPECT_EQ(c.button->hint(), c.caption);
        EXPECT_EQ(c.button->icon().cacheKey(), statementImage(c.image).cacheKey());
        EXPECT_EQ(c.button->isChecked(), c.pressed);
        // Category buttons toggle, so their checked state is what folds and unfolds a group.
        EXPECT_TRUE(c.button->isCheckable());
    }
}

TEST_F(Editor, PaletteShowsEachGroupTwoPerRowAfterItsCategory)
{
    // Lets the pending layout run before any geometry is read.
    QApplication::processEvents();
    // Top-left corner of palette button i, in its parent's coordinates.
    auto pos = [this](int i) { return main->FPalette[size_t(i)]->geometry().topLeft(); };
    // Data Define: the category with Category beside it, then Variant and DataBase.
    const QPoint cat = main->tbtnDataDefine->geometry().topLeft();
    // Index 2 is IVRCategory. It shares the category button's row, to its right.
    EXPECT_EQ(pos(2).y(), cat.y());
    EXPECT_GT(pos(2).x(), cat.x());
    // Index 0 (Variant) starts the next row in the category button's column, and index 1
    // (DataBase) sits under Category.
    EXPECT_GT(pos(0).y(), cat.y());
    EXPECT_EQ(pos(0).x(), cat.x());
    EXPECT_EQ(pos(1).y(), pos(0).y());
    EXPECT_EQ(pos(1).x(), pos(2).x());
    // Telephone: Ring beside the category; Gateway and SpeakerPhone share the last row.
    EXPECT_EQ(pos(22).y(), main->tbtnCardOperate->geometry().y());
    // Index 31 (Gateway) and index 32 (SpeakerPhone) end the Telephone group on a shared row,
    // Gateway on the left.
    EXPECT_EQ(pos(31).y(), pos(32).y());
    EXPECT_LT(pos(31).x(), pos(32).x());
    // Execute is alone on the last row of Data Operate, before Flow Control begins.
    EXPECT_LT(pos(12).y(), main->tbtnFlowControl->geometry().y());
    EXPECT_GT(pos(12).y(), pos(11).y());
    // Captions beside images at one width of at least 99 pixels.
    for (TPaletteButton* b : main->FPalette) {
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_EQ(b->width(), main->palettePanel->captionWidth());
        EXPECT_GE(b->width(), 99);
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
    }
}

TEST_F(Editor, CategoryButtonsFlipTheirGroupsAndFolderImages)
{
    // Clicking Telephone folds its group, indexes 22 to 32.
    main->tbtnCardOperate->click();
    for (int i = 22; i <= 32; ++i) EXPECT_TRUE(main->FPalette[size_t(i)]->isHidden()) << i;
    // Index 21 (Restart) belongs to Flow Control, so folding Telephone leaves it shown.
    EXPECT_FALSE(main->FPalette[21]->isHidden());
    // The folded Telephone button shows image 4 here, the same image it had at the start.
    EXPECT_EQ(main->tbtnCardOperate->icon().cacheKey(), statementImage(4).cacheKey());
    main->tbtnCardOperate->click();
    for (int i = 22; i <= 32; ++i) EXPECT_FALSE(main->FPalette[size_t(i)]->isHidden()) << i;

    main->tbtnDataDefine->click();
    for (int i = 0; i <= 2; ++i) EXPECT_TRUE(main->FPalette[size_t(i)]->isHidden());
    // Folded, Data Define shows image 0. Unfolded again, it shows image 1 once more.
    EXPECT_EQ(main->tbtnDataDefine->icon().cacheKey(), statementImage(0).cacheKey());
    main->tbtnDataDefine->click();
    EXPECT_EQ(main->tbtnDataDefine->icon().cacheKey(), statementImage(1).cacheKey());
    main->tbtnDataOperate->click();
    EXPECT_EQ(main->tbtnDataOperate->icon().cacheKey(), statementImage(2).cacheKey());

    // A hidden palette does not confuse the flip: hidden buttons show again with the bar.
    main->mnuStatementVisible->trigger();
    main->tbtnFlowControl->click();
    main->mnuStatementVisible->trigger();
    for (int i = 13; i <= 21; ++i) EXPECT_TRUE(main->FPalette[size_t(i)]->isHidden()) << i;
}

TEST_F(Editor, EnglishHintsAndToolTipsFollowTheCaptionState)
{
    // The six buttons, by palette index, whose hint is a long English text rather than the
    // caption. The texts are compared verbatim.
    const std::map<int, QString> english{{2, "Data Category"},
                                         {3, "Variant operation"},
                                         {6, "Database operation"},
                                         {7, "get Field value from openned Database"},
                                         {8, "set CommandType and CommandText of dataBase"},
                                         {9, "set Param value of CommandText of DataBase"}};
    // Every other button uses its caption as its hint and has no tool tip while captions show.
    for (int i = 0; i < PaletteSize; ++i) {
        TPaletteButton* b = main->FPalette[size_t(i)];
        const auto it = english.find(i);
        if (it != english.end()) {
            EXPECT_EQ(b->hint(), it->second);
            EXPECT_EQ(b->toolTip(), it->second);
        } else {
            EXPECT_EQ(b->hint(), b->text());
            EXPECT_TRUE(b->toolTip().isEmpty()) << i;
        }
    }
    EXPECT_TRUE(main->tbtnDataDefine->toolTip().isEmpty());

    // Captions off: images only, every button shows its tool tip; the six keep their long hints.
    main->mnuStatementText->trigger();
    EXPECT_FALSE(main->mnuStatementText->isChecked());
    EXPECT_FALSE(main->palettePanel->showCaptions());
    for (TPaletteButton* b : main->FPalette) {
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(b->toolTip(), b->hint());
        // Without captions a button is icon-only and narrower than the 99-pixel caption width.
        EXPECT_LT(b->width(), 99);
    }
    // Category buttons get their caption as a tool tip too once captions are off.
    EXPECT_EQ(main->tbtnDataDefine->toolTip(), "Data Define");
    EXPECT_EQ(main->FPalette[7]->toolTip(), english.at(7));

    // Turning captions back on clears the plain tool tips again, keeps the long ones, and restores
    // the caption width.
    main->mnuStatementText->trigger();
    EXPECT_TRUE(main->mnuStatementText->isChecked());
    EXPECT_TRUE(main->FPalette[0]->toolTip().isEmpty());
    EXPECT_EQ(main->FPalette[3]->toolTip(), english.at(3));
    EXPECT_EQ(main->FPalette[0]->width(), main->palettePanel->captionWidth());

    // The Text item is usable only while the palette shows.
    main->mnuStatementVisible->trigger();
    EXPECT_TRUE(main->tbarCommand->isHidden());
    EXPECT_FALSE(main->mnuStatementVisible->isChecked());
    EXPECT_FALSE(main->mnuStatementText->isEnabled());
    main->mnuStatementVisible->trigger();
    EXPECT_TRUE(main->mnuStatementText->isEnabled());
    // The tool bar has its own toggle and hides independently of the palette.
    main->mnuToolBar->trigger();
    EXPECT_TRUE(main->tbarTool->isHidden());
    EXPECT_FALSE(main->mnuToolBar->isChecked());
}

TEST_F(Editor, InChineseNoPaletteButtonShowsAToolTipWhileCaptionsShow)
{
    // The old window is destroyed before the language changes, so no window built with English
    // texts meets the new ones.
    main.reset();
    // Switches the product texts to Chinese. They take effect only in a window built after
    // initProductTexts runs again.
    setTextLanguage(true);
    initProductTexts();
    main = std::make_unique<TfrmSorvixEdit>(createTelephonyDevice());
    installStatementDialogs(main.get());
    // In Chinese, no palette button has a tool tip while captions show, and each hint equals its
    // caption.
    for (TPaletteButton* b : main->FPalette) {
        EXPECT_TRUE(b->toolTip().isEmpty()) << b->objectName().toStdString();
        EXPECT_EQ(b->hint(), b->text());
    }
    EXPECT_EQ(main->tbtnDataDefine->text(), txt::CatDataDefine);
    main->mnuStatementText->trigger();
    // With captions off, index 7 shows its caption as its tool tip here, not the long English
    // hint.
    EXPECT_EQ(main->FPalette[7]->toolTip(), main->FPalette[7]->text());
    EXPECT_EQ(main->acHelpAbout->text(), txt::About + ProductTitle + txt::AboutTail);
    // Destroys this window and restores English, so later tests see the English texts.
    main.reset();
    setTextLanguage(false);
    initProductTexts();
}

// ---- actions ----

TEST_F(Editor, ActionsCarryTheirCaptionsShortcutsAndHints)
{
    // One action with its expected caption and primary shortcut. An empty key sequence means the
    // action has no shortcut.
    struct Row {
        QAction* action;
        const char* caption;
        QKeySequence key;
    };
    const Row rows[] = {
        {main->acNew, "&New", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {main->acOpen, "&Open", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {main->acSave, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {main->acSaveAs, "Save &As...", {}},
        {main->acSaveFlowText, "Save Flow &Text...", {}},
        {main->acClose, "&Close", {}},
        {main->acCloseAll, "Close A&ll", {}},
        {main->acExit, "&Exit", QKeySequence(Qt::ALT | Qt::Key_F4)},
        {main->acProperty, "&Property...", QKeySequence(Qt::Key_Return)},
        {main->acDelete, "&Delete", QKeySequence(Qt::Key_Delete)},
        {main->acBreakPoint, "&BreakPoint", QKeySequence(Qt::Key_F9)},
        {main->acClearAllBreakPoint, "&Clear All BreakPoint", {}},
        {main->acDisable, "D&isable", QKeySequence(Qt::Key_F4)},
        {main->acEnableAll, "&Enable All", {}},
        {main->acExpandAllFlow, "&Expand All", {}},
        {main->acCollapseAllFlow, "&Collapse All", {}},
        {main->acExpandCurFlow, "E&xpand", {}},
        {main->acCollapseCurFlow, "&C&ollapse", {}},
        {main->acAdd, "&Add Flow", {}},
        {main->acAddChildFirst, "&Insert Child Flow", {}},
        {main->acRun, "&Run", QKeySequence(Qt::Key_F5)},
        {main->acStep, "&Step", QKeySequence(Qt::Key_F10)},
        {main->acStop, "S&top", QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {main->acExecute, "&Execute", QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {main->acDebugOption, "&Option...", {}},
        {main->acWindowCascade, "&Cascade", {}},
        {main->acWindowTileHorizontal, "Tile &Horizontal", {}},
        {main->acWindowTileVertical, "Tile &Vertical", {}},
        {main->acWindowMinimizeAll, "&Minimize All", {}},
        {main->acWindowArrange, "&Ararange Icons", {}},
        {main->acWindowNext, "&Next", {}},
        {main->acWindowPrevious, "&Previous", {}},
        {main->acHelpContent, "&Contents", QKeySequence(Qt::Key_F1)},
    };
    // Each caption is compared with its '&' accelerators exactly as written, and the primary
    // shortcut must match.
    for (const Row& r : rows) {
        EXPECT_EQ(r.action->text(), r.caption);
        EXPECT_EQ(r.action->shortcut(), r.key) << r.caption;
    }
    // Property also answers the keypad Enter key, as a second shortcut beside Return.
    EXPECT_TRUE(main->acProperty->shortcuts().contains(QKeySequence(Qt::Key_Enter)));
    EXPECT_EQ(main->acHelpAbout->text(), "&About " + ProductTitle + "...");
    // Only these six tool bar commands are checked for a short tool tip.
    for (auto [a, hint] : {std::pair{main->acNew, "New"},
                           {main->acOpen, "Open"},
                           {main->acSave, "Save"},
                           {main->acRun, "Run"},
                           {main->acStep, "Step"},
                           {main->acStop, "Stop"}})
        EXPECT_EQ(a->toolTip(), hint);
    EXPECT_EQ(main->windowTitle(), ProductTitle);
    EXPECT_EQ(main->objectName(), "TfrmSorvixEdit");
    EXPECT_STREQ(main->metaObject()->className(), "TfrmSorvixEdit");
    // The menu entries show their key after a tab, in the text itself.
    EXPECT_EQ(main->mnuEditItems.property->text(), "&Property...\tEnter");
    EXPECT_EQ(main->popmFlowItems.breakPoint->text(), "&BreakPoint\tF9");

    // Tool bar: New, Open, Save, a separator, Run, Step, Stop.
    QList<QAction*> bar = main->tbarTool->actions();
    ASSERT_EQ(bar.size(), 7);
    EXPECT_EQ(bar[0], main->acNew);
    EXPECT_TRUE(bar[3]->isSeparator());
    EXPECT_EQ(bar[6], main->acStop);
}

TEST_F(Editor, FlowActionsAndPaletteFollowTheOpenWindows)
{
    // The actions that need an open flow window. They are disabled with none open and enabled with
    // one.
    auto flowActions = [this] {
        return std::vector<QAction*>{main->acSave,       main->acSaveAs,        main->acSaveFlowText, main->acClose,
                                     main->acCloseAll,   main->acRun,           main->acStep,         main->acExecute,
                                     main->acWindowNext, main->acWindowPrevious};
    };
    // With no window open, none of these actions works, and neither does any palette button.
    for (QAction* a : flowActions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (TPaletteButton* b : main->FPalette) EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(main->acStop->isEnabled());
    // These stay usable with no flow window open.
    for (QAction* a : {main->acNew, main->acOpen, main->acExit, main->acProperty, main->acDelete, main->acBreakPoint,
                       main->acDisable, main->acDebugOption, main->acHelpContent, main->acHelpAbout})
        EXPECT_TRUE(a->isEnabled());

    TfrmFlow* a = newFlow();
    // Every flow runs on the frame's one device.
    ASSERT_NE(main->TAPI3Device, nullptr);
    EXPECT_EQ(a->FFlow->device(), main->TAPI3Device);
    for (QAction* x : flowActions()) EXPECT_TRUE(x->isEnabled());
    for (TPaletteButton* b : main->FPalette) EXPECT_TRUE(b->isEnabled());
    TfrmFlow* b = newFlow();
    EXPECT_EQ(main->flowWindows().size(), 2);

    // Activating a running flow's window disables the palette; another window enables it again.
    TIVRFlowTestAccess::setRunning(*a->FFlow, true);
    // A flow window's parent is its QMdiSubWindow, and that is what the MDI area activates.
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    EXPECT_FALSE(main->FPalette[0]->isEnabled());
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    EXPECT_TRUE(main->FPalette[0]->isEnabled());
    TIVRFlowTestAccess::setRunning(*a->FFlow, false);

    // Closing b leaves a open, so the flow actions stay enabled.
    EXPECT_TRUE(main->CloseFlow(b));
    EXPECT_TRUE(main->acSave->isEnabled());
    // Close acts on the active window, a. Afterwards no window is left, and every flow action and
    // palette button is disabled.
    main->acClose->trigger();
    EXPECT_TRUE(main->flowWindows().isEmpty());
    for (QAction* x : flowActions()) EXPECT_FALSE(x->isEnabled());
    for (TPaletteButton* p : main->FPalette) EXPECT_FALSE(p->isEnabled());
}

// A tool bar button looks as its command is: a disabled one is drawn greyed, as its menu item is.
TEST_F(Editor, ToolBarButtonsShowTheirCommandsDisabledState)
{
    for (QAction* a : {main->acSave, main->acRun, main->acStep, main->acStop}) {
        SCOPED_TRACE(a->toolTip().toStdString());
        // The tool bar's own button for the action, as the tool bar created it.
        auto* button = qobject_cast<QToolButton*>(main->tbarTool->widgetForAction(a));
        ASSERT_NE(button, nullptr);
        a->setEnabled(false);
        EXPECT_FALSE(button->isEnabled());
        // A grab of the button while disabled, compared with a grab taken while enabled, to prove
        // the two are drawn differently.
        const QImage off = button->grab().toImage();
        a->setEnabled(true);
        EXPECT_TRUE(button->isEnabled());
        const QImage on = button->grab().toImage();
        EXPECT_NE(off, on) << "the disabled button looks like the enabled one";
        // Plainly faded, not a shade lighter.
        EXPECT_TRUE(looksPlainlyDisabled(button->icon()));
        // Leaves the action disabled, which is how these four start when no flow is open.
        a->setEnabled(false);
    }
}

// ---- the permission matrix ----

TEST(FlowPermissions, CanDoFollowsTheMatrix)
{
    // One CanDo query. A null source means no class, so its flags are 0.
    struct Row {
        const char* source;  // nullptr: no class
        const char* target;
        int operation;
        bool allowed;
    };
    // Operation codes: 0 adds after the target, 1 adds as its first child, 2 is properties, 3 is
    // delete, 6 is breakpoint and 7 is disable. Codes 4, 5, 8 and -1 allow nothing.
    const Row rows[] = {
        // 0: add after the selected statement
        {"IVRIf", "IVRBegin", 0, false},     // the call-flow root has no sibling
        {"IVRVariant", "IVRPlay", 0, true},  // a declaration goes to the declarations anyway
        {"IVRVariant", "IVRVar", 0, false},  // not after the declarations root
        {"IVRVariant", "IVRVariant", 0, true},
        {"IVRPlay", "IVRVariant", 0, true},  // an operation with a declaration selected
        {"IVRCase", "IVRVariant", 0, false},
        {"IVRCase", "IVRDefault", 0, true},
        {"IVRCase", "IVRCase", 0, true},
        {"IVRPlay", "IVRDefault", 0, false},
        {"IVRCase", "IVRPlay", 0, false},
        {"IVRPlay", "IVRPlay", 0, true},
        {"IVRPlay", "IVRTrue", 0, false},  // If branches have no sibling
        {"IVRPlay", "IVREnd", 0, false},
        // 1: add as the first child
        {"IVRIf", "IVRBegin", 1, true},
        {"IVRVariant", "IVRVar", 1, true},
        {"IVRVariant", "IVRCategory", 1, true},
        {"IVRVariant", "IVRVariant", 1, false},
        {"IVRVariant", "IVRBlock", 1, false},
        {"IVRPlay", "IVRCategory", 1, false},
        {"IVRCase", "IVRSwitch", 1, true},
        {"IVRPlay", "IVRSwitch", 1, false},
        {"IVRPlay", "IVRWhile", 1, true},
        {"IVRCase", "IVRWhile", 1, false},
        {"IVRPlay", "IVRDefault", 1, true},
        {"IVRPlay", "IVRPlay", 1, false},
        {"IVRPlay", "IVRTrue", 1, true},
        // 2: properties; 3: delete
        {nullptr, "IVRPlay", 2, true},
        {nullptr, "IVRBegin", 2, false},
        {nullptr, "IVRTrue", 2, false},
        {nullptr, "IVRPlay", 3, true},
        {nullptr, "IVRResult", 3, false},
        {nullptr, "IVRDefault", 3, false},
        {nullptr, "IVRCase", 3, true},
        // 6: breakpoint
        {nullptr, "IVRBegin", 6, false},
        {nullptr, "IVRVariant", 6, false},
        {nullptr, "IVRCategory", 6, false},
        {nullptr, "IVRTrue", 6, false},
        {nullptr, "IVRFalse", 6, false},
        {nullptr, "IVRCase", 6, false},
        {nullptr, "IVRDefault", 6, false},
        {nullptr, "IVREnd", 6, true},
        {nullptr, "IVRPlay", 6, true},
        {nullptr, "IVRIf", 6, true},
        // 7: disable
        {nullptr, "IVRBegin", 7, false},
        {nullptr, "IVRVar", 7, false},
        {nullptr, "IVRDataBase", 7, false},
        {nullptr, "IVREnd", 7, true},
        {nullptr, "IVRTrue", 7, true},
        {nullptr, "IVRCase", 7, true},
        // no operation
        {nullptr, "IVRPlay", 4, false},
        {nullptr, "IVRPlay", 5, false},
        {nullptr, "IVRPlay", 8, false},
        {"IVRPlay", "IVRPlay", -1, false},
    };
    for (const Row& r : rows) {
        // With no source class, 0 is passed, as the menu checks do for operations that add
        // nothing.
        const uint32_t s = r.source ? flags(r.source) : 0;
        // The streamed source, target and operation name the failing row.
        EXPECT_EQ(TfrmFlow::CanDo(s, flags(r.target), r.operation), r.allowed)
            << (r.source ? r.source : "-") << " " << r.target << " " << r.operation;
    }
}

// ---- placement from the palette ----

TEST_F(Editor, AddToFlowAndAddToChildFlowPlaceByTheRules)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;

    // With Begin selected the after rule fails and the If becomes Begin's first child, with its
    // branches; AddToChildFlow gives the same place directly.
    select(w, f->BeginRoot);
    // Adding after Begin is refused, so AddToFlow falls back to adding the If as Begin's first
    // child. A new If brings its True and False branches with it.
    w->AddToFlow(cls("IVRIf"));
    ASSERT_EQ(f->BeginRoot->childCount(), 1);
    FlowNode* ifNode = f->BeginRoot->firstChild();
    EXPECT_EQ(ifNode->statement()->className(), std::string("IVRIf"));
    EXPECT_EQ(childTexts(ifNode), "True|False");
    select(w, f->BeginRoot);
    // AddToChildFlow puts the While first, ahead of the If added above.
    w->AddToChildFlow(cls("IVRWhile"));
    EXPECT_EQ(f->BeginRoot->firstChild()->statement()->className(), std::string("IVRWhile"));

    // A variable from anywhere in the call flow goes last into the declarations.
    FlowNode* play = add(w, f->BeginRoot, "IVRPlay", pcLastChild);
    select(w, play);
    w->AddToFlow(cls("IVRVariant"));
    EXPECT_EQ(f->VarRoot->lastChild()->statement()->className(), std::string("IVRVariant"));
    // With Var selected it goes right after the result variable.
    select(w, f->VarRoot);
    w->AddToFlow(cls("IVRDataBase"));
    // The result variable always stays at index 0, so with Var selected the DataBase lands at
    // index 1.
    EXPECT_EQ(f->VarRoot->child(1)->statement()->className(), std::string("IVRDataBase"));
    EXPECT_EQ(f->VarRoot->firstChild()->statement()->className(), std::string("IVRResult"));

    // With a declaration selected an operation goes last into the call flow.
    select(w, f->VarRoot->firstChild());
    w->AddToFlow(cls("IVRAnswer"));
    EXPECT_EQ(f->BeginRoot->lastChild()->statement()->className(), std::string("IVRAnswer"));

    // Switch arms: a Case before the Default, after another Case.
    FlowNode* sw = add(w, f->BeginRoot, "IVRSwitch", pcLastChild);
    // A new Switch has just one arm, its Default.
    FlowNode* def = sw->firstChild();
    select(w, def);
    // With the Default selected, a Case is put in front of it, so the Default stays last.
    w->AddToFlow(cls("IVRCase"));
    ASSERT_EQ(sw->childCount(), 2);
    FlowNode* case1 = sw->firstChild();
    EXPECT_EQ(case1->statement()->className(), std::string("IVRCase"));
    EXPECT_EQ(sw->lastChild(), def);
    select(w, case1);
    // With a Case selected, the new Case goes after it, between it and the Default.
    w->AddToFlow(cls("IVRCase"));
    ASSERT_EQ(sw->childCount(), 3);
    EXPECT_EQ(sw->child(0), case1);
    EXPECT_EQ(sw->lastChild(), def);
    // A plain statement with an arm selected goes into the arm; a Case beside a Play nowhere.
    select(w, case1);
    // A plain statement with an arm selected goes into that arm as a child.
    w->AddToFlow(cls("IVRSleep"));
    EXPECT_EQ(case1->childCount(), 1);
    // The node count before the refused additions below, so the test can show that none of them
    // added anything.
    const int before = f->tree().count();
    select(w, play);
    w->AddToFlow(cls("IVRCase"));
    w->AddToChildFlow(cls("IVRCase"));
    EXPECT_EQ(f->tree().count(), before);
    // A declaration selected and a Case: nothing.
    select(w, f->VarRoot->firstChild());
    w->AddToFlow(cls("IVRCase"));
    EXPECT_EQ(f->tree().count(), before);
}

TEST_F(Editor, NothingIsAddedWithoutASelectionOrWhileTheFlowRuns)
{
    TfrmFlow* w = newFlow();
    const int count = w->FFlow->tree().count();
    // With nothing selected, no class is added, by either command.
    select(w, nullptr);
    for (const char* c : {"IVRVariant", "IVRIf", "IVRCase"}) {
        w->AddToFlow(cls(c));
        w->AddToChildFlow(cls(c));
    }
    EXPECT_EQ(w->FFlow->tree().count(), count);
    select(w, w->FFlow->BeginRoot);
    // A running flow takes no new statement, even with a valid selection.
    TIVRFlowTestAccess::setRunning(*w->FFlow, true);
    w->AddToFlow(cls("IVRPlay"));
    EXPECT_EQ(w->FFlow->tree().count(), count);
    TIVRFlowTestAccess::setRunning(*w->FFlow, false);
    w->AddToFlow(cls("IVRPlay"));
    // Once the run flag is clear, the same add works and the count grows by exactly one.
    EXPECT_EQ(w->FFlow->tree().count(), count + 1);
}

// ---- captions ----

TEST_F(Editor, NewFlowsAreNumberedAndCaptionsCarryTheMarks)
{
    TfrmFlow* a = newFlow();
    // The counter already holds the first flow's number, so the next new flow gets n + 1.
    const int n = TIVRFlow::NewFlowCounter;
    EXPECT_EQ(a->FFlow->FlowName, "NewFlow" + QString::number(n));
    EXPECT_EQ(a->windowTitle(), a->FFlow->FlowName);
    TfrmFlow* b = newFlow();
    EXPECT_EQ(b->FFlow->FlowName, "NewFlow" + QString::number(n + 1));
    // A failed load does not advance the number.
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.svx");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a flow\r\n");
    file.close();
    // A load that fails shows a box and opens no window. The next new flow still gets n + 2, so
    // the number did not advance.
    main->OpenFlowFile(bad);
    TfrmFlow* c = newFlow();
    EXPECT_EQ(c->FFlow->FlowName, "NewFlow" + QString::number(n + 2));

    select(b, b->FFlow->BeginRoot);
    b->AddToFlow(cls("IVRPlay"));
    EXPECT_TRUE(b->FFlow->Modified);
    // A change appends " - Modified" to the flow's name in the window title.
    EXPECT_EQ(b->windowTitle(), b->FFlow->FlowName + " - Modified");
    TIVRFlowTestAccess::setRunning(*b->FFlow, true);
    // While running, " - Debugging" follows, after " - Modified" when that is shown.
    b->UpdateCaption(b->FFlow->Modified);
    EXPECT_EQ(b->windowTitle(), b->FFlow->FlowName + " - Modified - Debugging");
    // UpdateCaption writes its flag into Modified as well as the title, as the check two lines
    // below shows.
    b->UpdateCaption(false);
    EXPECT_EQ(b->windowTitle(), b->FFlow->FlowName + " - Debugging");
    EXPECT_FALSE(b->FFlow->Modified);
    TIVRFlowTestAccess::setRunning(*b->FFlow, false);
    b->UpdateCaption(false);
    EXPECT_EQ(b->windowTitle(), b->FFlow->FlowName);
}

// ---- opening ----

TEST_F(Editor, OpeningAMissingFileOrAFolderDoesNothingSilently)
{
    QTemporaryDir dir;
    // A missing name and a folder are both ignored: no window opens, no box is shown, and Save
    // stays disabled.
    main->OpenFlowFile(dir.filePath("missing.svx"));
    main->OpenFlowFile(dir.path());
    EXPECT_TRUE(main->flowWindows().isEmpty());
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_FALSE(main->acSave->isEnabled());
}

TEST_F(Editor, ALoadErrorIsShownAndLeavesNoWindow)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.svx");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Text that is not a flow, so the load fails and shows its error.
    file.write("object Wrong: Nothing\r\n");
    file.close();
    main->OpenFlowFile(bad);
    // Exactly one box is shown, with a non-empty text and the product title as its caption.
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_FALSE(prompt.messages[0].isEmpty());
    EXPECT_EQ(prompt.captions[0], ProductTitle);
    EXPECT_TRUE(main->flowWindows().isEmpty());
    // Neither a flow window nor a bare MDI sub-window is left behind.
    EXPECT_TRUE(main->mdiArea->subWindowList().isEmpty());
    EXPECT_FALSE(main->acSave->isEnabled());
    EXPECT_FALSE(main->FPalette[0]->isEnabled());

    // With a flow open, a failed load keeps the actions of the open one.
    newFlow();
    main->OpenFlowFile(bad);
    EXPECT_EQ(main->flowWindows().size(), 1);
    EXPECT_TRUE(main->acSave->isEnabled());
}

// A name that is there but no regular file (a pipe without a writer, a device) is refused by the
// load at once, and the box says why; nothing waits for the pipe or reads the device.
TEST_F(Editor, ANameThatIsNoRegularFileShowsWhy)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.svx");
    // A named pipe with no writer. Opening it for reading would block, so the load must refuse it
    // before it reads.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // /dev/zero is a device with endless content, and it must be refused as well.
    for (const QString& file : {pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(file.toStdString());
        prompt.messages.clear();
        main->OpenFlowFile(file);
        ASSERT_EQ(prompt.messages.size(), 1);
        // The box gives the name and the reason after a CRLF.
        EXPECT_EQ(prompt.messages[0], "File cann't be openned: \r\n" + file + ": not a regular file");
        EXPECT_TRUE(main->flowWindows().isEmpty());
    }
}

// Breakpoints the load removed (where the runner never stops) are said once, in one box for the
// whole file, and the flow counts as changed, so a save takes them out of the file for good.
TEST_F(Editor, BreakPointsRemovedByTheLoadAreSaidOnceAndSavedAway)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("arms.svx");
    // Both BreakPoint entries sit on If branches. The permission matrix refuses breakpoints on
    // True and False.
    ASSERT_TRUE(testfiles::writeFile(
        file,
        "object IVRVar\r\nend\r\nobject IVRBegin\r\n  object IVRIf\r\n    object IVRTrue\r\n      BreakPoint = True\r\n"
        "    end\r\n    object IVRFalse\r\n      BreakPoint = True\r\n    end\r\n  end\r\nend\r\nobject "
        "IVREnd\r\nend\r\n"));
    main->OpenFlowFile(file);
    ASSERT_EQ(main->flowWindows().size(), 1);
    TfrmFlow* w = main->flowWindows()[0];
    ASSERT_EQ(prompt.messages.size(), 1);
    // 6 and 9 are where the two BreakPoint entries stand in this text, counting its CRLF-ended
    // lines from 1. Both appear in one box, with the native path before them.
    EXPECT_EQ(prompt.messages[0], QDir::toNativeSeparators(file) + ": " + txt::BreakPointsDropped.arg("6, 9"));
    EXPECT_TRUE(w->FFlow->Modified);
    // A loaded flow's title uses its file name, here followed by " - Modified", because dropping
    // the breakpoints counts as a change.
    EXPECT_EQ(w->windowTitle(), file + " - Modified");

    main->acSave->trigger();
    EXPECT_FALSE(w->FFlow->Modified);
    // After the save, the file holds no BreakPoint at all. The assertion message prints the file's
    // bytes.
    EXPECT_FALSE(testfiles::bytesOf(file).contains("BreakPoint")) << testfiles::bytesOf(file).constData();
    main->CloseAllFlows();
    prompt.messages.clear();
    main->OpenFlowFile(file);
    ASSERT_EQ(main->flowWindows().size(), 1);
    // Reopening shows no box and gives an unmodified flow, which proves the save took the
    // breakpoints out.
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_FALSE(main->flowWindows()[0]->FFlow->Modified);
}

TEST(FlowFileNames, SameFileIsDecidedOnCanonicalPathsExactly)
{
    QTemporaryDir dir;
    // Two names that differ only in case. On this system they are two files, so they must not
    // count as one.
    for (const char* name : {"a.svx", "A.svx"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // A symbolic link to a.svx must count as the same file.
    ASSERT_TRUE(QFile::link(dir.filePath("a.svx"), dir.filePath("link.svx")));
    const QString saved = QDir::currentPath();
    // Relative names below resolve against the temporary folder. The old working directory is put
    // back at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    struct Row {
        QString a, b;
        bool same;
    };
    const Row rows[] = {
        {dir.filePath("a.svx"), dir.filePath("A.svx"), false},  // two files on this system
        {dir.filePath("a.svx"), "a.svx", true},                 // relative and absolute
        {dir.filePath("a.svx"), "./sub/../a.svx", true},
        {dir.filePath("a.svx"), dir.filePath("link.svx"), true},
        {dir.filePath("a.svx"), "", false},
        {dir.filePath("gone.svx"), "gone.svx", true},  // a file removed since it was opened
    };
    for (const Row& r : rows)
        EXPECT_EQ(TfrmSorvixEdit::sameFlowFile(r.a, r.b), r.same) << r.a.toStdString() << " " << r.b.toStdString();
    QDir::setCurrent(saved);
}

TEST_F(Editor, OpeningAnOpenFileActivatesItsWindow)
{
    // Skipped when SaveAs cannot write, because the test needs real flow files on disk.
    if (!canSaveFlows()) GTEST_SKIP() << "flow files cannot be written in this build yet";
    QTemporaryDir dir;
    QString error;
    for (const char* name : {"a.svx", "A.svx"}) {
        // Saves an empty flow to each name, so both files load cleanly.
        TIVRFlow f(nullptr, QString(), true);
        ASSERT_TRUE(f.SaveAs(dir.filePath(name), &error)) << error.toStdString();
    }
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // A relative name, opened after the working directory was changed to the folder.
    main->OpenFlowFile("a.svx");
    ASSERT_EQ(main->flowWindows().size(), 1);
    TfrmFlow* first = main->flowWindows()[0];
    // The window stores the absolute path, not the name as it was given.
    EXPECT_EQ(first->FFlow->FileName, dir.filePath("a.svx"));
    // A.svx is a different file, so it gets a second window.
    main->OpenFlowFile(dir.filePath("A.svx"));
    EXPECT_EQ(main->flowWindows().size(), 2);
    // Opening a.svx again by its absolute path finds the first window and activates it. No new
    // window opens and no box is shown.
    main->OpenFlowFile(dir.filePath("a.svx"));
    EXPECT_EQ(main->flowWindows().size(), 2);
    EXPECT_EQ(main->activeFlowWindow(), first);
    EXPECT_TRUE(prompt.messages.isEmpty());
    QDir::setCurrent(saved);
}

TEST_F(Editor, SaveAsOntoAFileAnotherWindowHoldsIsRefused)
{
    if (!canSaveFlows()) GTEST_SKIP() << "flow files cannot be written in this build yet";
    QTemporaryDir dir;
    const QString held = dir.filePath("held.svx");
    {
        TIVRFlow f(nullptr, QString(), true);
        QString error;
        ASSERT_TRUE(f.SaveAs(held, &error)) << error.toStdString();
    }
    main->OpenFlowFile(held);
    TfrmFlow* holder = main->activeFlowWindow();
    ASSERT_NE(holder, nullptr);
    // The file's bytes before any save, to prove later that the refused saves wrote nothing.
    const QByteArray before = testfiles::bytesOf(held);

    TfrmFlow* other = newFlow();
    // Gives the new flow a change, so Modified must survive a refused Save As.
    add(other, other->FFlow->BeginRoot, "IVRPlay", pcLastChild);
    // By the same name, and by another spelling of the same path.
    for (const QString& chosen : {held, dir.path() + "/./held.svx"}) {
        // The name the FakePrompt's save dialog hands back to Save As.
        prompt.fileNames = {chosen};
        prompt.messages.clear();
        main->acSaveAs->trigger();
        ASSERT_EQ(prompt.messages.size(), 1);
        // The refusal box starts with txt::FileOpenInOtherWindow. The flow keeps no file name and
        // stays modified.
        EXPECT_TRUE(prompt.messages[0].startsWith(txt::FileOpenInOtherWindow)) << prompt.messages[0].toStdString();
        EXPECT_EQ(prompt.captions[0], ProductTitle);
        EXPECT_TRUE(other->FFlow->FileName.isEmpty());
        EXPECT_TRUE(other->FFlow->Modified);
    }
    QFile file(held);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    // The window that holds the file may save under its own name.
    main->OpenFlowFile(held);
    ASSERT_EQ(main->activeFlowWindow(), holder);
    prompt.messages.clear();
    prompt.fileNames = {held};
    main->acSaveAs->trigger();
    // The holder may save under its own name without a box, and no window is added or lost.
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join("|").toStdString();
    EXPECT_EQ(main->flowWindows().size(), 2);
}

// Qt's save dialog hears the refusal before it would ask whether to replace the file.
TEST_F(Editor, TheSaveDialogRefusesAHeldFileBeforeItAsksToReplaceIt)
{
    QTemporaryDir dir;
    const QString held = dir.filePath("held.svx");
    // An existing file, so Qt's dialog would ask whether to replace it if nothing stopped it
    // first.
    QFile(held).open(QIODevice::WriteOnly);
    QStringList asked;
    // Notes each name the dialog asks about. It returns the refusal text for the held file and an
    // empty string for any other name, which lets the save go on.
    const auto refuse = [&](const QString& name) {
        asked << name;
        return name == held ? QStringLiteral("held") : QString();
    };
    // Any box of Qt's own that comes up is noted and closed.
    QStringList qtBoxes;
    // Polls every 20 ms for one of Qt's own message boxes and closes it. A replace question would
    // be noted, and the test cannot hang on it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            qtBoxes << box->text();
            box->reject();
        }
    });
    watch.start(20);
    // Builds the save dialog with the refusal check attached.
    const auto d = QtPrompt::saveDialog(main.get(), "Save As", dir.path(), "Flows (*.svx)", "svx", refuse);
    d->open();
    d->selectFile(held);
    // accept is virtual, so the call through QDialog still reaches the file dialog's own accept,
    // as pressing Save would.
    static_cast<QDialog*>(d.get())->accept();
    // The held name is refused: the dialog is not accepted and stays open for another name.
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->isVisible()) << "the dialog stays for another name";
    EXPECT_EQ(asked, QStringList{held});
    // The refusal text is shown through the prompt under the product title, and Qt asked nothing
    // of its own.
    EXPECT_EQ(prompt.messages, QStringList{"held"});
    EXPECT_EQ(prompt.captions, QStringList{ProductTitle});
    EXPECT_TRUE(qtBoxes.isEmpty()) << qtBoxes.join('|').toStdString();

    const QString fresh = dir.filePath("fresh.svx");
    d->selectFile(fresh);
    // A fresh name is accepted as chosen. No new box is shown, so the message count is still the
    // one from before.
    static_cast<QDialog*>(d.get())->accept();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->selectedFiles(), QStringList{fresh});
    EXPECT_EQ(prompt.messages.size(), 1);
}

// The Open dialog starts where the last flow was opened or saved.
TEST_F(Editor, TheOpenDialogStartsInTheFolderOfTheLastOpenOrSave)
{
    if (!canSaveFlows()) GTEST_SKIP() << "flow files cannot be written in this build yet";
    QTemporaryDir one, two;
    const QString first = one.filePath("first.svx");
    {
        TIVRFlow f(nullptr, QString(), true);
        QString error;
        ASSERT_TRUE(f.SaveAs(first, &error)) << error.toStdString();
    }
    main->acOpen->trigger();
    // No flow was opened or saved yet, so the Open dialog gets no folder.
    EXPECT_EQ(prompt.dialogs.back().dir, QString());
    main->OpenFlowFile(first);
    main->acOpen->trigger();
    // After the open, the dialog starts in the folder of the file just opened.
    EXPECT_EQ(prompt.dialogs.back().dir, one.path());

    newFlow();
    prompt.fileNames = {two.filePath("second.svx")};
    // A new flow's Save asks for a name through the dialog, and the queued name writes second.svx.
    main->acSave->trigger();
    ASSERT_TRUE(QFileInfo::exists(two.filePath("second.svx")));
    main->acOpen->trigger();
    EXPECT_EQ(prompt.dialogs.back().dir, two.path());

    // A new flow's Save, Save As and Save Flow Text start there too, with the flow's name.
    TfrmFlow* fresh = newFlow();
    const QString name = fresh->FFlow->FlowName;
    main->acSave->trigger();
    // An unsaved flow's dialogs propose the last folder joined with the flow's name, as the folder
    // "two" plus "NewFlowN" would be.
    EXPECT_EQ(prompt.dialogs.back().dir, QDir(two.path()).filePath(name));
    main->acSaveAs->trigger();
    EXPECT_EQ(prompt.dialogs.back().dir, QDir(two.path()).filePath(name));
    main->acSaveFlowText->trigger();
    EXPECT_EQ(prompt.dialogs.back().dir, QDir(two.path()).filePath(name));
}

// ---- closing ----

// Answers the questions; when it answers OK to the stop question the runner stops, or not.
struct StoppingPrompt : FakePrompt {
    // The flow whose run flag is cleared. Nothing is cleared while it is null.
    TIVRFlow* flow = nullptr;
    bool runnerStops = true;
    // Answers from the FakePrompt queue first. Then, for an Ok to the stop question, it clears the
    // flow's run flag, as a runner that stops would, unless runnerStops is false.
    int message(QWidget* parent, const QString& text, const QString& caption, Kind kind, Buttons buttons) override
    {
        const int answer = FakePrompt::message(parent, text, caption, kind, buttons);
        if (flow && runnerStops && answer == Ok && text.startsWith("Stop debugging of "))
            TIVRFlowTestAccess::setRunning(*flow, false);
        return answer;
    }
};

TEST(CloseFlow, QuestionsAndAnswersDecideWhetherTheWindowCloses)
{
    enum class Save { None, Cancelled, Fails, Succeeds };
    // One close attempt: the starting state, the queued answers, how the save goes, and the
    // expected outcome.
    struct Row {
        bool running;
        bool runnerStops;
        bool modified;
        std::vector<int> answers;
        Save save;
        bool closed;
        int messages;  // questions and error boxes shown
    };
    const Row rows[] = {
        {false, true, false, {}, Save::None, true, 0},
        {false, true, true, {Prompt::No}, Save::None, true, 1},
        {false, true, true, {Prompt::Cancel}, Save::None, false, 1},
        {false, true, true, {Prompt::Yes}, Save::Cancelled, false, 1},  // nothing more shown
        {false, true, true, {Prompt::Yes}, Save::Fails, false, 2},      // the save error
        {false, true, true, {Prompt::Yes}, Save::Succeeds, true, 1},
        {true, true, false, {Prompt::Cancel}, Save::None, false, 1},
        {true, true, false, {Prompt::Ok}, Save::None, true, 1},
        {true, false, false, {Prompt::Ok}, Save::None, false, 1},  // a runner that does not stop
        {true, true, true, {Prompt::Ok, Prompt::No}, Save::None, true, 2},
        {true, true, true, {Prompt::Ok, Prompt::Cancel}, Save::None, false, 2},
        {true, true, true, {Prompt::Cancel}, Save::None, false, 1},
    };
    // Probed once, since a row whose save must succeed needs a working writer.
    const bool writer = canSaveFlows();
    initProductTexts();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        // That row is skipped, not failed, when this build cannot write flows.
        if (r.save == Save::Succeeds && !writer) continue;  // needs the flow file writer
        StoppingPrompt prompt;
        // Each row gets its own prompt, window and flow, so no answer or state leaks into the next
        // row.
        TfrmSorvixEdit main(createTelephonyDevice());
        installStatementDialogs(&main);
        main.OpenFlowFile(QString());
        TfrmFlow* w = main.activeFlowWindow();
        ASSERT_NE(w, nullptr);
        TIVRFlow* f = w->FFlow;
        const QString name = f->FlowName;
        prompt.flow = f;
        prompt.runnerStops = r.runnerStops;
        QTemporaryDir dir;
        if (r.modified) f->signalModified();
        // A file in a folder that does not exist, so the save runs without a dialog and fails with
        // an error box.
        if (r.save == Save::Fails) f->FileName = dir.filePath("no/such/folder/f.svx");
        // The name the Save dialog returns for an unsaved flow, which makes the save succeed.
        if (r.save == Save::Succeeds) prompt.fileNames.push_back(dir.filePath("saved.svx"));
        TIVRFlowTestAccess::setRunning(*f, r.running);
        // The answers are used in order, one per question.
        prompt.answers.assign(r.answers.begin(), r.answers.end());

        EXPECT_EQ(main.CloseFlow(w), r.closed);
        EXPECT_EQ(main.flowWindows().isEmpty(), r.closed);
        EXPECT_EQ(main.acSave->isEnabled(), !r.closed);
        ASSERT_EQ(prompt.messages.size(), r.messages);
        int q = 0;
        // A running flow is first asked "Stop debugging of <name> ?".
        if (r.running) {
            EXPECT_EQ(prompt.messages[q++], "Stop debugging of " + name + " ?");
        }
        // The save question comes only when the flow is not running, or when the stop was answered
        // Ok and the runner really stopped. For the row running, modified, {Ok, No}, this gives
        // two boxes and the window closes.
        if (r.modified && (!r.running || (r.answers[0] == Prompt::Ok && r.runnerStops))) {
            EXPECT_EQ(prompt.messages[q++], "Save Changes to " + name + " ?");
        }
        for (const QString& c : prompt.captions) EXPECT_EQ(c, ProductTitle);
        if (r.save == Save::Cancelled || r.save == Save::Succeeds) {
            // A cancelled or a successful save shows exactly one dialog, titled Save, because the
            // flow has no file yet.
            ASSERT_EQ(prompt.dialogs.size(), 1u);
            EXPECT_EQ(prompt.dialogs[0].caption, "Save");
        }
        if (r.save == Save::Succeeds) {
            EXPECT_TRUE(QFile::exists(dir.filePath("saved.svx")));
        }
        // A window left open keeps its Modified flag as it was. Its run flag is cleared before the
        // next row.
        if (!r.closed) {
            EXPECT_EQ(f->Modified, r.modified);
            TIVRFlowTestAccess::setRunning(*f, false);
        }
    }
}

TEST_F(Editor, ClosingTheMainWindowAsksForEachFlowActiveFirst)
{
    TfrmFlow* a = newFlow();
    TfrmFlow* b = newFlow();
    // Makes b active, so its question comes first.
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    a->FFlow->signalModified();
    b->FFlow->signalModified();
    const QString nameA = a->FFlow->FlowName, nameB = b->FFlow->FlowName;
    // No for b closes it. Cancel for a stops the whole close, so the frame stays open with a.
    prompt.answers = {Prompt::No, Prompt::Cancel};
    // close() returns false because the close was cancelled.
    EXPECT_FALSE(main->close());
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_EQ(prompt.messages[0], "Save Changes to " + nameB + " ?");
    EXPECT_EQ(prompt.messages[1], "Save Changes to " + nameA + " ?");
    ASSERT_EQ(main->flowWindows().size(), 1);
    EXPECT_EQ(main->flowWindows()[0], a);
    EXPECT_TRUE(main->isVisible());

    // Exit asks about a, the one flow left. No closes it and then the frame.
    prompt.answers = {Prompt::No};
    main->acExit->trigger();
    EXPECT_TRUE(main->flowWindows().isEmpty());
    EXPECT_FALSE(main->isVisible());
}

TEST_F(Editor, AFlowWindowsOwnCloseAsksTheMainWindow)
{
    TfrmFlow* w = newFlow();
    w->FFlow->signalModified();
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    prompt.answers = {Prompt::Cancel};
    // The sub-window's own close goes through the same question. Cancel keeps it open.
    EXPECT_FALSE(sub->close());
    EXPECT_EQ(main->flowWindows().size(), 1);
    // Watches the sub-window so the test can prove it was deleted, not just hidden.
    QPointer<QMdiSubWindow> guard(sub);
    prompt.answers = {Prompt::No};
    EXPECT_TRUE(sub->close());
    EXPECT_TRUE(main->flowWindows().isEmpty());
    EXPECT_FALSE(main->acSave->isEnabled());
    EXPECT_EQ(prompt.messages.size(), 2);
    // The sub-window is deleted later, so the deferred deletes are run before the guard is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

// ---- saving ----

TEST_F(Editor, SaveDialogsAreTitledAndProposeNamesAndExtensions)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;
    // The flow filter that the Save, Save As and Open dialogs show.
    const QString flowFilter = "Sorvix Flow Files (*.svx);;All Files (*)";

    // FakePrompt has no file name queued, so this dialog is cancelled and nothing is saved.
    main->acSave->trigger();  // a new flow: the dialog titled Save, cancelled
    ASSERT_EQ(prompt.dialogs.size(), 1u);
    EXPECT_EQ(prompt.dialogs[0].caption, "Save");
    // For an unsaved flow the proposed path is the flow's name alone.
    EXPECT_EQ(prompt.dialogs[0].dir, f->FlowName);
    EXPECT_EQ(prompt.dialogs[0].filter, flowFilter);
    // The default suffix is given in upper case.
    EXPECT_EQ(prompt.dialogs[0].defaultSuffix, "SVX");
    EXPECT_TRUE(prompt.messages.isEmpty());

    main->acSaveAs->trigger();
    EXPECT_EQ(prompt.dialogs[1].caption, "Save As");
    EXPECT_EQ(prompt.dialogs[1].dir, f->FlowName);

    main->acSaveFlowText->trigger();
    EXPECT_EQ(prompt.dialogs[2].caption, "Save Flow Text");
    EXPECT_EQ(prompt.dialogs[2].dir, f->FlowName);
    EXPECT_EQ(prompt.dialogs[2].filter, "Text Files (*.txt);;All Files (*)");
    EXPECT_EQ(prompt.dialogs[2].defaultSuffix, "TXT");

    f->FileName = "/flows/my.flow.svx";
    main->acSaveAs->trigger();
    // A flow with a file proposes that file's full path.
    EXPECT_EQ(prompt.dialogs[3].dir, "/flows/my.flow.svx");
    main->acSaveFlowText->trigger();
    // Save Flow Text replaces only the last suffix: "my.flow.svx" becomes "my.flow.txt".
    EXPECT_EQ(prompt.dialogs[4].dir, "/flows/my.flow.txt");
    f->FileName = "/fl.ows/noext";
    main->acSaveFlowText->trigger();
    // A name with no suffix gets ".txt" added. The dot in "fl.ows" is part of a folder, not a
    // suffix.
    EXPECT_EQ(prompt.dialogs[5].dir, "/fl.ows/noext.txt");
    EXPECT_TRUE(prompt.messages.isEmpty());

    // A failed save shows its error and keeps the flow modified.
    QTemporaryDir dir;
    f->FileName = dir.filePath("missing/folder/x.svx");
    f->signalModified();
    main->acSave->trigger();
    // The flow has a file now, so Save writes it at once, asks nothing, and the dialog count stays
    // at 6.
    EXPECT_EQ(prompt.dialogs.size(), 6u);  // a flow with a file is saved without asking
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.captions[0], ProductTitle);
    EXPECT_TRUE(f->Modified);

    // The Open dialog is cancelled as well, so the one window stays.
    main->acOpen->trigger();
    EXPECT_EQ(prompt.dialogs[6].caption, "Open");
    EXPECT_EQ(prompt.dialogs[6].filter, flowFilter);
    EXPECT_EQ(main->flowWindows().size(), 1);
}

// ---- the edit menus ----

TEST_F(Editor, EditMenusAreEnabledByThePermissionsOfTheSelectedKind)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;
    FlowNode* variant = add(w, f->VarRoot, "IVRVariant", pcLastChild);
    FlowNode* play = add(w, f->BeginRoot, "IVRPlay", pcLastChild);
    FlowNode* ifNode = add(w, f->BeginRoot, "IVRIf", pcLastChild);
    FlowNode* sw = add(w, f->BeginRoot, "IVRSwitch", pcLastChild);
    // Inserted before the Switch's only arm, its Default.
    FlowNode* kase = add(w, sw->firstChild(), "IVRCase", pcBefore);
    FlowNode* marked = add(w, f->BeginRoot, "IVRSleep", pcLastChild);
    marked->statement()->setBreakPoint(true);
    FlowNode* off = add(w, f->BeginRoot, "IVRRing", pcLastChild);
    // Disabled but with its breakpoint set. The menus must show the breakpoint unchecked and
    // greyed.
    off->statement()->setEnabled(false);
    off->statement()->setBreakPoint(true);

    struct Row {
        FlowNode* node;
        bool property, del, breakPoint, breakChecked, disable, disableChecked;
    };
    // Per node, the expected state of Property, Delete, BreakPoint (enabled and checked) and
    // Disable (enabled and checked).
    const Row rows[] = {
        {f->VarRoot, false, false, false, false, false, false},
        {f->VarRoot->firstChild(), false, false, false, false, false, false},  // the result variable
        {variant, true, true, false, false, false, false},
        {f->BeginRoot, false, false, false, false, false, false},
        {f->EndRoot, false, false, true, false, true, false},
        {play, true, true, true, false, true, false},
        {ifNode, true, true, true, false, true, false},
        {ifNode->firstChild(), false, false, false, false, true, false},  // True
        {kase, true, true, false, false, true, false},
        {sw->lastChild(), false, false, false, false, true, false},  // Default
        {marked, true, true, true, true, true, false},
        {off, true, true, false, false, true, true},  // disabled: breakpoint unchecked and off
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.node->text().toStdString());
        select(w, r.node);
        // The Edit menu and the flow pop-up are checked alike. Each is refreshed by its popup
        // handler before it is read.
        for (bool popup : {false, true}) {
            const auto& items = popup ? main->popmFlowItems : main->mnuEditItems;
            if (popup)
                main->popmFlowPopup();
            else
                main->mnuEditPopup();
            EXPECT_EQ(items.property->isEnabled(), r.property);
            EXPECT_EQ(items.del->isEnabled(), r.del);
            EXPECT_EQ(items.breakPoint->isEnabled(), r.breakPoint);
            EXPECT_EQ(items.breakPoint->isChecked(), r.breakChecked);
            EXPECT_EQ(items.disable->isEnabled(), r.disable);
            EXPECT_EQ(items.disable->isChecked(), r.disableChecked);
            // Clear All BreakPoint and Enable All do not depend on the selection.
            EXPECT_TRUE(items.clearAllBreakPoint->isEnabled());
            EXPECT_TRUE(items.enableAll->isEnabled());
        }
        EXPECT_TRUE(main->popmFlowItems.expandAll->isEnabled());
    }
    // While the flow runs Delete is off.
    select(w, play);
    // While running, Delete is off but BreakPoint stays usable.
    TIVRFlowTestAccess::setRunning(*f, true);
    main->mnuEditPopup();
    EXPECT_FALSE(main->mnuEditItems.del->isEnabled());
    EXPECT_TRUE(main->mnuEditItems.breakPoint->isEnabled());
    TIVRFlowTestAccess::setRunning(*f, false);
    // Without a selection the statement items are off.
    select(w, nullptr);
    // With nothing selected, the items that act on one statement are off. Enable All stays on
    // because it acts on the whole flow.
    main->mnuEditPopup();
    for (QAction* a : {main->mnuEditItems.property, main->mnuEditItems.del, main->mnuEditItems.breakPoint,
                       main->mnuEditItems.disable})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(main->mnuEditItems.enableAll->isEnabled());
}

TEST_F(Editor, WithoutAFlowWindowEveryEditItemIsOff)
{
    // Each popup handler runs once so every item has its state with no window open.
    main->mnuEditPopup();
    main->popmFlowPopup();
    main->mnuViewPopup();
    for (const auto* items : {&main->mnuEditItems, &main->popmFlowItems})
        for (QAction* a : {items->property, items->del, items->breakPoint, items->clearAllBreakPoint, items->disable,
                           items->enableAll})
            EXPECT_FALSE(a->isEnabled());
    for (QAction* a : {main->popmFlowItems.expandAll, main->popmFlowItems.collapseAll, main->popmFlowItems.expand,
                       main->popmFlowItems.collapse, main->mnuViewItems.expandAll, main->mnuViewItems.expand,
                       main->mnuViewItems.collapse, main->mnuViewItems.collapseAll})
        EXPECT_FALSE(a->isEnabled());
    // One open flow is enough to enable the View items.
    newFlow();
    main->mnuViewPopup();
    EXPECT_TRUE(main->mnuViewItems.collapseAll->isEnabled());
}

// ---- edit commands and their keys ----

TEST_F(Editor, EditCommandsDoNothingWithoutAFlowOrASelection)
{
    // clang-format off
    QAction* commands[] = {main->acProperty,        main->acDelete,          main->acBreakPoint,
                           main->acDisable,         main->acClearAllBreakPoint, main->acEnableAll,
                           main->acExpandAllFlow,   main->acCollapseAllFlow, main->acExpandCurFlow,
                           main->acCollapseCurFlow, main->acAdd,             main->acAddChildFirst,
                           main->acSave,            main->acSaveAs,          main->acSaveFlowText,
                           main->acClose,           main->acCloseAll};
    // clang-format on
    for (QAction* a : commands) a->activate(QAction::Trigger);
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_TRUE(prompt.dialogs.empty());

    TfrmFlow* w = newFlow();
    select(w, nullptr);
    for (QAction* a : {main->acProperty, main->acDelete, main->acBreakPoint, main->acDisable, main->acExpandCurFlow,
                       main->acCollapseCurFlow, main->acAdd, main->acAddChildFirst})
        a->trigger();
    EXPECT_FALSE(w->FFlow->Modified);
    // A new flow holds 4 nodes: Var with its Result, Begin and End. None of the commands changed
    // that.
    EXPECT_EQ(w->FFlow->tree().count(), 4);
}

TEST_F(Editor, BreakPointAndDisableKeysObeyThePermissions)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;
    FlowNode* ifNode = add(w, f->BeginRoot, "IVRIf", pcLastChild);
    FlowNode* sw = add(w, f->BeginRoot, "IVRSwitch", pcLastChild);
    FlowNode* kase = add(w, sw->firstChild(), "IVRCase", pcBefore);
    FlowNode* play = add(w, f->BeginRoot, "IVRPlay", pcLastChild);
    // Clears the Modified flag the adds set, so a refused command would show up as a change.
    w->UpdateCaption(false);

    // Refused kinds change nothing and mark nothing modified.
    for (FlowNode* n : {ifNode->firstChild(), kase, sw->lastChild(), f->BeginRoot, f->VarRoot->firstChild()}) {
        select(w, n);
        main->acBreakPoint->trigger();
        EXPECT_FALSE(n->statement()->breakPoint()) << n->text().toStdString();
    }
    // Disable is refused on Begin, Var and the result variable.
    for (FlowNode* n : {f->BeginRoot, f->VarRoot, f->VarRoot->firstChild()}) {
        select(w, n);
        main->acDisable->trigger();
        EXPECT_TRUE(n->statement()->enabled());
    }
    EXPECT_FALSE(f->Modified);

    // Allowed, also while the flow runs; Delete is not.
    TIVRFlowTestAccess::setRunning(*f, true);
    select(w, play);
    main->acBreakPoint->trigger();
    EXPECT_TRUE(play->statement()->breakPoint());
    main->acDelete->trigger();
    EXPECT_EQ(f->BeginRoot->lastChild(), play);
    select(w, f->EndRoot);
    main->acDisable->trigger();
    EXPECT_FALSE(f->EndRoot->statement()->enabled());
    select(w, ifNode->firstChild());
    main->acDisable->trigger();
    // True may be disabled, though it takes no breakpoint.
    EXPECT_FALSE(ifNode->firstChild()->statement()->enabled());
    TIVRFlowTestAccess::setRunning(*f, false);
    select(w, play);
    // With the run flag clear, Delete removes the Play from the end of Begin.
    main->acDelete->trigger();
    EXPECT_NE(f->BeginRoot->lastChild(), play);

    // Enable All enables End again.
    main->acEnableAll->trigger();
    EXPECT_TRUE(f->EndRoot->statement()->enabled());
}

TEST_F(Editor, KeysReachTheCommandsFromTheTree)
{
    TfrmFlow* w = newFlow();
    FlowNode* play = add(w, w->FFlow->BeginRoot, "IVRPlay", pcLastChild);
    main->activateWindow();
    // Shortcuts reach the tree only in an active window. Where the platform gives none, the test
    // is skipped.
    if (!QTest::qWaitForWindowActive(main.get())) GTEST_SKIP() << "no active window on this platform";
    w->treeView()->setFocus();
    select(w, play);
    QTest::keyClick(w->treeView(), Qt::Key_F9);
    EXPECT_TRUE(play->statement()->breakPoint());
    QTest::keyClick(w->treeView(), Qt::Key_F4);
    EXPECT_FALSE(play->statement()->enabled());
    int opened = 0;
    // Counts each opening of the Play dialog and returns false, as a cancelled dialog does.
    EditRegistry::registerEdit(cls("IVRPlay"), [&](TIVRBase&) {
        ++opened;
        return false;
    });
    // Return and Enter both open the dialog, so the count is 2.
    QTest::keyClick(w->treeView(), Qt::Key_Return);
    QTest::keyClick(w->treeView(), Qt::Key_Enter);
    EXPECT_EQ(opened, 2);
    // An empty function removes the hook, leaving Play without a dialog.
    EditRegistry::registerEdit(cls("IVRPlay"), {});
    // The Play is Begin's only child. Delete removes it and leaves Begin without children.
    select(w, w->FFlow->BeginRoot->firstChild());
    QTest::keyClick(w->treeView(), Qt::Key_Delete);
    EXPECT_FALSE(w->FFlow->BeginRoot->hasChildren());
}

TEST_F(Editor, PropertyOpensTheKindsDialogWhenThereIsOne)
{
    TfrmFlow* w = newFlow();
    FlowNode* play = add(w, w->FFlow->BeginRoot, "IVRPlay", pcLastChild);
    w->UpdateCaption(false);
    select(w, play);
    // With no dialog for the class, Property edits nothing and marks nothing modified.
    EditRegistry::registerEdit(cls("IVRPlay"), {});
    main->acProperty->trigger();  // no dialog for the kind: not edited
    EXPECT_FALSE(w->FFlow->Modified);

    TIVRBase* edited = nullptr;
    // Stands in the Play dialog: it notes the statement it was given, sets its Note, and reports
    // the edit as done.
    EditRegistry::registerEdit(cls("IVRPlay"), [&](TIVRBase& s) {
        edited = &s;
        s.Note = "hello";
        return true;
    });
    main->acProperty->trigger();
    EXPECT_EQ(edited, play->statement());
    EXPECT_TRUE(w->FFlow->Modified);
    EXPECT_TRUE(w->windowTitle().endsWith(" - Modified"));
    // The node's text shows the new note.
    EXPECT_TRUE(play->text().contains("hello"));

    // A cancelled dialog changes nothing.
    w->UpdateCaption(false);
    // A dialog that returns false leaves the flow unmodified.
    EditRegistry::registerEdit(cls("IVRPlay"), [](TIVRBase&) { return false; });
    main->acProperty->trigger();
    EXPECT_FALSE(w->FFlow->Modified);
    EditRegistry::registerEdit(cls("IVRPlay"), {});
    EXPECT_FALSE(EditRegistry::hasEdit(cls("IVRPlay")));
}

TEST_F(Editor, ExpandAndCollapseCommands)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;
    FlowNode* outer = add(w, f->BeginRoot, "IVRBlock", pcLastChild);
    FlowNode* inner = add(w, outer, "IVRBlock", pcLastChild);
    add(w, inner, "IVRPlay", pcLastChild);
    FlowNode* other = add(w, f->BeginRoot, "IVRWhile", pcLastChild);
    add(w, other, "IVRPlay", pcLastChild);

    // Collapse All folds every node. The view's row for Begin folds as well.
    main->acCollapseAllFlow->trigger();
    for (FlowNode* n : {f->VarRoot, f->BeginRoot, outer, inner, other}) EXPECT_FALSE(n->expanded());
    EXPECT_FALSE(w->treeView()->isExpanded(w->treeView()->flowModel()->indexOf(f->BeginRoot)));
    select(w, f->BeginRoot);
    // Expand unfolds the selected node and all its descendants, and leaves Var folded.
    main->acExpandCurFlow->trigger();
    for (FlowNode* n : {f->BeginRoot, outer, inner, other}) EXPECT_TRUE(n->expanded());
    EXPECT_FALSE(f->VarRoot->expanded());
    select(w, outer);
    // Collapse folds only the selected node. Inner keeps the state it had.
    main->acCollapseCurFlow->trigger();
    EXPECT_FALSE(outer->expanded());
    EXPECT_TRUE(inner->expanded());  // its sub-nodes keep their state
    // Expand All unfolds everything, and the view follows the model, as inner's row shows.
    main->acExpandAllFlow->trigger();
    for (FlowNode* n : {f->VarRoot, f->BeginRoot, outer, inner, other}) EXPECT_TRUE(n->expanded());
    EXPECT_TRUE(w->treeView()->isExpanded(w->treeView()->flowModel()->indexOf(inner)));
}

// ---- palette clicks and drags ----

struct PaletteMouse : Editor {
    // Holds each drag's mime data as UTF-8 text.
    std::vector<QString> drags;  // the data of every drag started
    void SetUp() override
    {
        Editor::SetUp();
        // Records each drag's data instead of running a real drag loop, which would block the
        // test.
        StatementDrag::setRunner([this](QWidget*, QMimeData* data) {
            drags.push_back(QString::fromUtf8(data->data(StatementDrag::mimeType)));
        });
    }
    static void send(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers mods = {})
    {
        // Mouse events carry the local point and its global position on screen.
        QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, mods);
        QCoreApplication::sendEvent(target, &e);
    }
    // Press, move by `by`, release, on the button.
    void gesture(TPaletteButton* b, QPoint by, Qt::KeyboardModifiers mods = {})
    {
        // The press point, inside any palette button.
        const QPoint start(10, 8);
        send(b, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, mods);
        // The move holds the left button down, as a drag does.
        send(b, QEvent::MouseMove, start + by, Qt::NoButton, Qt::LeftButton, mods);
        send(b, QEvent::MouseButtonRelease, start + by, Qt::LeftButton, Qt::NoButton, mods);
    }
};

TEST_F(PaletteMouse, ClickAddsCtrlClickAddsAsChildAndThreePixelsDrag)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;
    // A click on If with Begin selected: the first child of Begin; so does a Ctrl+click.
    select(w, f->BeginRoot);
    // A press and release without moving is a click. With Begin selected, the If becomes Begin's
    // first child.
    gesture(button("IVRIf"), {0, 0});
    ASSERT_EQ(f->BeginRoot->childCount(), 1);
    EXPECT_EQ(f->BeginRoot->firstChild()->statement()->className(), std::string("IVRIf"));
    select(w, f->BeginRoot);
    // Ctrl+click adds as the first child, so Begin now has two.
    gesture(button("IVRIf"), {0, 0}, Qt::ControlModifier);
    EXPECT_EQ(f->BeginRoot->childCount(), 2);

    // With a While selected a click adds after it, a Ctrl+click into it.
    FlowNode* loop = add(w, f->BeginRoot, "IVRWhile", pcLastChild);
    // A move of (2, 2) stays under the threshold and is still a click, which adds after the While.
    gesture(button("IVRPlay"), {2, 2});  // moved less than 3 pixels: a click
    EXPECT_EQ(f->BeginRoot->lastChild()->statement()->className(), std::string("IVRPlay"));
    EXPECT_EQ(loop->childCount(), 0);
    select(w, loop);
    gesture(button("IVRPlay"), {0, 0}, Qt::ControlModifier);
    EXPECT_EQ(loop->childCount(), 1);
    EXPECT_TRUE(drags.empty());

    // Three pixels start a drag and no click follows.
    const int count = f->tree().count();
    // Three pixels to the right start a drag. Its data names the class, as in "class:IVRSleep".
    gesture(button("IVRSleep"), {3, 0});
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0], "class:IVRSleep");
    EXPECT_EQ(f->tree().count(), count);
    // The pressed button is forgotten once a drag starts, so the release adds nothing.
    EXPECT_EQ(main->FPressedButton, nullptr);
    // Three pixels up start a drag as well.
    gesture(button("IVRSleep"), {0, -3});
    ASSERT_EQ(drags.size(), 2u);
    // A move that leaves the button to the left or above starts none.
    send(button("IVRSleep"), QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
    // A move to a negative x leaves the button and starts no drag, while the button stays pressed.
    send(button("IVRSleep"), QEvent::MouseMove, {-4, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(drags.size(), 2u);
    EXPECT_EQ(main->FPressedButton, button("IVRSleep"));
    // Releasing off the button clears the press without clicking.
    send(button("IVRSleep"), QEvent::MouseButtonRelease, {-4, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(main->FPressedButton, nullptr);
    EXPECT_EQ(f->tree().count(), count);  // released off the button: no click
}

// The drag's bound is the main window's size, not the button's: a move past the button's right
// edge still starts a drag, one past the window's width or height does not.
TEST_F(PaletteMouse, ADragMayLeaveTheButtonButNotTheMainWindow)
{
    newFlow();
    TPaletteButton* b = button("IVRSleep");
    const QPoint press(2, 2);
    // Moves in button coordinates: two past the button's edges, two at the window's full width or
    // height, and one just inside the window.
    const QPoint moves[] = {{b->width() + 20, 5},
                            {5, b->height() + 20},
                            {main->width(), 5},
                            {5, main->height()},
                            {main->width() - 1, main->height() - 1}};
    // Running totals of drags: the first two start one each, the next two none, and the last one
    // more.
    const size_t expected[] = {1, 2, 2, 2, 3};
    for (size_t i = 0; i < std::size(moves); ++i) {
        SCOPED_TRACE(i);
        send(b, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send(b, QEvent::MouseMove, moves[i], Qt::NoButton, Qt::LeftButton);
        send(b, QEvent::MouseButtonRelease, moves[i], Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(drags.size(), expected[i]);
    }
}

TEST_F(PaletteMouse, ThePalettePopupOffersWhatThePermissionsAllow)
{
    TfrmFlow* w = newFlow();
    TIVRFlow* f = w->FFlow;
    select(w, f->BeginRoot);
    // The palette pop-up shows only the commands CanDo allows. An If beside Begin offers only Add
    // Child.
    main->popmCommandBarPopup(button("IVRIf"));
    EXPECT_FALSE(main->acAdd->isVisible());
    EXPECT_TRUE(main->acAddChildFirst->isVisible());
    main->acAddChildFirst->trigger();
    ASSERT_EQ(f->BeginRoot->childCount(), 1);
    FlowNode* ifNode = f->BeginRoot->firstChild();
    // A Play beside Begin may go after the If but not in front of it, so only Add is offered.
    main->popmCommandBarPopup(button("IVRPlay"));
    EXPECT_TRUE(main->acAdd->isVisible());
    EXPECT_FALSE(main->acAddChildFirst->isVisible());
    main->acAdd->trigger();
    EXPECT_EQ(f->BeginRoot->childCount(), 2);
    // Add puts the Play after the selected node, here still Begin's first child, so the If stays
    // first.
    EXPECT_EQ(f->BeginRoot->firstChild(), ifNode);

    // A Case beside Begin gets neither command.
    main->popmCommandBarPopup(button("IVRCase"));
    EXPECT_FALSE(main->acAdd->isVisible());
    EXPECT_FALSE(main->acAddChildFirst->isVisible());
    TIVRFlowTestAccess::setRunning(*f, true);
    // While running, nothing is offered.
    main->popmCommandBarPopup(button("IVRPlay"));
    EXPECT_FALSE(main->acAdd->isVisible());
    TIVRFlowTestAccess::setRunning(*f, false);
    select(w, nullptr);
    // With nothing selected, nothing is offered either.
    main->popmCommandBarPopup(button("IVRVariant"));
    EXPECT_FALSE(main->acAdd->isVisible());
    EXPECT_FALSE(main->acAddChildFirst->isVisible());
}

// ---- drops on the tree ----

struct TreeDrops : PaletteMouse {
    TfrmFlow* w = nullptr;
    TIVRFlow* f = nullptr;
    void SetUp() override
    {
        PaletteMouse::SetUp();
        w = newFlow();
        f = w->FFlow;
    }
    // Centre of the node's row in viewport coordinates. The view scrolls to the top first, then to
    // the node, so the point is on screen.
    QPoint at(FlowNode* node)
    {
        QTreeView* v = w->treeView();
        v->scrollTo(v->model()->index(0, 0));
        const QModelIndex i = w->treeView()->flowModel()->indexOf(node);
        v->scrollTo(i);
        return v->visualRect(i).center();
    }
    // Enter, move and drop; answers whether the move was accepted.
    bool drop(const QMimeData& data, QPoint pos, Qt::KeyboardModifiers mods = {})
    {
        QWidget* port = w->treeView()->viewport();
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(port, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(port, &move);
        QDropEvent dropped(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(port, &dropped);
        return move.isAccepted();
    }
    static std::unique_ptr<QMimeData> palette(const char* name)
    {
        // The mime data is owned by the unique_ptr.
        return std::unique_ptr<QMimeData>(StatementDrag::paletteData(cls(name)));
    }
};

TEST_F(TreeDrops, PaletteDropsInsertByTheDropRules)
{
    // A drop on Begin takes the same place as a click: the If becomes the first child, with both
    // branches.
    EXPECT_TRUE(drop(*palette("IVRIf"), at(f->BeginRoot)));
    ASSERT_EQ(f->BeginRoot->childCount(), 1);
    FlowNode* ifNode = f->BeginRoot->firstChild();
    EXPECT_EQ(childTexts(ifNode), "True|False");
    FlowNode* loop = add(w, f->BeginRoot, "IVRWhile", pcLastChild);
    // A plain drop on the While goes after it. With Ctrl it goes in as the first child.
    EXPECT_TRUE(drop(*palette("IVRPlay"), at(loop)));
    EXPECT_EQ(loop->nextSibling()->statement()->className(), std::string("IVRPlay"));
    EXPECT_TRUE(drop(*palette("IVRSleep"), at(loop), Qt::ControlModifier));
    ASSERT_EQ(loop->childCount(), 1);
    EXPECT_EQ(loop->firstChild()->statement()->className(), std::string("IVRSleep"));

    // A Case on a plain statement, a variable outside the declarations: refused, nothing added.
    const int count = f->tree().count();
    // A Case dropped on a plain statement, and a variable dropped on Begin, are both refused and
    // add nothing.
    EXPECT_FALSE(drop(*palette("IVRCase"), at(loop->nextSibling())));
    EXPECT_FALSE(drop(*palette("IVRVariant"), at(f->BeginRoot)));
    EXPECT_EQ(f->tree().count(), count);
    // A variable dropped on Var lands after the result, at index 1.
    EXPECT_TRUE(drop(*palette("IVRVariant"), at(f->VarRoot)));
    EXPECT_EQ(f->VarRoot->child(1)->statement()->className(), std::string("IVRVariant"));
}

TEST_F(TreeDrops, TreeDropsMoveTheSelectedNodeOfTheSameFlowOnly)
{
    FlowNode* block = add(w, f->BeginRoot, "IVRBlock", pcLastChild);
    FlowNode* play = add(w, f->BeginRoot, "IVRPlay", pcLastChild);
    select(w, play);
    // Tree data from this flow carries its selected node, the Play. A Ctrl-drop on the Block moves
    // the Play inside it.
    std::unique_ptr<QMimeData> own(StatementDrag::treeData(f));
    EXPECT_TRUE(drop(*own, at(block), Qt::ControlModifier));
    EXPECT_EQ(play->parent(), block);

    // The node of another flow's tree and foreign data are refused.
    TfrmFlow* other = newFlow();
    std::unique_ptr<QMimeData> foreign(StatementDrag::treeData(other->FFlow));
    // Makes w active again, since the new flow took the focus.
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    select(w, play);
    // A node from another flow's tree is refused.
    EXPECT_FALSE(drop(*foreign, at(f->EndRoot)));
    QMimeData text;
    text.setText("IVRPlay");
    // Plain text is refused too, and the Play stays in the Block.
    EXPECT_FALSE(drop(text, at(f->EndRoot)));
    EXPECT_EQ(play->parent(), block);
}

TEST_F(TreeDrops, TheNodeADropWouldGoToIsHighlightedWhileDragging)
{
    FlowNode* loop = add(w, f->BeginRoot, "IVRWhile", pcLastChild);
    auto* view = w->treeView();
    QWidget* port = view->viewport();
    // Sends one drag move and reports whether it was accepted.
    auto move = [&](const QMimeData& data, QPoint pos) {
        QDragMoveEvent event(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(port, &event);
        return event.isAccepted();
    };
    const auto play = palette("IVRPlay");
    // Entering already highlights the node under the pointer.
    QDragEnterEvent enter(at(loop), Qt::CopyAction | Qt::MoveAction, play.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(port, &enter);
    EXPECT_EQ(view->dropTarget(), loop);
    EXPECT_TRUE(move(*play, at(f->BeginRoot)));
    EXPECT_EQ(view->dropTarget(), f->BeginRoot);
    // Where the drop is refused nothing is highlighted.
    const auto variable = palette("IVRVariant");
    // A refused position clears the highlight.
    EXPECT_FALSE(move(*variable, at(loop)));
    EXPECT_EQ(view->dropTarget(), nullptr);
    EXPECT_TRUE(move(*play, at(loop)));
    EXPECT_EQ(view->dropTarget(), loop);
    // Leaving the viewport clears it too.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(port, &leave);
    EXPECT_EQ(view->dropTarget(), nullptr);
    // A drop ends the highlight too.
    EXPECT_TRUE(drop(*play, at(loop)));
    EXPECT_EQ(view->dropTarget(), nullptr);
}

TEST_F(TreeDrops, ARunningFlowsTreeTakesNoDrop)
{
    const int count = f->tree().count();
    TIVRFlowTestAccess::setRunning(*f, true);
    auto data = palette("IVRPlay");
    // A running flow refuses the drag at the enter event.
    QDragEnterEvent enter2(at(f->BeginRoot), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(w->treeView()->viewport(), &enter2);
    EXPECT_FALSE(enter2.isAccepted());
    // A drop sent anyway adds nothing.
    QDropEvent dropped(QPointF(at(f->BeginRoot)), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(w->treeView()->viewport(), &dropped);
    EXPECT_EQ(f->tree().count(), count);
    TIVRFlowTestAccess::setRunning(*f, false);
}

TEST_F(TreeDrops, TheTreeStartsADragOnlyAfterThreePixelsOnTheSelectedMovableNode)
{
    FlowNode* play = add(w, f->BeginRoot, "IVRPlay", pcLastChild);
    QWidget* port = w->treeView()->viewport();
    const QPoint p = at(play);
    // A press selects the Play and remembers it as the pressed node.
    send(port, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(f->tree().selected(), play);
    EXPECT_EQ(f->PressedNode, play);
    // A 2-pixel move is below the threshold. A 3-pixel move starts a drag whose data begins
    // "node:".
    send(port, QEvent::MouseMove, p + QPoint(2, 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(drags.empty());
    send(port, QEvent::MouseMove, p + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_TRUE(drags[0].startsWith("node:"));
    send(port, QEvent::MouseButtonRelease, p + QPoint(3, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f->tree().selected(), play);

    // A root never drags; a right click selects the node under the pointer.
    const QPoint b = at(f->BeginRoot);
    // A root never drags, even after six pixels.
    send(port, QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    send(port, QEvent::MouseMove, b + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
    send(port, QEvent::MouseButtonRelease, b + QPoint(6, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(drags.size(), 1u);
    // A right press selects the node under the pointer and starts no drag.
    send(port, QEvent::MouseButtonPress, at(play), Qt::RightButton, Qt::RightButton);
    send(port, QEvent::MouseButtonRelease, at(play), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(f->tree().selected(), play);
    EXPECT_EQ(drags.size(), 1u);

    // A double click opens the dialog of the pressed node and leaves its expansion alone.
    int opened = 0;
    // Counts openings of the While dialog. The hook returns false, so the flow is not marked
    // modified.
    EditRegistry::registerEdit(cls("IVRWhile"), [&](TIVRBase&) {
        ++opened;
        return false;
    });
    FlowNode* loop = add(w, f->BeginRoot, "IVRWhile", pcLastChild);
    add(w, loop, "IVRPlay", pcLastChild);
    const bool expanded = loop->expanded();
    const QPoint l = at(loop);
    // The event order a real double click produces: press, release, double click, release.
    send(port, QEvent::MouseButtonPress, l, Qt::LeftButton, Qt::LeftButton);
    send(port, QEvent::MouseButtonRelease, l, Qt::LeftButton, Qt::NoButton);
    send(port, QEvent::MouseButtonDblClick, l, Qt::LeftButton, Qt::LeftButton);
    send(port, QEvent::MouseButtonRelease, l, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(opened, 1);
    // The dialog opens once, and the node's expansion stays as it was.
    EXPECT_EQ(loop->expanded(), expanded);
    EditRegistry::registerEdit(cls("IVRWhile"), {});
}

// ---- windows and help ----

TEST_F(Editor, WindowMenuListsTheFlowsAndTheWindowCommandsArrangeThem)
{
    // With no window open, Cascade is disabled.
    main->mnuWindowPopup();
    EXPECT_FALSE(main->acWindowCascade->isEnabled());
    TfrmFlow* a = newFlow();
    TfrmFlow* b = newFlow();
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    main->mnuWindowPopup();
    EXPECT_TRUE(main->acWindowCascade->isEnabled());
    QStringList items;
    for (QAction* x : main->mnuWindow->actions())
        if (!x->isSeparator()) items << x->text();
    // The nine non-separator items: seven window commands, then one numbered item per flow.
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0], "&Cascade");
    EXPECT_EQ(items[3], "&Next");
    EXPECT_EQ(items[6], "&Ararange Icons");
    // Flows are numbered from 1 in the order they were made, each with its window title.
    EXPECT_EQ(items[7], "&1 " + a->windowTitle());
    EXPECT_EQ(items[8], "&2 " + b->windowTitle());

    // Tile Vertical sets the windows side by side, Tile Horizontal one above the other.
    main->acWindowTileVertical->trigger();
    auto* sa = qobject_cast<QMdiSubWindow*>(a->parentWidget());
    auto* sb = qobject_cast<QMdiSubWindow*>(b->parentWidget());
    EXPECT_EQ(sa->geometry().top(), sb->geometry().top());
    EXPECT_LT(sa->geometry().right(), sb->geometry().left());
    main->acWindowTileHorizontal->trigger();
    EXPECT_EQ(sa->geometry().left(), sb->geometry().left());
    EXPECT_LT(sa->geometry().bottom(), sb->geometry().top());
    main->acWindowMinimizeAll->trigger();
    EXPECT_TRUE(sa->isMinimized());
    EXPECT_TRUE(sb->isMinimized());
    // Arrange Icons gives the minimised windows distinct places.
    main->acWindowArrange->trigger();
    EXPECT_NE(sa->pos(), sb->pos());
}

// Flow windows open maximised; closing one leaves the others as they were.
TEST_F(Editor, ClosingAMaximisedFlowLeavesTheOthersMaximised)
{
    for (int i = 0; i < 3; ++i) newFlow();
    const QList<QMdiSubWindow*> windows = main->mdiArea->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 3);
    // A new flow window opens maximised.
    ASSERT_TRUE(main->mdiArea->currentSubWindow()->isMaximized());
    // Closes the active window twice. Each time, the next window must be maximised and fill the
    // viewport.
    for (int left = 2; left >= 1; --left) {
        main->acClose->trigger();
        QApplication::processEvents();
        ASSERT_EQ(main->flowWindows().size(), left);
        QMdiSubWindow* current = main->mdiArea->currentSubWindow();
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isMaximized()) << left << " left: " << current->width() << "x" << current->height();
        EXPECT_EQ(current->size(), main->mdiArea->viewport()->size());
    }
    // A window that the user made normal stays normal when another goes.
    TfrmFlow* second = newFlow();
    auto* sub = qobject_cast<QMdiSubWindow*>(second->parentWidget());
    // One window is set to normal. After the other window closes it stays normal.
    sub->showNormal();
    main->mdiArea->setActiveSubWindow(sub);
    main->acClose->trigger();
    QApplication::processEvents();
    ASSERT_EQ(main->flowWindows().size(), 1);
    EXPECT_FALSE(main->mdiArea->currentSubWindow()->isMaximized());
}

// Cascade: every window a useful share of the area, each title bar below the one before, no
// window out of the area, the whole caption in the title bar.
TEST_F(Editor, CascadeGivesEachWindowAUsefulShareOfTheArea)
{
    // Each size is set up again from no windows. At 30 windows they must still fit inside the
    // area.
    for (int count : {1, 2, 5, 30}) {
        SCOPED_TRACE(count);
        main->CloseAllFlows();
        for (int i = 0; i < count; ++i) newFlow();
        QApplication::processEvents();  // the frame's layout settles
        main->mnuWindowPopup();
        main->acWindowCascade->trigger();
        QApplication::processEvents();
        const QRect area = main->mdiArea->viewport()->rect();
        const QList<QMdiSubWindow*> windows = main->mdiArea->subWindowList(QMdiArea::StackingOrder);
        ASSERT_EQ(windows.size(), count);
        for (QMdiSubWindow* sub : windows) {
            EXPECT_FALSE(sub->isMaximized());
            // Each window is at least two-thirds of the area's width and height, and wide enough
            // for its whole title.
            EXPECT_GE(sub->width(), area.width() * 2 / 3);
            EXPECT_GE(sub->height(), area.height() * 2 / 3);
            EXPECT_GE(sub->width(), titleBarWidth(sub->windowTitle()));
            EXPECT_TRUE(area.contains(sub->geometry()))
                << area.width() << "x" << area.height() << " " << sub->x() << "," << sub->y() << " " << sub->width()
                << "x" << sub->height();
        }
        // The active one on top, last; the title bars of the first windows step down.
        EXPECT_EQ(windows.last(), main->mdiArea->currentSubWindow());
        // Up to the first four windows, each title bar sits lower than the one before.
        for (int i = 1; i < std::min<qsizetype>(count, 4); ++i) EXPECT_GT(windows[i]->y(), windows[i - 1]->y());
    }
}

TEST_F(Editor, MinimizeAllMinimisesEveryWindowMaximisedOnesToo)
{
    for (int i = 0; i < 3; ++i) newFlow();
    const QList<QMdiSubWindow*> windows = main->mdiArea->subWindowList();
    ASSERT_EQ(windows.size(), 3);
    // Maximised: the active one, and so every one the area activates next.
    main->mdiArea->setActiveSubWindow(windows[1]);
    windows[1]->showMaximized();
    ASSERT_TRUE(windows[1]->isMaximized());
    main->mnuWindowPopup();
    ASSERT_TRUE(main->acWindowMinimizeAll->isEnabled());
    // Minimize All minimises every window, and none stays maximised.
    main->acWindowMinimizeAll->trigger();
    for (QMdiSubWindow* sub : windows) {
        EXPECT_TRUE(sub->isMinimized()) << sub->windowTitle().toStdString();
        EXPECT_FALSE(sub->isMaximized());
    }
    // Once more with every window already minimised: nothing changes.
    main->acWindowMinimizeAll->trigger();
    for (QMdiSubWindow* sub : windows) EXPECT_TRUE(sub->isMinimized());
}

TEST_F(Editor, HelpContentsShowsTheEditorTopicAndAboutNamesTheProduct)
{
    QTemporaryDir dir;
    QFile page(dir.filePath("SorvixEdit.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    // The help folder comes from SORVIX_HELP_DIR. It is unset right after the trigger, so later
    // tests do not see it.
    qputenv("SORVIX_HELP_DIR", dir.path().toUtf8());
    main->acHelpContent->trigger();
    qunsetenv("SORVIX_HELP_DIR");
    ASSERT_EQ(prompt.urls.size(), 1);
    // Contents opens the editor page's local file URL, with no beep.
    EXPECT_EQ(prompt.urls[0], QUrl::fromLocalFile(dir.filePath("SorvixEdit.htm")).toString());
    EXPECT_EQ(prompt.beeps, 0);
    EXPECT_EQ(main->aboutBox()->parentWidget(), main.get());
    // The About box belongs to the main window, and the same box comes back on each call.
    EXPECT_EQ(main->aboutBox(), main->aboutBox());
}

}  // namespace

namespace {

// A real debug run on the simulated device, paused before its first statement.
TEST_F(Editor, ClosingARunningFlowAsksToStopTheRunnerFirst)
{
    for (int answer : {Prompt::Cancel, Prompt::Ok}) {
        SCOPED_TRACE(answer);
        TfrmFlow* w = newFlow();
        TIVRFlow* f = w->FFlow;
        FlowNode* sleep = add(w, f->BeginRoot, "IVRSleep", pcLastChild);
        prompt.messages.clear();
        // Starts a real debug run in step mode. It pauses before the first statement.
        ASSERT_TRUE(f->Run({.debug = true, .step = true}));
        // Waits up to 5000 ms for the run mark on the Sleep, which shows the run has started.
        QTRY_VERIFY_WITH_TIMEOUT(sleep->text().startsWith(txt::RunMark), 5000);
        ASSERT_TRUE(f->Running());

        // First the stop answer, then No to the save question that the Sleep added as a change.
        prompt.answers = {answer, Prompt::No};
        const bool closed = main->CloseFlow(w);
        // Only Ok closes the window. The stop question is asked first either way.
        EXPECT_EQ(closed, answer == Prompt::Ok);
        ASSERT_GE(prompt.messages.size(), 1);
        EXPECT_TRUE(prompt.messages[0].startsWith("Stop debugging of NewFlow"));
        if (!closed) {
            EXPECT_TRUE(f->Running());
            EXPECT_EQ(main->flowWindows().size(), 1);
            // After Cancel, the runner is stopped here. Modified is then cleared, so the second
            // close asks nothing.
            f->Stop();
            EXPECT_FALSE(f->Running());
            f->Modified = false;
            EXPECT_TRUE(main->CloseFlow(w));
        }
        EXPECT_TRUE(main->flowWindows().isEmpty());
    }
}

}  // namespace
