// The editor's main window: its actions, menus, tool bars and palette, opening, saving and closing
// flow windows, the edit commands, the window arrangement and the help commands.
#include "editor/mdimain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolBar>

#include "ui/aboutsorvixform.h"
#include "ui/flowtreemodel.h"
#include "ui/help.h"
#include "ui/prompt.h"
#include "editor/dialogs/editregistry.h"
#include "editor/flowform.h"
#include "editor/statementdrag.h"
#include "engine/flow.h"
#include "engine/statement.h"
#include "engine/texts.h"

namespace {

// The type set of the selected statement in w's flow tree, or 0 when there is no window, no
// selected node, or a node without a statement; the edit commands pass it to TfrmFlow::CanDo.
uint32_t selectedFlags(const TfrmFlow* w)
{
    if (!w) return 0;
    FlowNode* n = w->FFlow->tree().selected();
    return n && n->statement() ? n->statement()->GetTypeSet() : 0;
}

// The statement under the selected node of w's flow, or null when there is no window or no
// selection; callers take null as nothing to act on, which also covers a null window.
TIVRBase* selectedStatement(const TfrmFlow* w)
{
    if (!w) return nullptr;
    FlowNode* n = w->FFlow->tree().selected();
    return n ? n->statement() : nullptr;
}

// The file name with its last extension replaced, as the save dialogs propose it.
QString changeFileExt(const QString& fileName, const QString& ext)
{
    // slash is the last separator of either kind, so a dot inside a folder name is not taken for
    // the extension: "flows.old/main" gives "flows.old/main.txt", while "flows/main.svx" gives
    // "flows/main.txt".
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? fileName.left(dot) : fileName) + ext;
}

// How far the pointer moves from where the button went down, across or up and down, before a
// press on a palette button becomes a drag; a shorter move is still a click.
constexpr int PaletteDragDistance = 3;

// Whether a move to `pos` with the left button held on a palette button starts its drag. Both
// points are in the button's coordinates. The pointer must have gone PaletteDragDistance pixels
// from `press`, and lie right of and below the button's top left corner but within `frame`, the
// main window's size: that bound is the frame's, not the button's, so the drag may leave the
// button to the right and below, but not to the left or above.
bool startsPaletteDrag(QPoint press, QPoint pos, QSize frame)
{
    const QPoint moved = pos - press;
    if (std::abs(moved.x()) < PaletteDragDistance && std::abs(moved.y()) < PaletteDragDistance) return false;
    return pos.x() >= 1 && pos.y() >= 1 && pos.x() < frame.width() && pos.y() < frame.height();
}

}  // namespace

// Icons for the actions, by the image index createActions passes: file, open, save, run, stop,
// step and the three window arrangements. They come from the current application style, so their
// look follows it; any other index yields an empty icon.
QIcon toolBarImage(int index)
{
    QStyle* style = QApplication::style();
    switch (index) {
    case 0: return style->standardIcon(QStyle::SP_FileIcon);
    case 1: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case 2: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case 3: return style->standardIcon(QStyle::SP_MediaPlay);
    case 4: return style->standardIcon(QStyle::SP_MediaStop);
    case 5: return style->standardIcon(QStyle::SP_MediaSeekForward);
    case 6: return style->standardIcon(QStyle::SP_TitleBarNormalButton);
    case 7: return style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    case 8: return style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    default: return {};
    }
}

// ---- creation ----

TfrmSorvixEdit::TfrmSorvixEdit(std::shared_ptr<ITAPI3Device> device, QWidget* parent)
    : TSorvixForm(parent), TAPI3Device(std::move(device))
{
    setObjectName(QStringLiteral("TfrmSorvixEdit"));

    // 1. Caption.
    setWindowTitle(ProductTitle);
    setWindowState(Qt::WindowMaximized);

    // The area holds one QMdiSubWindow per flow window; scroll bars appear when sub windows reach
    // past its viewport.
    mdiArea = new QMdiArea(this);
    mdiArea->setBackground(QColor(128, 128, 128));
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);
    // Activation tells the flow window it became active; a window already marked closing, a sub
    // window holding something other than a TfrmFlow, or a null sub window does nothing.
    connect(mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (auto* w = sub ? qobject_cast<TfrmFlow*>(sub->widget()) : nullptr; w && !w->closing) w->FormActivate();
    });

    // 2. The process's telephony device came with the window (TAPI3Device).
    // 3. The debug options have not been chosen in this run.
    FOptionsConfirmed = false;

    // Order matters: the menus and tool bars add the actions created first, and the palette's
    // setup ends with SetEnglishHints, which needs FPalette filled.
    createActions();
    createMenus();
    createToolBars();
    // 4.-7. The palette.
    createPalette();
    // 10.
    EnableFlowActions(false);
    // EnableFlowActions leaves Stop alone, so it is turned off here by itself; SetRunActions later
    // sets it against Run, Step and Execute.
    acStop->setEnabled(false);
}

TfrmSorvixEdit::~TfrmSorvixEdit()
{
    // Flow windows go first: their flows call back into this window while they close. A runner
    // still going is stopped before its flow is freed.
    for (TfrmFlow* w : flowWindows())
        if (w->FFlow->Running()) w->FFlow->Stop();
    // Deleting each sub window frees the flow window it holds; the list is a copy taken before the
    // loop, so the deletions do not disturb the iteration.
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) delete sub;
}

void TfrmSorvixEdit::setTelephonyDevice(std::shared_ptr<ITAPI3Device> device)
{
    // Every open flow gets the new device, so flows opened before and after the change use the
    // same one.
    TAPI3Device = std::move(device);
    for (TfrmFlow* w : flowWindows()) w->FFlow->setDevice(TAPI3Device);
}

void TfrmSorvixEdit::createActions()
{
    // Each action belongs to the frame and is added to it, so its shortcut fires anywhere in the
    // main window; an empty key or a negative image leaves it without shortcut or icon, and the
    // icon gets its disabled look through withDisabledLook.
    auto action = [this](const QString& caption, const QKeySequence& key = {}, int image = -1) {
        auto* a = new QAction(caption, this);
        if (!key.isEmpty()) a->setShortcut(key);
        if (image >= 0) a->setIcon(withDisabledLook(toolBarImage(image)));
        // Shortcuts work wherever the focus is inside the frame, flow windows included.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    // Tool tip and status tip are the caption turned by TIVRFlow::CaptionToName; only the actions
    // shown on the tool bar get them.
    auto hinted = [](QAction* a) {
        a->setToolTip(TIVRFlow::CaptionToName(a->text()));
        a->setStatusTip(a->toolTip());
        return a;
    };

    acNew = hinted(action(txt::mnuNew, QKeySequence(Qt::CTRL | Qt::Key_N), 0));
    acOpen = hinted(action(txt::mnuOpen, QKeySequence(Qt::CTRL | Qt::Key_O), 1));
    acSave = hinted(action(txt::mnuSave, QKeySequence(Qt::CTRL | Qt::Key_S), 2));
    acSaveAs = action(txt::mnuSaveAs);
    acSaveFlowText = action(txt::mnuSaveFlowText);
    acClose = action(txt::mnuClose);
    acCloseAll = action(txt::mnuCloseAll);
    acExit = action(txt::mnuExit, QKeySequence(Qt::ALT | Qt::Key_F4));

    acProperty = action(txt::mnuProperty);
    // Return and keypad Enter both open the properties, replacing any single shortcut; editItem
    // therefore writes the key name by hand instead of reading one key.
    acProperty->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    acDelete = action(txt::mnuDelete, QKeySequence(Qt::Key_Delete));
    acBreakPoint = action(txt::mnuBreakPoint, QKeySequence(Qt::Key_F9));
    acClearAllBreakPoint = action(txt::mnuClearAllBreakPoint);
    acDisable = action(txt::mnuDisable, QKeySequence(Qt::Key_F4));
    acEnableAll = action(txt::mnuEnableAll);
    acExpandAllFlow = action(txt::mnuExpandAll);
    acCollapseAllFlow = action(txt::mnuCollapseAll);
    acExpandCurFlow = action(txt::mnuExpand);
    acCollapseCurFlow = action(txt::mnuCollapse);
    acAdd = action(txt::mnuAddFlow);
    acAddChildFirst = action(txt::mnuInsertChildFlow);

    acRun = hinted(action(txt::mnuRun, QKeySequence(Qt::Key_F5), 3));
    acStep = hinted(action(txt::mnuStep, QKeySequence(Qt::Key_F10), 5));
    acStop = hinted(action(txt::mnuStop, QKeySequence(Qt::SHIFT | Qt::Key_F5), 4));
    acExecute = action(txt::mnuExecute, QKeySequence(Qt::CTRL | Qt::Key_F5));
    acDebugOption = action(txt::mnuOption);

    acWindowCascade = action(txt::mnuCascade, {}, 6);
    acWindowTileHorizontal = action(txt::mnuTileHorizontal, {}, 7);
    acWindowTileVertical = action(txt::mnuTileVertical, {}, 8);
    acWindowMinimizeAll = action(txt::mnuMinimizeAll);
    acWindowArrange = action(txt::mnuArrangeIcons);
    acWindowNext = action(txt::mnuNext);
    acWindowPrevious = action(txt::mnuPrevious);

    acHelpContent = action(txt::mnuContents, QKeySequence(Qt::Key_F1));
    // The About caption is built from the product title between two fixed texts.
    acHelpAbout = action(txt::About + ProductTitle + txt::AboutTail);

    // New is an open with an empty name, which OpenFlowFile turns into an untitled flow.
    connect(acNew, &QAction::triggered, this, [this] { OpenFlowFile(QString()); });
    connect(acOpen, &QAction::triggered, this, &TfrmSorvixEdit::acOpenExecute);
    connect(acSave, &QAction::triggered, this, &TfrmSorvixEdit::acSaveExecute);
    connect(acSaveAs, &QAction::triggered, this, &TfrmSorvixEdit::acSaveAsExecute);
    connect(acSaveFlowText, &QAction::triggered, this, &TfrmSorvixEdit::acSaveFlowTextExecute);
    connect(acClose, &QAction::triggered, this, &TfrmSorvixEdit::acCloseExecute);
    connect(acCloseAll, &QAction::triggered, this, [this] { CloseAllFlows(); });
    // Exit closes the frame, so it passes through closeEvent and is refused if any flow will not
    // close.
    connect(acExit, &QAction::triggered, this, &QWidget::close);
    connect(acProperty, &QAction::triggered, this, &TfrmSorvixEdit::acPropertyExecute);
    connect(acDelete, &QAction::triggered, this, &TfrmSorvixEdit::acDeleteExecute);
    connect(acBreakPoint, &QAction::triggered, this, &TfrmSorvixEdit::acBreakPointExecute);
    connect(acClearAllBreakPoint, &QAction::triggered, this, &TfrmSorvixEdit::acClearAllBreakPointExecute);
    connect(acDisable, &QAction::triggered, this, &TfrmSorvixEdit::acDisableExecute);
    connect(acEnableAll, &QAction::triggered, this, &TfrmSorvixEdit::acEnableAllExecute);
    connect(acExpandAllFlow, &QAction::triggered, this, &TfrmSorvixEdit::acExpandAllFlowExecute);
    connect(acCollapseAllFlow, &QAction::triggered, this, &TfrmSorvixEdit::acCollapseAllFlowExecute);
    connect(acExpandCurFlow, &QAction::triggered, this, &TfrmSorvixEdit::acExpandCurFlowExecute);
    connect(acCollapseCurFlow, &QAction::triggered, this, &TfrmSorvixEdit::acCollapseCurFlowExecute);
    connect(acAdd, &QAction::triggered, this, &TfrmSorvixEdit::acAddExecute);
    connect(acAddChildFirst, &QAction::triggered, this, &TfrmSorvixEdit::acAddChildFirstExecute);
    connect(acRun, &QAction::triggered, this, [this] { StartFlow(true, false); });
    connect(acStep, &QAction::triggered, this, [this] { StartFlow(true, true); });
    connect(acExecute, &QAction::triggered, this, [this] { StartFlow(false, false); });
    // Stop acts on the flow being debugged, FDebugWindow, not on the active window; with no flow
    // under debugging it does nothing.
    connect(acStop, &QAction::triggered, this, [this] {
        if (FDebugWindow) FDebugWindow->FFlow->Stop();
    });
    connect(acDebugOption, &QAction::triggered, this, [this] { ShowDebugOptions(); });
    connect(acWindowCascade, &QAction::triggered, this, &TfrmSorvixEdit::acWindowCascadeExecute);
    connect(acWindowTileHorizontal, &QAction::triggered, this, &TfrmSorvixEdit::acWindowTileHorizontalExecute);
    connect(acWindowTileVertical, &QAction::triggered, this, &TfrmSorvixEdit::acWindowTileVerticalExecute);
    connect(acWindowMinimizeAll, &QAction::triggered, this, &TfrmSorvixEdit::acWindowMinimizeAllExecute);
    connect(acWindowArrange, &QAction::triggered, this, &TfrmSorvixEdit::acWindowArrangeExecute);
    // Next and Previous go straight to the area and cycle through its sub windows.
    connect(acWindowNext, &QAction::triggered, mdiArea, &QMdiArea::activateNextSubWindow);
    connect(acWindowPrevious, &QAction::triggered, mdiArea, &QMdiArea::activatePreviousSubWindow);
    connect(acHelpContent, &QAction::triggered, this, &TfrmSorvixEdit::acHelpContentExecute);
    connect(acHelpAbout, &QAction::triggered, this, &TfrmSorvixEdit::acHelpAboutExecute);
}

// A menu item that runs the command. The command keeps its key and stays enabled; the item shows
// the key and is enabled by the menu's own rules.
QAction* TfrmSorvixEdit::editItem(QAction* command, bool checkable)
{
    QString text = command->text();
    // The Property key is shown by its keyboard name, Enter, as on the key cap.
    if (command == acProperty)
        text += QStringLiteral("\tEnter");
    else if (!command->shortcut().isEmpty())
        text += QLatin1Char('\t') + command->shortcut().toString(QKeySequence::NativeText);
    // The item gets no shortcut of its own; the text after the tab only shows the key, which stays
    // with the command alone.
    auto* item = new QAction(text, this);
    item->setCheckable(checkable);
    // Triggering the item triggers the command, so the handler runs the same way from the menu as
    // from the key; since the key bypasses the item's enabled state, handlers repeat the checks
    // they need.
    connect(item, &QAction::triggered, command, &QAction::trigger);
    return item;
}

void TfrmSorvixEdit::createMenus()
{
    QMenuBar* bar = menuBar();

    mnuFile = bar->addMenu(txt::mnuFile);
    mnuFile->addActions({acNew, acOpen, acSave, acSaveAs, acSaveFlowText, acClose, acCloseAll});
    mnuFile->addSeparator();
    mnuFile->addAction(acExit);

    mnuEdit = bar->addMenu(txt::mnuEdit);
    // The Edit menu and the flow pop-up each get their own items forwarding to the same commands,
    // so each can be enabled and checked on its own as it opens.
    mnuEditItems.property = editItem(acProperty);
    mnuEditItems.del = editItem(acDelete);
    mnuEditItems.breakPoint = editItem(acBreakPoint, true);
    mnuEditItems.clearAllBreakPoint = editItem(acClearAllBreakPoint);
    mnuEditItems.disable = editItem(acDisable, true);
    mnuEditItems.enableAll = editItem(acEnableAll);
    mnuEdit->addAction(mnuEditItems.property);
    mnuEdit->addSeparator();
    mnuEdit->addAction(mnuEditItems.del);
    mnuEdit->addSeparator();
    mnuEdit->addActions({mnuEditItems.breakPoint, mnuEditItems.clearAllBreakPoint});
    mnuEdit->addSeparator();
    mnuEdit->addActions({mnuEditItems.disable, mnuEditItems.enableAll});
    // Enabling and check marks are worked out each time the menu is about to show, from the active
    // flow's selection.
    connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmSorvixEdit::mnuEditPopup);

    mnuView = bar->addMenu(txt::mnuView);
    mnuToolBar = mnuView->addAction(txt::mnuToolBar);
    mnuToolBar->setCheckable(true);
    mnuToolBar->setChecked(true);
    mnuStatementBar = mnuView->addMenu(txt::mnuStatementBar);
    mnuStatementVisible = mnuStatementBar->addAction(txt::mnuVisible);
    mnuStatementVisible->setCheckable(true);
    mnuStatementVisible->setChecked(true);
    mnuStatementBar->addSeparator();
    mnuStatementText = mnuStatementBar->addAction(txt::mnuText);
    mnuStatementText->setCheckable(true);
    mnuStatementText->setChecked(true);
    mnuView->addSeparator();
    mnuViewItems.expandAll = editItem(acExpandAllFlow);
    mnuViewItems.expand = editItem(acExpandCurFlow);
    mnuViewItems.collapse = editItem(acCollapseCurFlow);
    mnuViewItems.collapseAll = editItem(acCollapseAllFlow);
    mnuView->addActions({mnuViewItems.expandAll, mnuViewItems.expand, mnuViewItems.collapse, mnuViewItems.collapseAll});
    connect(mnuView, &QMenu::aboutToShow, this, &TfrmSorvixEdit::mnuViewPopup);
    // The check marks follow the user's clicks; the handlers flip the bars.
    connect(mnuToolBar, &QAction::triggered, this, &TfrmSorvixEdit::mnuToolBarClick);
    connect(mnuStatementVisible, &QAction::triggered, this, &TfrmSorvixEdit::mnuStatementVisibleClick);
    connect(mnuStatementText, &QAction::triggered, this, &TfrmSorvixEdit::mnuStatementTextClick);

    mnuDebug = bar->addMenu(txt::mnuDebug);
    mnuDebug->addActions({acRun, acStep, acStop});
    mnuDebug->addSeparator();
    mnuDebug->addAction(acExecute);
    mnuDebug->addSeparator();
    mnuDebug->addAction(acDebugOption);

    mnuWindow = bar->addMenu(txt::mnuWindow);
    connect(mnuWindow, &QMenu::aboutToShow, this, &TfrmSorvixEdit::mnuWindowPopup);
    // Filled once now so the menu is not empty before its first opening; after that it is rebuilt
    // each time it opens.
    mnuWindowPopup();

    mnuHelp = bar->addMenu(txt::mnuHelp);
    mnuHelp->addAction(acHelpContent);
    mnuHelp->addSeparator();
    mnuHelp->addAction(acHelpAbout);

    // The flow pop-up, shown by popmFlowShow, holds the edit items plus the expand and collapse
    // items, which updateEditItems touches only when called for the pop-up.
    popmFlow = new QMenu(this);
    popmFlowItems.property = editItem(acProperty);
    popmFlowItems.del = editItem(acDelete);
    popmFlowItems.breakPoint = editItem(acBreakPoint, true);
    popmFlowItems.clearAllBreakPoint = editItem(acClearAllBreakPoint);
    popmFlowItems.disable = editItem(acDisable, true);
    popmFlowItems.enableAll = editItem(acEnableAll);
    popmFlowItems.expandAll = editItem(acExpandAllFlow);
    popmFlowItems.collapseAll = editItem(acCollapseAllFlow);
    popmFlowItems.expand = editItem(acExpandCurFlow);
    popmFlowItems.collapse = editItem(acCollapseCurFlow);
    popmFlow->addAction(popmFlowItems.property);
    popmFlow->addSeparator();
    popmFlow->addAction(popmFlowItems.del);
    popmFlow->addSeparator();
    popmFlow->addActions({popmFlowItems.breakPoint, popmFlowItems.clearAllBreakPoint});
    popmFlow->addSeparator();
    popmFlow->addActions({popmFlowItems.disable, popmFlowItems.enableAll});
    popmFlow->addSeparator();
    popmFlow->addActions(
        {popmFlowItems.expandAll, popmFlowItems.collapseAll, popmFlowItems.expand, popmFlowItems.collapse});
    popmFlow->addSeparator();
    connect(popmFlow, &QMenu::aboutToShow, this, &TfrmSorvixEdit::popmFlowPopup);

    // The palette's context menu uses the two add commands directly; popmCommandBarPopup shows or
    // hides them before it opens.
    popmCommandBar = new QMenu(this);
    popmCommandBar->addActions({acAdd, acAddChildFirst});
}

void TfrmSorvixEdit::createToolBars()
{
    tbarTool = new QToolBar(this);
    tbarTool->setObjectName(QStringLiteral("tbarTool"));
    tbarTool->setMovable(false);
    tbarTool->setFloatable(false);
    // Small 16 pixel icons; the bar stays docked at the top and cannot be moved or floated.
    tbarTool->setIconSize(QSize(16, 16));
    tbarTool->addActions({acNew, acOpen, acSave});
    tbarTool->addSeparator();
    tbarTool->addActions({acRun, acStep, acStop});
    addToolBar(Qt::TopToolBarArea, tbarTool);
}

void TfrmSorvixEdit::createPalette()
{
    tbarCommand = new QToolBar(this);
    tbarCommand->setObjectName(QStringLiteral("tbarCommand"));
    tbarCommand->setOrientation(Qt::Vertical);
    tbarCommand->setMovable(false);
    tbarCommand->setFloatable(false);
    // The panel owns the statement and category buttons; the tool bar holds just this one widget.
    palettePanel = new TStatementPanel(tbarCommand);
    tbarCommand->addWidget(palettePanel);
    addToolBar(Qt::LeftToolBarArea, tbarCommand);

    // 4. FPalette in palette order; 6. tag, caption, hint and image from the class.
    FPalette = palettePanel->buttons;
    for (TPaletteButton* b : FPalette) {
        const ClassInfo* c = b->statementClass();
        b->setText(c->GetTypeName());
        b->setHint(c->GetTypeName());
        b->setIcon(statementImage(c->image));
        // The filter routes this button's mouse, context menu and drag events to
        // paletteButtonEvent.
        b->installEventFilter(this);
        connect(b, &QToolButton::clicked, this, [this, b] {
            // A click from a mouse release uses the modifiers recorded at that release by the
            // filter; any other click uses the keys held now. The flag is cleared so a later click
            // cannot reuse old modifiers.
            const Qt::KeyboardModifiers mods = releaseSeen_ ? releaseModifiers_ : QGuiApplication::keyboardModifiers();
            releaseSeen_ = false;
            tbtnClick(b, mods);
        });
    }
    // 5. The categories.
    tbtnDataDefine = palettePanel->categories[0];
    tbtnDataOperate = palettePanel->categories[1];
    tbtnFlowControl = palettePanel->categories[2];
    tbtnCardOperate = palettePanel->categories[3];
    const auto& cats = PaletteCategories();
    for (int c = 0; c < 4; ++c) {
        TPaletteButton* b = palettePanel->categories[size_t(c)];
        b->setText(*cats[size_t(c)].caption);
        b->setHint(*cats[size_t(c)].caption);
        b->setIcon(statementImage(cats[size_t(c)].image));
        connect(b, &QToolButton::clicked, this, [this, c] { tbtnCategoryClick(c); });
    }
    // Captions start on, matching the checked Text item in the View menu.
    palettePanel->setShowCaptions(true);
    // 7.
    SetEnglishHints(true);
}

QMenu* TfrmSorvixEdit::createPopupMenu()
{
    // The bars are shown and hidden through the View menu only, so its check marks stay true.
    return nullptr;
}

// ---- enabling ----

void TfrmSorvixEdit::EnableFlowActions(bool enabled)
{
    // Everything that needs an open flow, including the palette. Stop is not in the list:
    // SetRunActions governs it.
    for (QAction* a : {acSave, acSaveAs, acSaveFlowText, acClose, acCloseAll, acRun, acStep, acExecute, acWindowNext,
                       acWindowPrevious})
        a->setEnabled(enabled);
    EnablePalette(enabled);
}

void TfrmSorvixEdit::EnablePalette(bool enabled)
{
    for (TPaletteButton* b : FPalette) b->setEnabled(enabled);
}

void TfrmSorvixEdit::SetEnglishHints(bool setTexts)
{
    // With IsChinese set, no button gets the English hint or the tip switched on here.
    if (IsChinese) return;
    // The buttons whose palette entry carries a longer English hint.
    const auto& classes = PaletteClasses();
    // Entry i of PaletteClasses is taken as FPalette[i]; with setTexts false only the tips are
    // switched on again, as after the caption toggle.
    for (size_t i = 0; i < classes.size(); ++i) {
        if (!classes[i].englishHint) continue;
        if (setTexts) FPalette[i]->setHint(QLatin1String(classes[i].englishHint));
        FPalette[i]->setShowHint(true);
    }
}

void TfrmSorvixEdit::SetRunActions(bool enabled)
{
    acRun->setEnabled(enabled);
    acStep->setEnabled(enabled);
    acExecute->setEnabled(enabled);
    // Stop is on exactly when the other three are off, so while a flow runs only Stop is usable.
    acStop->setEnabled(!enabled);
}

// ---- flow windows ----

QMdiSubWindow* TfrmSorvixEdit::subWindowOf(const TfrmFlow* window) const
{
    // Linear search; null when the window is not hosted in the area.
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->widget() == window) return sub;
    return nullptr;
}

QList<TfrmFlow*> TfrmSorvixEdit::flowWindows() const
{
    QList<TfrmFlow*> list;
    // In creation order, leaving out windows marked closing and any sub window that does not hold
    // a flow window; the Window menu numbers windows in this order.
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* w = qobject_cast<TfrmFlow*>(sub->widget()); w && !w->closing) list << w;
    return list;
}

TfrmFlow* TfrmSorvixEdit::activeFlowWindow() const
{
    if (QMdiSubWindow* sub = mdiArea->currentSubWindow())
        if (auto* w = qobject_cast<TfrmFlow*>(sub->widget()); w && !w->closing) return w;
    // While the frame is being set up or a window has just gone, the last one active counts.
    const QList<QMdiSubWindow*> history = mdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    // The history list ends with the most recently active window, so walking it backwards finds
    // the latest usable one; null when no flow window is open.
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        if (auto* w = qobject_cast<TfrmFlow*>((*it)->widget()); w && !w->closing) return w;
    return nullptr;
}

bool TfrmSorvixEdit::sameFlowFile(const QString& a, const QString& b)
{
    // An empty name belongs to an untitled flow, so two untitled flows never count as the same
    // file.
    if (a.isEmpty() || b.isEmpty()) return false;
    // An existing file is compared by its canonical path, which resolves links and dots; a name
    // that does not exist yet falls back to the cleaned absolute path, so "a/../main.svx" and
    // "main.svx" from the same folder still match.
    auto key = [](const QString& name) {
        const QFileInfo fi(name);
        const QString canonical = fi.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
    };
    return key(a) == key(b);
}

TfrmFlow* TfrmSorvixEdit::findFlowWindow(const QString& fileName) const
{
    // The first open window on that file, or null.
    for (TfrmFlow* w : flowWindows())
        if (sameFlowFile(w->FFlow->FileName, fileName)) return w;
    return nullptr;
}

void TfrmSorvixEdit::showFlowWindow(TfrmFlow* window)
{
    QMdiSubWindow* sub = subWindowOf(window);
    if (!sub) return;
    // A minimised window is restored before it is raised and made active.
    if (sub->isMinimized()) sub->showNormal();
    sub->show();
    sub->raise();
    mdiArea->setActiveSubWindow(sub);
}

void TfrmSorvixEdit::showError(const QString& text)
{
    Prompt::instance().message(this, text, ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
}

void TfrmSorvixEdit::OpenFlowFile(const QString& fileName)
{
    // An empty name opens an untitled flow and skips the checks below.
    QString name = fileName;
    if (!name.isEmpty()) {
        const QFileInfo fi(name);
        // A pipe or a device goes on to the load, which refuses it and says why.
        if (!fi.exists() || fi.isDir()) return;
        if (TfrmFlow* w = findFlowWindow(name)) {
            showFlowWindow(w);
            return;
        }
        // The flow keeps the absolute name: its relative wave and data paths start from its folder.
        name = fi.absoluteFilePath();
    }
    QString error;
    // The flow window loads the file while it is built and reports a failure through error.
    auto* w = new TfrmFlow(this, name, &error);
    if (!error.isEmpty()) {
        showError(error);
        // The failed window goes through CloseFlow like any other, which also turns the flow
        // actions off when no other flow is open.
        CloseFlow(w);
        return;
    }
    // Only a named flow moves the folder the dialogs start in.
    if (!name.isEmpty()) FLastFolder = QFileInfo(name).absolutePath();
    // The new window is already counted, so a count of one means it is the first: the flow actions
    // are turned on then and at no other opening.
    if (flowWindows().size() == 1) EnableFlowActions(true);
    if (const QString note = w->FFlow->LoadNote; !note.isEmpty()) {
        // Said once: the flow counts as changed, so its save takes what was removed out of the file.
        w->UpdateCaption(true);
        Prompt::instance().message(this, QDir::toNativeSeparators(name) + QStringLiteral(": ") + note, ProductTitle,
                                   Prompt::Kind::Information, Prompt::Buttons::Ok);
    }
}

// A flow without a file asks for a name in the dialog titled as for Save, whoever asked.
bool TfrmSorvixEdit::saveFlowOf(TfrmFlow* w, QObject*, QString* error)
{
    error->clear();
    if (!w) return false;
    // An untitled flow goes to Save As, titled for Save by passing acSave.
    if (w->FFlow->FileName.isEmpty()) return saveFlowAsOf(w, acSave, error);
    // Success needs both a true result and an empty error; either failing leaves FLastFolder and
    // the recovery copy as they are.
    if (!w->FFlow->SaveToFile(error) || !error->isEmpty()) return false;
    FLastFolder = QFileInfo(w->FFlow->FileName).absolutePath();
    DropRecoveryCopy(w);
    return true;
}

bool TfrmSorvixEdit::saveFlowAsOf(TfrmFlow* w, QObject* sender, QString* error)
{
    error->clear();
    if (!w) return false;
    TIVRFlow* f = w->FFlow;
    // Only the Save action as sender gets the Save title; any other sender, null included, gets
    // the Save As title.
    const QString title = sender == acSave ? TIVRFlow::CaptionToName(txt::mnuSave) : txt::SaveAsTitle;
    // An untitled flow proposes its name in the last folder, a named one its current file.
    const QString proposed = f->FileName.isEmpty() ? newFlowProposal(*f) : f->FileName;
    // Two windows on one file would overwrite each other's work on every save: refused in the
    // dialog, before it asks whether to replace the file.
    const auto heldElsewhere = [this, w](const QString& name) {
        TfrmFlow* other = findFlowWindow(name);
        return other && other != w ? txt::FileOpenInOtherWindow + QDir::toNativeSeparators(name) : QString();
    };
    const QString chosen = Prompt::instance().saveFileName(this, title, proposed, Prompt::qtFilter(txt::FlowFileFilter),
                                                           QStringLiteral("SVX"), heldElsewhere);
    if (chosen.isEmpty()) return false;
    *error = heldElsewhere(chosen);
    if (!error->isEmpty()) return false;
    if (!f->SaveAs(chosen, error) || !error->isEmpty()) return false;
    FLastFolder = QFileInfo(chosen).absolutePath();
    DropRecoveryCopy(w);
    return true;
}

bool TfrmSorvixEdit::SaveFlow(QObject* sender, QString* error)
{
    // Both act on the active flow window; with none, the helpers clear the error and return false.
    return saveFlowOf(activeFlowWindow(), sender, error);
}

bool TfrmSorvixEdit::SaveFlowAs(QObject* sender, QString* error)
{
    return saveFlowAsOf(activeFlowWindow(), sender, error);
}

bool TfrmSorvixEdit::queryCloseFlow(TfrmFlow* w)
{
    TIVRFlow* f = w->FFlow;
    Prompt& prompt = Prompt::instance();
    // A running flow must first be stopped with the user's consent; a refusal, or a flow still
    // running after Stop, keeps the window open.
    if (f->Running()) {
        if (prompt.message(this, txt::StopDebuggingOf + f->FlowName + QStringLiteral(" ?"), ProductTitle,
                           Prompt::Kind::Question, Prompt::Buttons::OkCancel) != Prompt::Ok)
            return false;
        f->Stop();
        // A runner that would not stop keeps its window: freeing the flow under it is not safe.
        if (f->Running()) return false;
    }
    // A modified flow asks Yes, No or Cancel: Yes saves and keeps the window if the save fails or
    // its dialog is cancelled, No drops the recovery copy, Cancel keeps the window.
    if (f->Modified) {
        const int answer = prompt.message(this, txt::SaveChangesTo + f->FlowName + QStringLiteral(" ?"), ProductTitle,
                                          Prompt::Kind::Question, Prompt::Buttons::YesNoCancel);
        if (answer == Prompt::Yes) {
            // The closing window's own flow is saved, whichever window is active.
            QString error;
            if (!saveFlowOf(w, acSave, &error)) {
                if (!error.isEmpty()) showError(error);
                return false;
            }
        } else if (answer == Prompt::No) {
            // The changes are declined, and with them the copy they were recovered from.
            DropRecoveryCopy(w);
        } else {
            return false;
        }
    }
    // true means the window may now be destroyed.
    return true;
}

void TfrmSorvixEdit::destroyFlowWindow(TfrmFlow* w)
{
    // Marked closing first, so flowWindows and activeFlowWindow stop returning it while it goes.
    w->closing = true;
    if (FDebugWindow == w) FDebugWindow = nullptr;
    // The palette's pop-up button is forgotten when no flow is left to add its statement to.
    if (FPopupButton && !activeFlowWindow()) FPopupButton = nullptr;
    // A close that came from the window itself is finished by Qt, which frees the window then.
    if (w->inCloseEvent()) return;
    w->closeApproved = true;
    if (QMdiSubWindow* sub = subWindowOf(w)) {
        // Both states are read before the sub window is removed and deleted.
        const bool wasCurrent = mdiArea->currentSubWindow() == sub;
        const bool wasMaximized = sub->isMaximized();
        mdiArea->removeSubWindow(sub);
        delete sub;
        if (wasCurrent) {
            const QList<QMdiSubWindow*> history = mdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
            if (!history.isEmpty()) {
                // history.last() is the most recently active of the windows left.
                mdiArea->setActiveSubWindow(history.last());
                // The area took the maximised state back from the window it made normal when
                // the closed one was maximised: the next one shows as the closed one did.
                if (wasMaximized && !history.last()->isMinimized()) history.last()->showMaximized();
            }
        }
    } else {
        // A window the area does not hold is freed directly.
        delete w;
    }
}

bool TfrmSorvixEdit::CloseFlow(TfrmFlow* w)
{
    if (!w) return false;
    const bool closed = queryCloseFlow(w);
    if (closed) destroyFlowWindow(w);
    // Checked after a refusal too, so the actions always match whether any flow remains.
    if (flowWindows().isEmpty()) EnableFlowActions(false);
    return closed;
}

bool TfrmSorvixEdit::CloseAllFlows()
{
    // Each closed window is marked closing, so activeFlowWindow moves on to another; the first
    // refusal stops the loop and leaves that window and the rest open.
    while (TfrmFlow* w = activeFlowWindow())
        if (!CloseFlow(w)) return false;
    return true;
}

void TfrmSorvixEdit::closeEvent(QCloseEvent* event)
{
    // The frame closes only once every flow window has closed.
    if (CloseAllFlows())
        event->accept();
    else
        event->ignore();
}

// ---- file commands ----

void TfrmSorvixEdit::acOpenExecute()
{
    // The dialog starts in the folder last opened from or saved to.
    const QString name = Prompt::instance().openFileName(this, TIVRFlow::CaptionToName(txt::mnuOpen), FLastFolder,
                                                         Prompt::qtFilter(txt::FlowFileFilter));
    if (!name.isEmpty()) OpenFlowFile(name);
}

void TfrmSorvixEdit::acSaveExecute()
{
    QString error;
    // No sender: an untitled flow still gets the Save title from saveFlowOf. A cancelled dialog
    // leaves the error empty and nothing is shown.
    SaveFlow(nullptr, &error);
    if (!error.isEmpty()) showError(error);
}

void TfrmSorvixEdit::acSaveAsExecute()
{
    QString error;
    // acSaveAs as sender gives the dialog the Save As title.
    SaveFlowAs(acSaveAs, &error);
    if (!error.isEmpty()) showError(error);
}

QString TfrmSorvixEdit::newFlowProposal(const TIVRFlow& flow) const
{
    // The flow's name, in the folder last opened from or saved to.
    return FLastFolder.isEmpty() ? flow.FlowName : QDir(FLastFolder).filePath(flow.FlowName);
}

void TfrmSorvixEdit::acSaveFlowTextExecute()
{
    TfrmFlow* w = activeFlowWindow();
    if (!w) return;
    TIVRFlow* f = w->FFlow;
    // An untitled flow proposes its name; a named one its file with ".txt" in place of the
    // extension. Writing the text changes neither FLastFolder nor the flow's file name here.
    const QString proposed =
        f->FileName.isEmpty() ? newFlowProposal(*f) : changeFileExt(f->FileName, QStringLiteral(".txt"));
    const QString chosen = Prompt::instance().saveFileName(
        this, txt::SaveFlowTextTitle, proposed, Prompt::qtFilter(txt::TextFileFilter), QStringLiteral("TXT"));
    if (chosen.isEmpty()) return;
    QString error;
    f->SaveFlowText(chosen, &error);
    if (!error.isEmpty()) showError(error);
}

void TfrmSorvixEdit::acCloseExecute()
{
    // With no active window CloseFlow gets null and does nothing.
    CloseFlow(activeFlowWindow());
}

// ---- edit commands: they act on the active flow, whatever the menus show ----

void TfrmSorvixEdit::acPropertyExecute()
{
    TfrmFlow* w = activeFlowWindow();
    if (!w) return;
    // Pointing PressedNode at the selection makes TreeDblClick act as if the selected node had
    // been double-clicked.
    w->FFlow->PressedNode = w->FFlow->tree().selected();
    w->FFlow->TreeDblClick();
}

void TfrmSorvixEdit::acDeleteExecute()
{
    // The runner reads the tree: nothing is deleted while the flow runs, also not by the key.
    TfrmFlow* w = activeFlowWindow();
    // Besides the flow not running, a statement must be selected.
    if (!w || w->FFlow->Running() || !selectedStatement(w)) return;
    w->FFlow->DeleteStatement();
}

void TfrmSorvixEdit::acBreakPointExecute()
{
    // The key obeys the same permission as the menu item.
    TfrmFlow* w = activeFlowWindow();
    // selectedStatement of a null window is null, so w is not used when there is no active flow.
    if (!selectedStatement(w) || !TfrmFlow::CanDo(0, selectedFlags(w), 6)) return;
    w->FFlow->ToggleBreakPoint();
}

void TfrmSorvixEdit::acDisableExecute()
{
    TfrmFlow* w = activeFlowWindow();
    // Same checks as for break points, with the CanDo index the Disable item uses.
    if (!selectedStatement(w) || !TfrmFlow::CanDo(0, selectedFlags(w), 7)) return;
    w->FFlow->ToggleEnabled();
}

void TfrmSorvixEdit::acClearAllBreakPointExecute()
{
    // The flow-wide commands need only an active window; with none they do nothing.
    if (TfrmFlow* w = activeFlowWindow()) w->FFlow->ClearAllBreakPoints();
}

void TfrmSorvixEdit::acEnableAllExecute()
{
    if (TfrmFlow* w = activeFlowWindow()) w->FFlow->EnableAll();
}

void TfrmSorvixEdit::acExpandAllFlowExecute()
{
    if (TfrmFlow* w = activeFlowWindow()) w->ExpandFlow();
}

void TfrmSorvixEdit::acCollapseAllFlowExecute()
{
    if (TfrmFlow* w = activeFlowWindow()) w->CollapseFlow();
}

void TfrmSorvixEdit::acExpandCurFlowExecute()
{
    TfrmFlow* w = activeFlowWindow();
    if (!w) return;
    FlowTree& tree = w->FFlow->tree();
    FlowNode* node = tree.selected();
    if (!node) return;
    // Walks the nodes from the selection in tree order while they are still inside its subtree,
    // expanding each one with children, so the whole branch opens, not just the selected node.
    for (FlowNode* n = node; n && n->isInside(node); n = n->nextInTree())
        if (n->hasChildren()) tree.setExpanded(n, true);
}

void TfrmSorvixEdit::acCollapseCurFlowExecute()
{
    TfrmFlow* w = activeFlowWindow();
    if (!w) return;
    // Only the selected node closes; nodes below it keep their own expanded state for when it
    // opens again.
    if (FlowNode* node = w->FFlow->tree().selected()) w->FFlow->tree().setExpanded(node, false);
}

void TfrmSorvixEdit::acAddExecute()
{
    TfrmFlow* w = activeFlowWindow();
    // FPopupButton is the button whose context menu was last opened; the statement class is taken
    // from it.
    if (w && FPopupButton) w->AddToFlow(FPopupButton->statementClass());
}

void TfrmSorvixEdit::acAddChildFirstExecute()
{
    TfrmFlow* w = activeFlowWindow();
    if (w && FPopupButton) w->AddToChildFlow(FPopupButton->statementClass());
}

// ---- menus as they open ----

void TfrmSorvixEdit::updateEditItems(const EditItems& items, bool popup)
{
    TfrmFlow* w = activeFlowWindow();
    TIVRBase* s = selectedStatement(w);
    const uint32_t t = selectedFlags(w);
    // Commands on the selected statement need one.
    const bool any = s != nullptr;

    items.property->setEnabled(any && TfrmFlow::CanDo(0, t, 2));
    // Delete is also off while the flow runs, matching acDeleteExecute.
    items.del->setEnabled(any && !w->FFlow->Running() && TfrmFlow::CanDo(0, t, 3));
    if (any && TfrmFlow::CanDo(0, t, 6)) {
        items.breakPoint->setEnabled(true);
        items.breakPoint->setChecked(s->breakPoint());
    } else {
        items.breakPoint->setEnabled(false);
        items.breakPoint->setChecked(false);
    }
    // This comes after the break point part: for a disabled statement the break point item is
    // forced unchecked and off, whatever was set above.
    if (any && TfrmFlow::CanDo(0, t, 7)) {
        items.disable->setEnabled(true);
        items.disable->setChecked(!s->enabled());
        if (!s->enabled()) {
            items.breakPoint->setChecked(false);
            items.breakPoint->setEnabled(false);
        }
    } else {
        items.disable->setEnabled(false);
        items.disable->setChecked(false);
    }
    const bool flow = w != nullptr;
    items.clearAllBreakPoint->setEnabled(flow);
    items.enableAll->setEnabled(flow);
    // Only the pop-up's set holds the expand and collapse items; the Edit menu's set leaves them
    // out.
    if (popup)
        for (QAction* a : {items.expandAll, items.collapseAll, items.expand, items.collapse}) a->setEnabled(flow);
}

void TfrmSorvixEdit::mnuEditPopup()
{
    updateEditItems(mnuEditItems, false);
}

void TfrmSorvixEdit::popmFlowPopup()
{
    updateEditItems(popmFlowItems, true);
}

void TfrmSorvixEdit::mnuViewPopup()
{
    const bool flow = activeFlowWindow() != nullptr;
    for (QAction* a : {mnuViewItems.expandAll, mnuViewItems.expand, mnuViewItems.collapse, mnuViewItems.collapseAll})
        a->setEnabled(flow);
}

void TfrmSorvixEdit::popmFlowShow(const QPoint& globalPos)
{
    popmFlow->popup(globalPos);
}

void TfrmSorvixEdit::mnuWindowPopup()
{
    // Rebuilt each time it opens, so the list of windows and the check mark follow the current
    // state.
    mnuWindow->clear();
    mnuWindow->addActions({acWindowCascade, acWindowTileHorizontal, acWindowTileVertical, acWindowNext,
                           acWindowPrevious, acWindowMinimizeAll, acWindowArrange});
    const QList<TfrmFlow*> windows = flowWindows();
    // Next and Previous are not in this list: EnableFlowActions governs them.
    for (QAction* a :
         {acWindowCascade, acWindowTileHorizontal, acWindowTileVertical, acWindowMinimizeAll, acWindowArrange})
        a->setEnabled(!windows.isEmpty());
    if (windows.isEmpty()) return;
    mnuWindow->addSeparator();
    TfrmFlow* active = activeFlowWindow();
    int number = 1;
    for (TfrmFlow* w : windows) {
        QString caption = w->windowTitle();
        // A literal & is doubled so a caption does not create a mnemonic.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine windows get a numbered accelerator, "&1" to "&9"; from the tenth on the
        // caption stands alone. With eleven windows, the last two show without numbers.
        QAction* item = mnuWindow->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(caption) : caption);
        ++number;
        item->setCheckable(true);
        item->setChecked(w == active);
        connect(item, &QAction::triggered, this, [this, w] {
            // The window may have closed since the menu was built; the item then does nothing.
            if (flowWindows().contains(w)) showFlowWindow(w);
        });
    }
}

void TfrmSorvixEdit::popmCommandBarPopup(TPaletteButton* button)
{
    // The button is recorded even when the menu will not open, for acAddExecute and
    // acAddChildFirstExecute.
    FPopupButton = button;
    TfrmFlow* w = activeFlowWindow();
    // Adding needs a button with a statement class, an active flow that is not running and a
    // selected statement.
    const bool usable = button && button->statementClass() && w && !w->FFlow->Running() && selectedStatement(w);
    const uint32_t s = usable ? button->statementClass()->typeSet : 0;
    const uint32_t t = selectedFlags(w);
    // CanDo gets the button's type set and the selected statement's type set, each add command
    // with its own index; with usable false both stay hidden.
    acAdd->setVisible(usable && TfrmFlow::CanDo(s, t, 0));
    acAddChildFirst->setVisible(usable && TfrmFlow::CanDo(s, t, 1));
}

// ---- window commands ----

namespace {
// The windows the arrangement commands place: visible and not minimised, in creation order.
QList<QMdiSubWindow*> shownWindows(QMdiArea* area)
{
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible() && !sub->isMinimized()) list << sub;
    return list;
}
}  // namespace

void TfrmSorvixEdit::acWindowCascadeExecute()
{
    // Each window's title bar just below the one before, every window most of the area; the
    // active one on top. Past the steps that keep the windows that large, the next starts at the
    // top again.
    QList<QMdiSubWindow*> windows = shownWindows(mdiArea);
    if (windows.isEmpty()) return;
    // The active window is moved to the end so it is placed, raised and activated last, on top of
    // the others.
    if (QMdiSubWindow* active = mdiArea->currentSubWindow(); windows.removeOne(active)) windows.append(active);
    const QRect area = mdiArea->viewport()->rect();
    QStyleOptionTitleBar option;
    option.initFrom(windows.first());
    // step is the title bar height plus the frame width, at least 8 pixels.
    const int step = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, windows.first()) +
                                     style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.first()));
    // rows is how many steps fit in a quarter of the viewport's height, plus one, capped at the
    // window count. Example: a viewport of 1000 by 800, step 30 and ten windows give 800 / 4 / 30
    // + 1 = 7 rows; windows one to seven sit 0 to 180 pixels in, the eighth starts at the corner
    // again, and each is 820 by 620.
    const int rows = std::max(1, std::min(int(windows.size()), area.height() / 4 / step + 1));
    const QSize size(area.width() - (rows - 1) * step, area.height() - (rows - 1) * step);
    // Out of the maximised state first: the area maximises a window it activates while the
    // active one is maximised.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if ((*it)->isMaximized()) (*it)->showNormal();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* sub = windows[i];
        const int offset = (i % rows) * step;
        sub->setGeometry(QRect(area.topLeft() + QPoint(offset, offset), size));
        sub->raise();
    }
    mdiArea->setActiveSubWindow(windows.last());
}

void TfrmSorvixEdit::acWindowTileHorizontalExecute()
{
    // One above the other, each as wide as the area.
    const QList<QMdiSubWindow*> windows = shownWindows(mdiArea);
    if (windows.isEmpty()) return;
    const QRect area = mdiArea->viewport()->rect();
    // The height is split evenly; with three windows and 500 pixels each gets 166, and the 2
    // pixels left over stay empty at the bottom.
    const int h = area.height() / int(windows.size());
    for (int i = 0; i < windows.size(); ++i) {
        // Made normal first, so a maximised window takes the new geometry.
        windows[i]->showNormal();
        windows[i]->setGeometry(0, i * h, area.width(), h);
    }
}

void TfrmSorvixEdit::acWindowTileVerticalExecute()
{
    // Side by side, each as high as the area.
    const QList<QMdiSubWindow*> windows = shownWindows(mdiArea);
    if (windows.isEmpty()) return;
    const QRect area = mdiArea->viewport()->rect();
    // The same even split across the width; the remainder stays empty at the right.
    const int wd = area.width() / int(windows.size());
    for (int i = 0; i < windows.size(); ++i) {
        windows[i]->showNormal();
        windows[i]->setGeometry(i * wd, 0, wd, area.height());
    }
}

void TfrmSorvixEdit::acWindowMinimizeAllExecute()
{
    // The area maximises whichever window it activates after a maximised one goes: bring the
    // maximised ones to normal first, and go round until every window is minimised.
    const QList<QMdiSubWindow*> windows = mdiArea->subWindowList();
    for (QMdiSubWindow* sub : windows)
        if (sub->isMaximized()) sub->showNormal();
    // A fixed three passes, each minimising any window that is not minimised at that moment.
    for (int round = 0; round < 3; ++round)
        for (QMdiSubWindow* sub : windows)
            if (!sub->isMinimized()) sub->showMinimized();
}

void TfrmSorvixEdit::acWindowArrangeExecute()
{
    // Minimised windows in a row along the bottom edge, wrapping upwards.
    const QRect area = mdiArea->viewport()->rect();
    // y starts one past the viewport's bottom, so the first row's icons end at the bottom edge.
    int x = 0, y = area.bottom() + 1;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized()) continue;
        const QSize size = sub->size();
        // A new row starts when the icon would pass the right edge, never for the first icon in a
        // row. Example: width 600 and icons 160 by 30 place three at x 0, 160 and 320; the fourth
        // would reach 640, so it goes to x 0, one icon height higher.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        sub->move(x, y - size.height());
        x += size.width();
    }
}

// ---- help ----

void TfrmSorvixEdit::acHelpContentExecute()
{
    // Opens the editor's page under HelpRoot.
    ShowHtmlHelp(this, txt::HelpRoot + QStringLiteral("SorvixEdit.htm"), 0, 0);
}

TfrmAboutSorvix* TfrmSorvixEdit::aboutBox()
{
    // Built on first use, owned by the frame and reused by every later About.
    if (!about_) about_ = new TfrmAboutSorvix(this);
    return about_;
}

void TfrmSorvixEdit::acHelpAboutExecute()
{
    aboutBox()->runModal();
}

// The debugger commands are in mdidebug.cpp.

// ---- palette ----

void TfrmSorvixEdit::tbtnCategoryClick(int category)
{
    const PaletteCategory& cat = PaletteCategories()[size_t(category)];
    // Each button flips by itself.
    for (const char* className : cat.classNames) {
        TPaletteButton* button = palettePanel->button(QLatin1String(className));
        button->setHidden(!button->isHidden());
    }
    TPaletteButton* b = palettePanel->categories[size_t(category)];
    // Only the data-define and flow-control category buttons change their icon, chosen by their
    // checked state.
    if (b == tbtnDataDefine || b == tbtnFlowControl) b->setIcon(statementImage(b->isChecked() ? 1 : 0));
}

// A button clicks when the left button is released over it, so a click never comes mid-press.
void TfrmSorvixEdit::tbtnClick(TPaletteButton* button, Qt::KeyboardModifiers modifiers)
{
    if (!button || !button->statementClass()) return;
    TfrmFlow* w = activeFlowWindow();
    if (!w) return;
    // Ctrl held at the click adds the statement through AddToChildFlow, otherwise through
    // AddToFlow.
    if (modifiers & Qt::ControlModifier)
        w->AddToChildFlow(button->statementClass());
    else
        w->AddToFlow(button->statementClass());
}

bool TfrmSorvixEdit::paletteButtonEvent(TPaletteButton* b, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Any press ends the after-drag state, so a new press on the same button works normally.
        dragDone_ = nullptr;
        if (e->button() == Qt::LeftButton) {
            FPressedButton = b;
            FPressPoint = e->position().toPoint();
        }
        // The press passes on, so the button still goes down and can click.
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // After a drag from this button, further moves until the release are swallowed.
        if (dragDone_ == b) return true;
        if (FPressedButton != b || !(e->buttons() & Qt::LeftButton)) return false;
        if (!startsPaletteDrag(FPressPoint, e->position().toPoint(), size())) return false;
        FPressedButton = nullptr;
        // The drag ends the press: the release it may swallow must not turn into a click.
        dragDone_ = b;
        // The button is let up before the drag and again after it, so it does not stay pressed.
        b->setDown(false);
        StatementDrag::run(b, StatementDrag::paletteData(b->statementClass()), b->icon().pixmap(16, 16));
        b->setDown(false);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) FPressedButton = nullptr;
        if (dragDone_ == b) {
            dragDone_ = nullptr;
            b->setDown(false);
            return true;
        }
        // The filter sees the release before the button does, so these modifiers are in place when
        // the button emits clicked and the handler from createPalette reads them.
        releaseModifiers_ = e->modifiers();
        releaseSeen_ = true;
        return false;
    }
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(event);
        popmCommandBarPopup(b);
        // The menu opens only if at least one add command applies; the event is consumed either
        // way.
        if (acAdd->isVisible() || acAddChildFirst->isVisible()) popmCommandBar->popup(e->globalPos());
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A statement button takes what is dragged over it; the drop changes nothing.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (StatementDrag::isStatementData(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (StatementDrag::isStatementData(e->mimeData())) e->acceptProposedAction();
        return true;
    }
    default: return false;
    }
}

bool TfrmSorvixEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Only buttons with a statement class get palette handling; everything else goes to the base
    // class.
    if (auto* b = qobject_cast<TPaletteButton*>(watched); b && b->statementClass()) return paletteButtonEvent(b, event);
    return TSorvixForm::eventFilter(watched, event);
}

// ---- view toggles ----

void TfrmSorvixEdit::mnuToolBarClick()
{
    tbarTool->setHidden(!tbarTool->isHidden());
    // The check mark mirrors the bar's actual state after the flip.
    mnuToolBar->setChecked(!tbarTool->isHidden());
}

void TfrmSorvixEdit::mnuStatementVisibleClick()
{
    tbarCommand->setHidden(!tbarCommand->isHidden());
    mnuStatementVisible->setChecked(!tbarCommand->isHidden());
    // The Text item is usable only while the palette is shown.
    mnuStatementText->setEnabled(!tbarCommand->isHidden());
}

void TfrmSorvixEdit::mnuStatementTextClick()
{
    const bool captions = palettePanel->showCaptions();
    palettePanel->setShowCaptions(!captions);
    // Tool tips exactly while the captions are off.
    for (TPaletteButton* b : FPalette) b->setShowHint(captions);
    for (TPaletteButton* b : palettePanel->categories) b->setShowHint(captions);
    mnuStatementText->setChecked(!captions);
    SetEnglishHints(false);
}
