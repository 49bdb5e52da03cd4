// The flow tree's node operations: insertion at every position, removal, moves, renumbering and
// the notices to the attached view.
#include "engine/flowtree.h"

#include "engine/statement.h"

FlowNode::FlowNode(FlowTree* tree, FlowNode* parent, std::unique_ptr<TIVRBase> statement)
    : tree_(tree), parent_(parent), statement_(std::move(statement)),
      classInfo_(statement_ ? &statement_->classInfo() : nullptr), typeSet_(classInfo_ ? classInfo_->typeSet : 0)
{
    if (statement_) statement_->setNode(this);
}

FlowNode::~FlowNode()
{
    // The statement goes first, as an owner's destructor runs before its components are freed.
    statement_.reset();
    while (!children_.empty()) children_.pop_back();
}

FlowNode* FlowNode::parent() const
{
    // Hides the invisible root: a top-level node's parent_ is the root, whose own parent_ is null,
    // so top-level nodes answer nullptr here.
    return (parent_ && parent_->parent_) ? parent_ : nullptr;
}

FlowNode* FlowNode::nextSibling() const
{
    if (!parent_) return nullptr;
    // Relies on row_ being kept current by renumber after every insertion, removal and move.
    size_t next = size_t(row_) + 1;
    return next < parent_->children_.size() ? parent_->children_[next].get() : nullptr;
}

FlowNode* FlowNode::prevSibling() const
{
    if (!parent_ || row_ == 0) return nullptr;
    return parent_->children_[size_t(row_) - 1].get();
}

FlowNode* FlowNode::nextInTree() const
{
    // Tree order goes into children first, then to the next sibling of this node or of the nearest
    // ancestor that has one; past the last node of the last top-level subtree it answers nullptr.
    if (!children_.empty()) return children_.front().get();
    const FlowNode* n = this;
    while (n) {
        if (FlowNode* s = n->nextSibling()) return s;
        n = n->parent();
    }
    return nullptr;
}

FlowNode* FlowNode::topLevel() const
{
    const FlowNode* n = this;
    while (n->parent()) n = n->parent();
    return const_cast<FlowNode*>(n);
}

bool FlowNode::isInside(const FlowNode* other) const
{
    for (const FlowNode* n = this; n; n = n->parent())
        if (n == other) return true;
    return false;
}

int FlowNode::level() const
{
    int l = 0;
    // Counts ancestors through parent(), so a top-level node is at level 0 and its children at 1.
    for (const FlowNode* n = parent(); n; n = n->parent()) ++l;
    return l;
}

void FlowNode::renumber(int from)
{
    // Rows before from are unchanged by the edit, so only from onward is rewritten: inserting at
    // row 2 among 5 children rewrites rows 2 to 5.
    for (size_t i = size_t(from); i < children_.size(); ++i) children_[i]->row_ = int(i);
}

FlowTree::FlowTree() : root_(new FlowNode(this, nullptr, nullptr)) {}

FlowTree::~FlowTree()
{
    // Cleared before the nodes are freed, so the tree frees its nodes without sending any notice.
    observer_ = nullptr;
    selected_ = nullptr;
    root_.reset();
}

FlowNode* FlowTree::insertNode(FlowNode* parent, int row, std::unique_ptr<TIVRBase> statement, const QString& text)
{
    FlowNode* p = outer(parent);
    // An out-of-range row is clamped rather than refused: with 4 children, row -3 becomes 0 and
    // row 10 becomes 4.
    row = std::clamp(row, 0, p->childCount());
    // The observer gets the caller's parent, nullptr for top level, never the invisible root.
    if (observer_) observer_->beginInsert(parent, row);
    auto node = std::unique_ptr<FlowNode>(new FlowNode(this, p, std::move(statement)));
    node->text_ = text;
    if (node->statement_) node->image_ = node->selectedImage_ = node->statement_->GetImageIndex();
    FlowNode* raw = node.get();
    p->children_.insert(p->children_.begin() + row, std::move(node));
    p->renumber(row);
    ++count_;
    if (observer_) observer_->endInsert();
    return raw;
}

FlowNode* FlowTree::addLast(FlowNode* parent, std::unique_ptr<TIVRBase> statement, const QString& text)
{
    return insertNode(parent, outer(parent)->childCount(), std::move(statement), text);
}

FlowNode* FlowTree::addFirst(FlowNode* parent, std::unique_ptr<TIVRBase> statement, const QString& text)
{
    return insertNode(parent, 0, std::move(statement), text);
}

FlowNode* FlowTree::insertBefore(FlowNode* sibling, std::unique_ptr<TIVRBase> statement, const QString& text)
{
    // The new node takes the sibling's current row and pushes the sibling one row down; a
    // top-level sibling gives a nullptr parent, which means the root.
    return insertNode(sibling->parent(), sibling->row(), std::move(statement), text);
}

FlowNode* FlowTree::insertAt(FlowNode* parent, int row, std::unique_ptr<TIVRBase> statement, const QString& text)
{
    return insertNode(parent, row, std::move(statement), text);
}

void FlowTree::forgetSubtree(FlowNode* node)
{
    // The selection moves out of the removed subtree to a neighbour, as a tree control does:
    // the previous sibling, else the next one, else the parent.
    if (selected_ && selected_->isInside(node)) {
        // The selection is moved while the subtree still exists, so the neighbour is found from
        // the node's current position.
        FlowNode* neighbour = node->prevSibling();
        if (!neighbour) neighbour = node->nextSibling();
        if (!neighbour) neighbour = node->parent();
        select(neighbour);
    }
    // The node that follows the subtree in tree order ends the count.
    FlowNode* after = nullptr;
    // The first following node is the next sibling of the node or of its nearest ancestor that has
    // one.
    for (const FlowNode* n = node; n && !after; n = n->parent()) after = n->nextSibling();
    int n = 0;
    // Counts the node and all its descendants: a node with two leaf children gives 3.
    for (FlowNode* x = node; x && x != after; x = x->nextInTree()) ++n;
    count_ -= n;
}

void FlowTree::remove(FlowNode* node)
{
    if (!node) return;
    // Must run before the unlink, as it walks the subtree and its siblings in place.
    forgetSubtree(node);
    FlowNode* p = node->parent_;
    int row = node->row_;
    if (observer_) observer_->beginRemove(node->parent(), row);
    // Ownership is taken out of the vector before erasing; the subtree and its statements are
    // freed before endRemove.
    std::unique_ptr<FlowNode> owned = std::move(p->children_[size_t(row)]);
    p->children_.erase(p->children_.begin() + row);
    p->renumber(row);
    owned.reset();
    if (observer_) observer_->endRemove();
}

bool FlowTree::move(FlowNode* node, FlowNode* newParent, int row)
{
    // isInside counts the node itself, so making a node its own parent is refused as well.
    if (!node || (newParent && newParent->isInside(node))) return false;
    FlowNode* from = node->parent_;
    FlowNode* to = outer(newParent);
    int fromRow = node->row_;
    row = std::clamp(row, 0, to->childCount());
    // Row counts positions before removal, so within one parent rows fromRow and fromRow+1 both
    // leave the node where it is: a node at row 2 moved to row 3 ends at row 2 again.
    if (from == to && (row == fromRow || row == fromRow + 1)) return true;  // already there
    if (observer_) observer_->beginMove(node->parent(), fromRow, newParent, row);
    std::unique_ptr<FlowNode> owned = std::move(from->children_[size_t(fromRow)]);
    from->children_.erase(from->children_.begin() + fromRow);
    from->renumber(fromRow);
    // After the erase every later row has shifted up by one.
    if (from == to && row > fromRow) --row;
    owned->parent_ = to;
    to->children_.insert(to->children_.begin() + row, std::move(owned));
    // count_ is unchanged, since a move neither adds nor frees nodes.
    to->renumber(0);
    if (observer_) observer_->endMove();
    return true;
}

void FlowTree::clear()
{
    // The selection is dropped without selectionChanged; treeReset covers it.
    selected_ = nullptr;
    root_->children_.clear();
    count_ = 0;
    if (observer_) observer_->treeReset();
}

void FlowTree::setText(FlowNode* node, const QString& text)
{
    if (!node || node->text_ == text) return;
    node->text_ = text;
    if (observer_) observer_->nodeChanged(node);
}

void FlowTree::setImages(FlowNode* node, int image, int selectedImage)
{
    if (!node || (node->image_ == image && node->selectedImage_ == selectedImage)) return;
    node->image_ = image;
    node->selectedImage_ = selectedImage;
    if (observer_) observer_->nodeChanged(node);
}

void FlowTree::setExpanded(FlowNode* node, bool expanded)
{
    if (!node || node->expanded_ == expanded) return;
    node->expanded_ = expanded;
    if (observer_) observer_->expansionChanged(node);
    // Runs after the observer, and only when the state really changed.
    if (expansionHandler_) expansionHandler_(expansionCtx_, node, expanded);
}

void FlowTree::expandAll()
{
    // setExpanded skips nodes already expanded, so the handler runs only for nodes that change.
    for (FlowNode* n = first(); n; n = n->nextInTree()) setExpanded(n, true);
}

void FlowTree::select(FlowNode* node)
{
    if (selected_ == node) return;
    selected_ = node;
    if (observer_) observer_->selectionChanged(node);
}
