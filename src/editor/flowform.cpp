// The flow window: its tree's mouse, drag and drop handling and drop marker, the caption, and the
// add, expand and collapse commands on its flow.
#include "editor/flowform.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>

#include "editor/mdimain.h"
#include "editor/statementdrag.h"
#include "engine/handover.h"
#include "engine/statement.h"
#include "engine/texts.h"

namespace {
// True when any bit of f is set, so a mask of several flags, as in CanDo's case 6, tests whether
// any one of them is present.
bool has(uint32_t flags, uint32_t f)
{
    return (flags & f) != 0;
}
}  // namespace

// ---- the tree ----

TFlowTreeView::TFlowTreeView(TIVRFlow* flow, QWidget* parent) : TSorvixTreeView(&flow->tree(), parent), flow_(flow)
{
    // drawRow extends the drop frame one indentation to the left, over the branch area.
    setIndentation(19);
    // The selection stays visible while the tree has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The flow decides what a drag starts and what a drop does; Qt's own item drags stay off.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Item views receive drags on their viewport, so both the view and its viewport accept drops.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

FlowNode* TFlowTreeView::nodeAt(int x, int y) const
{
    return TSorvixTreeView::nodeAt(QPoint(x, y));
}

void TFlowTreeView::beginDrag()
{
    // Called by the flow when it starts a drag; without a selected node the drag shows an empty
    // pixmap.
    FlowNode* node = flow_->tree().selected();
    QPixmap pixmap;
    if (node) pixmap = statementImage(node->image()).pixmap(16, 16);
    StatementDrag::run(this, StatementDrag::treeData(flow_), pixmap);
}

void TFlowTreeView::mousePressEvent(QMouseEvent* event)
{
    // The view handles the press first, then the flow gets the button and the point in viewport
    // coordinates.
    TSorvixTreeView::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    flow_->TreeMouseDown(*this, event->button(), p.x(), p.y());
}

void TFlowTreeView::mouseMoveEvent(QMouseEvent* event)
{
    // With the left button held the flow decides whether a drag starts; the view's own handling
    // would move the selection along under the pointer.
    if (event->buttons() & Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        flow_->TreeMouseMove(*this, p.x(), p.y());
        return;
    }
    TSorvixTreeView::mouseMoveEvent(event);
}

void TFlowTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    TSorvixTreeView::mouseReleaseEvent(event);
    flow_->TreeMouseUp();
}

bool TFlowTreeView::judgeDrag(QDragMoveEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The flow judges the source at the pointer; only an accepted point gets the row under it
    // marked, any other clears the marker.
    const bool accepted =
        flow_->TreeDragOver(*this, StatementDrag::sourceOf(event->mimeData(), flow_), p.x(), p.y(), true);
    setDropTarget(accepted ? indexAt(p) : QModelIndex());
    return accepted;
}

FlowNode* TFlowTreeView::dropTarget() const
{
    // A persistent index follows row moves and turns invalid when its row is removed, so a stale
    // target yields null.
    return dropTarget_.isValid() ? flowModel()->nodeOf(dropTarget_) : nullptr;
}

void TFlowTreeView::setDropTarget(const QModelIndex& index)
{
    // An unchanged target repaints nothing; otherwise only the old and the new rows are repainted.
    if (index == QModelIndex(dropTarget_)) return;
    const QModelIndex old = dropTarget_;
    dropTarget_ = index;
    if (old.isValid()) viewport()->update(visualRect(old));
    if (index.isValid()) viewport()->update(visualRect(index));
}

void TFlowTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    TSorvixTreeView::drawRow(painter, option, index);
    // Every row is drawn as usual first; only the drop target gets the overlay on top.
    if (!dropTarget_.isValid() || index != QModelIndex(dropTarget_)) return;
    // The drop target: a tinted, framed row, told apart from the selected one.
    QColor tint = palette().color(QPalette::Active, QPalette::Highlight);
    const QRect row = visualRect(index).adjusted(0, 0, -1, -1);
    // The frame starts one indentation left of the item: with indentation 19 and an item at x 57,
    // it starts at x 38.
    QRect frame(option.rect.left(), row.top(), option.rect.width() - 1, row.height());
    frame.setLeft(row.left() - indentation());
    // A fill at alpha 60 under a 2-pixel opaque outline; save and restore keep the painter's pen
    // for the rows after.
    painter->save();
    tint.setAlpha(60);
    painter->fillRect(frame, tint);
    tint.setAlpha(255);
    painter->setPen(QPen(tint, 2));
    painter->drawRect(frame.adjusted(1, 1, 0, 0));
    painter->restore();
}

void TFlowTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // The tree of a running flow takes no drop at all; otherwise each move is judged.
    if (!StatementDrag::isStatementData(event->mimeData()) || flow_->Running()) {
        event->ignore();
        return;
    }
    // The entry is accepted even when its first point is no target, since an ignored enter gets no
    // move events; judging here draws the marker at once.
    judgeDrag(event);
    event->acceptProposedAction();
}

void TFlowTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (StatementDrag::isStatementData(event->mimeData()) && judgeDrag(event)) {
        event->acceptProposedAction();
    } else {
        // A rejected point clears the marker and ignores the move, so the cursor shows no drop
        // there.
        setDropTarget(QModelIndex());
        event->ignore();
    }
}

void TFlowTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTarget(QModelIndex());
    event->accept();
}

void TFlowTreeView::dropEvent(QDropEvent* event)
{
    // The marker goes before anything else, whatever the drop does.
    setDropTarget(QModelIndex());
    if (!StatementDrag::isStatementData(event->mimeData())) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    flow_->TreeDragDrop(*this, StatementDrag::sourceOf(event->mimeData(), flow_), p.x(), p.y(), ctrl);
    event->acceptProposedAction();
}

// ---- the window ----

TfrmFlow::TfrmFlow(TfrmSorvixEdit* owner, const QString& fileName, QString* error) : TSorvixForm(nullptr), owner_(owner)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);

    QString loadError;
    // FFlow is set even when loading fails; the early return leaves treeView_ null, which the
    // destructor copes with.
    flow_ = std::make_unique<TIVRFlow>(nullptr, fileName, true, &loadError);
    FFlow = flow_.get();
    if (error) *error = loadError;
    if (!loadError.isEmpty()) return;

    treeView_ = new TFlowTreeView(FFlow, this);
    setCentralWidget(treeView_);
    treeView_->setFocus();
    connect(treeView_, &TSorvixTreeView::OnDblClick, this, [this] { FFlow->TreeDblClick(); });
    // Without an owner there is no context menu, no device and no MDI subwindow.
    if (owner_) {
        connect(treeView_, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { owner_->popmFlowShow(treeView_->viewport()->mapToGlobal(pos)); });
        FFlow->setDevice(owner_->TAPI3Device);
    }

    // OnPause comes from the runner thread: it is handed to the main thread through the flow, and
    // dropped when the flow (and with it this window) is gone by then.
    FFlow->OnPause = [this, flow = FFlow](bool paused) {
        handOver(flow, [this, paused] {
            if (owner_) owner_->FlowPaused(paused);
        });
    };
    FFlow->OnFinish = [this] {
        if (owner_) owner_->FlowFinished();
    };
    FFlow->OnModify = [this](bool modified) { UpdateCaption(modified); };

    // A new flow is named from the counter, which is read here, not advanced.
    if (fileName.isEmpty()) FFlow->FlowName = txt::NewFlow + QString::number(TIVRFlow::NewFlowCounter);
    setWindowTitle(FFlow->FlowName);

    if (owner_) {
        QMdiSubWindow* sub = owner_->mdiArea->addSubWindow(this);
        // The subwindow is deleted on close, and this window, now its child, with it.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(statementImage(0));
        sub->showMaximized();
    }
}

TfrmFlow::~TfrmFlow()
{
    // The view goes before the tree it shows.
    delete treeView_;
    treeView_ = nullptr;
    flow_.reset();
    FFlow = nullptr;
}

void TfrmFlow::UpdateCaption(bool modified)
{
    // Stores the flag in the flow, then builds the caption: a modified running flow shows its
    // name, then the Modified mark, then the Debugging mark.
    FFlow->Modified = modified;
    QString caption = FFlow->FlowName;
    if (modified) caption += txt::Modified;
    if (FFlow->Running()) caption += txt::Debugging;
    setWindowTitle(caption);
}

bool TfrmFlow::CanDo(uint32_t s, uint32_t t, int operation)
{
    switch (operation) {
    case 0:
        if (has(s, tfDeclaration)) return !has(t, tfVarRoot);
        if (has(t, tfDeclaration)) return !has(s, tfSwitchArmPlace);
        // A non-declaration goes after a sibling only when both or neither carry tfSwitchArmPlace.
        if (has(t, tfSibling)) return has(t, tfSwitchArmPlace) == has(s, tfSwitchArmPlace);
        return false;
    case 1:
        if (has(s, tfDeclaration)) return has(t, tfDeclaration) && has(t, tfContainer);
        if (has(t, tfDeclaration)) return false;
        // A switch arm goes first into a switch container only, any other class only into other
        // containers.
        if (has(t, tfContainer)) return has(t, tfSwitchContainer) == has(s, tfSwitchArmPlace);
        return false;
    case 2: return has(t, tfDialog);
    case 3: return has(t, tfMovable);
    case 6: return !has(t, tfBeginRoot | tfDeclaration | tfIfBranch | tfCaseArm);
    case 7: return !has(t, tfBeginRoot | tfDeclaration);
    default: return false;
    }
}

FlowNode* TfrmFlow::AddStatement(FlowNode* node, const ClassInfo* statementClass, int code)
{
    return FFlow->AddStatement(node, statementClass, code);
}

void TfrmFlow::AddToFlow(const ClassInfo* k)
{
    // Nothing is added without a selected statement, nor under a running flow's runner.
    FlowNode* n = FFlow->tree().selected();
    if (!k || !n || !n->statement() || FFlow->Running()) return;
    const uint32_t t = n->statement()->GetTypeSet();
    const uint32_t s = k->typeSet;
    // When adding after is refused the child rule is tried; AddToChildFlow calls back here only
    // when case 0 holds, so the two never loop.
    if (!CanDo(s, t, 0)) {
        AddToChildFlow(k);
        return;
    }
    // A declaration goes after a declaration target, otherwise to the end of VarRoot's children;
    // another class on a declaration goes to the end of BeginRoot's.
    if (has(s, tfDeclaration)) {
        if (has(t, tfDeclaration))
            AddStatement(n, k, pcAfter);
        else
            AddStatement(FFlow->VarRoot, k, pcLastChild);
    } else if (has(t, tfDeclaration)) {
        if (!has(s, tfSwitchArmPlace)) AddStatement(FFlow->BeginRoot, k, pcLastChild);
    } else if (has(t, tfSibling)) {
        // A sibling target in a switch arm place takes only switch arms; any other sibling takes
        // only non-arms, placed after it.
        if (has(t, tfSwitchArmPlace)) {
            if (!has(s, tfSwitchArmPlace)) return;
            // The fixed Default arm stays the last arm.
            AddStatement(n, k, has(t, tfMovable) ? pcAfter : pcBefore);
        } else if (!has(s, tfSwitchArmPlace)) {
            AddStatement(n, k, pcAfter);
        }
    }
}

void TfrmFlow::AddToChildFlow(const ClassInfo* k)
{
    FlowNode* n = FFlow->tree().selected();
    if (!k || !n || !n->statement() || FFlow->Running()) return;
    const uint32_t t = n->statement()->GetTypeSet();
    const uint32_t s = k->typeSet;
    // First child when case 1 allows it, else adding after is tried; when neither holds nothing is
    // added.
    if (CanDo(s, t, 1))
        AddStatement(n, k, pcFirstChild);
    else if (CanDo(s, t, 0))
        AddToFlow(k);
}

void TfrmFlow::ExpandFlow()
{
    FlowTree& tree = FFlow->tree();
    for (FlowNode* n = tree.first(); n; n = n->nextInTree())
        if (n->hasChildren()) tree.setExpanded(n, true);
}

void TfrmFlow::CollapseFlow()
{
    FlowTree& tree = FFlow->tree();
    for (FlowNode* n = tree.first(); n; n = n->nextInTree())
        if (n->hasChildren()) tree.setExpanded(n, false);
}

void TfrmFlow::FormActivate()
{
    if (owner_) owner_->EnablePalette(!FFlow->Running());
}

void TfrmFlow::closeEvent(QCloseEvent* event)
{
    // A close the main window already approved, or a window without an owner, closes at once.
    if (closeApproved || !owner_) {
        event->accept();
        return;
    }
    // The flag lets CloseFlow tell through inCloseEvent() that the close started here; its answer
    // decides whether the window stays.
    inCloseEvent_ = true;
    const bool closed = owner_->CloseFlow(this);
    inCloseEvent_ = false;
    if (closed)
        event->accept();
    else
        event->ignore();
}
