// The flow document's core: building a new flow, the declaration lists and name resolution, the
// editing commands on the selected node, and text conversions (values, captions, result names).
#include "engine/flow.h"

#include "engine/statements/declarations.h"
#include "engine/statements/flowcontrol.h"
#include "engine/texts.h"

// Counts the flows built from scratch in this process; buildNewFlow raises it once per new flow.
int TIVRFlow::NewFlowCounter = 0;

namespace {
// The tree calls this with the context the constructor registers, which is the flow itself, and it
// passes the change on to that flow's TreeExpanded or TreeCollapsed.
void onExpansion(void* ctx, FlowNode* node, bool expanded)
{
    auto* flow = static_cast<TIVRFlow*>(ctx);
    if (expanded)
        flow->TreeExpanded(node);
    else
        flow->TreeCollapsed(node);
}
}  // namespace

TIVRFlow::TIVRFlow(QObject* owner, const QString& fileName, bool debug, QString* error, FlowFileCache* cache)
    : QObject(owner), FlowName(fileName), FileName(fileName), debug_(debug)
{
    if (error) error->clear();
    tree_.setExpansionHandler(&onExpansion, this);
    // With a file name the flow is loaded and the load error is handed back, empty or not. Without
    // one, the default skeleton is built. Either way every node is then expanded and VarRoot ends
    // up selected, overriding the EndRoot selection that buildNewFlow makes.
    if (!fileName.isEmpty()) {
        QString loadError;
        LoadFromFile(fileName, &loadError, cache);
        if (error) *error = loadError;
    } else {
        buildNewFlow();
    }
    tree_.expandAll();
    tree_.select(VarRoot);
}

TIVRFlow::~TIVRFlow()
{
    // Statements unregister themselves from the lists as the tree is freed.
    tree_.setObserver(nullptr);
    tree_.clear();
}

// Builds the three top-level roots in order (Var, Begin, End), with the result variable as the
// only child of Var.
void TIVRFlow::buildNewFlow()
{
    auto var = std::make_unique<IVRVar>(this);
    // Each node text is read before std::move, because after the move the unique_ptr is empty.
    const QString varText = var->GetTypeName();
    VarRoot = tree_.addLast(nullptr, std::move(var), varText);

    auto result = std::make_unique<IVRResult>(this);
    // Naming the result variable after its type name lets isResultName recognise it by name.
    result->Name = result->GetTypeName();
    ResultVariant = result.get();
    AddVariant(result.get());
    const QString resultText = result->GetTypeName();
    tree_.addLast(VarRoot, std::move(result), resultText);

    auto begin = std::make_unique<IVRBegin>(this);
    const QString beginText = begin->GetTypeName();
    BeginRoot = tree_.addLast(nullptr, std::move(begin), beginText);

    auto end = std::make_unique<IVREnd>(this);
    const QString endText = end->GetTypeName();
    EndRoot = tree_.addLast(nullptr, std::move(end), endText);
    tree_.select(EndRoot);
    ++NewFlowCounter;
}

// ---- declaration lists ----

void TIVRFlow::AddVariant(IVRVariant* v)
{
    // Declarations are pushed at the head, so each list runs newest first; fillCombo reverses that
    // order for the dialogs.
    v->prevVariant = nullptr;
    v->nextVariant = FirstVariant;
    if (FirstVariant) FirstVariant->prevVariant = v;
    FirstVariant = v;
}

void TIVRFlow::AddDataBase(IVRDataBase* d)
{
    d->prevDataBase = nullptr;
    d->nextDataBase = FirstDataBase;
    if (FirstDataBase) FirstDataBase->prevDataBase = d;
    FirstDataBase = d;
}

void TIVRFlow::AddLabel(IVRLabel* l)
{
    l->prevLabel = nullptr;
    l->nextLabel = FirstLabel;
    if (FirstLabel) FirstLabel->prevLabel = l;
    FirstLabel = l;
}

namespace {
// Unlinks any of the three doubly linked lists through member pointers. An item with no
// predecessor changes the head only if it is the head, so an item that was never linked leaves the
// list intact. Both links end up null, so a second unlink does nothing.
template <class T, T* T::*Prev, T* T::*Next, class Head> void unlinkFromList(T* item, Head*& head)
{
    if (item->*Prev)
        (item->*Prev)->*Next = item->*Next;
    else if (head == item)
        head = item->*Next;
    if (item->*Next) (item->*Next)->*Prev = item->*Prev;
    item->*Prev = item->*Next = nullptr;
}
}  // namespace

void TIVRFlow::removeVariant(IVRVariant* v)
{
    unlinkFromList<IVRVariant, &IVRVariant::prevVariant, &IVRVariant::nextVariant>(v, FirstVariant);
    // Forgetting the removed result variable stops LinkVariant from falling back to a deleted
    // object.
    if (ResultVariant == v) ResultVariant = nullptr;
}

void TIVRFlow::removeDataBase(IVRDataBase* d)
{
    unlinkFromList<IVRDataBase, &IVRDataBase::prevDataBase, &IVRDataBase::nextDataBase>(d, FirstDataBase);
}

void TIVRFlow::removeLabel(IVRLabel* l)
{
    unlinkFromList<IVRLabel, &IVRLabel::prevLabel, &IVRLabel::nextLabel>(l, FirstLabel);
}

bool TIVRFlow::isResultName(const QString& name) const
{
    // The result variable is named in the interface language; files written under the other
    // language name it in theirs.
    return name == QStringLiteral("Result") || name == QStringLiteral("结果") ||
           (ResultVariant && name == ResultVariant->Name);
}

// Resolves only string constants. A leading quote marks a literal and drops the first and last
// characters: "\"abc\"" becomes abc, and a lone quote becomes empty. Any other text is looked up
// by name from the head, so among duplicate names the most recently added wins. An unmatched name
// stays as the string constant.
void TIVRFlow::LinkVariant(TIVRVariantLink& link)
{
    if (link.constant.kind() != Value::Kind::String) return;
    const QString s = link.constant.asString();
    if (s.isEmpty()) return;
    if (s.startsWith(QLatin1Char('"'))) {
        link.constant = Value(s.mid(1, std::max<qsizetype>(0, s.size() - 2)));
        return;
    }
    for (IVRVariant* v = FirstVariant; v; v = v->nextVariant) {
        if (v->Name == s) {
            link.LinkTo(v);
            return;
        }
    }
    if (ResultVariant && isResultName(s)) link.LinkTo(ResultVariant);
}

void TIVRFlow::LinkDataBase(TIVRDataBaseLink& link)
{
    // An empty name never links. Otherwise the first match from the head, the newest declaration,
    // is taken, as in LinkLabel.
    if (link.name.isEmpty()) return;
    for (IVRDataBase* d = FirstDataBase; d; d = d->nextDataBase) {
        if (d->Name == link.name) {
            link.LinkTo(d);
            return;
        }
    }
}

void TIVRFlow::LinkLabel(TIVRLabelLink& link)
{
    if (link.name.isEmpty()) return;
    for (IVRLabel* l = FirstLabel; l; l = l->nextLabel) {
        if (l->Name == link.name) {
            link.LinkTo(l);
            return;
        }
    }
}

// ---- editing commands ----

void TIVRFlow::signalModified()
{
    // Reports only the first change, while Modified is still false; setting Modified is left to
    // the callback's owner.
    if (!Modified && OnModify) OnModify(true);
}

void TIVRFlow::RefreshCaptions()
{
    for (FlowNode* n = tree_.first(); n; n = n->nextInTree())
        if (n->statement()) tree_.setText(n, n->statement()->GetNodeText());
}

void TIVRFlow::DeleteStatement()
{
    FlowNode* node = tree_.selected();
    // Only movable statements can be deleted. PressedNode is cleared when it lies inside the
    // removed subtree, so TreeDblClick never compares against a freed node. signalModified runs
    // even when nothing was deleted.
    if (node && node->statement() && node->statement()->hasFlag(tfMovable)) {
        if (PressedNode && PressedNode->isInside(node)) PressedNode = nullptr;
        tree_.remove(node);
        if (CaptionsStale) {
            CaptionsStale = false;
            RefreshCaptions();
        }
    }
    signalModified();
}

bool TIVRFlow::canHoldBreakPoint(const TIVRBase& s)
{
    // The runner never pauses on an If branch or a Switch arm, so a mark there would do nothing.
    return !s.hasFlag(tfBeginRoot | tfDeclaration | tfIfBranch | tfCaseArm);
}

void TIVRFlow::ToggleBreakPoint()
{
    FlowNode* node = tree_.selected();
    TIVRBase* s = node ? node->statement() : nullptr;
    // Break points are toggled only on enabled statements that canHoldBreakPoint accepts.
    if (s && canHoldBreakPoint(*s) && s->enabled()) {
        s->setBreakPoint(!s->breakPoint());
        tree_.setText(node, s->GetNodeText());
    }
    signalModified();
}

void TIVRFlow::ToggleEnabled()
{
    FlowNode* node = tree_.selected();
    TIVRBase* s = node ? node->statement() : nullptr;
    if (s && !s->hasFlag(tfBeginRoot | tfDeclaration)) {
        s->setEnabled(!s->enabled());
        // A statement that has just been enabled always starts without a break point.
        if (s->enabled()) s->setBreakPoint(false);
        tree_.setText(node, s->GetNodeText());
    }
    signalModified();
}

void TIVRFlow::ClearAllBreakPoints()
{
    for (FlowNode* n = tree_.first(); n; n = n->nextInTree()) {
        TIVRBase* s = n->statement();
        if (s && s->breakPoint()) {
            s->setBreakPoint(false);
            tree_.setText(n, s->GetNodeText());
        }
    }
    signalModified();
}

void TIVRFlow::EnableAll()
{
    for (FlowNode* n = tree_.first(); n; n = n->nextInTree()) {
        TIVRBase* s = n->statement();
        if (s && !s->enabled()) {
            s->setEnabled(true);
            tree_.setText(n, s->GetNodeText());
        }
    }
    signalModified();
}

void TIVRFlow::TreeDblClick()
{
    FlowNode* node = tree_.selected();
    // Acts only when the selected node is also the node that was pressed, so a double-click that
    // changed the selection does not open an editor.
    if (!node || !node->statement() || node != PressedNode) return;
    TIVRBase* s = node->statement();
    if (!s->Edit()) return;
    signalModified();
    tree_.setText(node, s->GetNodeText());
    // After a successful edit of a declaration, its kind (0 variable, 1 database, 2 label, the
    // same numbering NameExists uses) is passed to WhetherUse. Every node that refers to the
    // declaration then gets a new caption.
    int kind;
    if (s->hasFlag(tfVariable))
        kind = 0;
    else if (s->hasFlag(tfDataBase))
        kind = 1;
    else if (s->hasFlag(tfLabel))
        kind = 2;
    else
        return;
    for (FlowNode* n = tree_.first(); n; n = n->nextInTree())
        if (n->statement() && n->statement()->WhetherUse(kind, s)) tree_.setText(n, n->statement()->GetNodeText());
}

void TIVRFlow::TreeExpanded(FlowNode* node)
{
    // Image 0 is the closed icon and image 1 the open one. Nodes showing any other image keep it.
    if (node && node->image() == 0) tree_.setImages(node, 1, 1);
}

void TIVRFlow::TreeCollapsed(FlowNode* node)
{
    if (node && node->image() == 1) tree_.setImages(node, 0, 0);
}

// ---- services ----

bool TIVRFlow::NameExists(const QString& name, int kind, const TIVRBase* except) const
{
    // The except argument lets a declaration being renamed skip itself. An unknown kind reports no
    // clash.
    switch (kind) {
    case 0:
        for (IVRVariant* v = FirstVariant; v; v = v->nextVariant)
            if (v != except && v->Name == name) return true;
        return false;
    case 1:
        for (IVRDataBase* d = FirstDataBase; d; d = d->nextDataBase)
            if (d != except && d->Name == name) return true;
        return false;
    case 2:
        for (IVRLabel* l = FirstLabel; l; l = l->nextLabel)
            if (l != except && l->Name == name) return true;
        return false;
    default: return false;
    }
}

// Trims characters up to code 32 at both ends; blank input gives an empty Value with no error.
// Text starting with a sign or a digit is a number: "12" becomes an int32 and "1.5" a double. A
// lone "-" fails, and the parser's message is wrapped between the number-format text and the quote
// hint. Text in quotes becomes the string between them. Anything else returns an empty Value and
// the quote hint.
Value TIVRFlow::TextToValue(const QString& text, QString* error)
{
    if (error) error->clear();
    const QString quoteHint = txt::QuoteHint;
    // Blanks and control characters go at both ends.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32) ++b;
    while (e > b && text[e - 1].unicode() <= 32) --e;
    const QString t = text.mid(b, e - b);
    if (t.isEmpty()) return Value();
    const QChar c = t[0];
    if (c == QLatin1Char('-') || c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
        QString message;
        if (!t.contains(QLatin1Char('.'))) {
            int32_t n = 0;
            if (values::textToInt32(t, &n, &message)) return Value(n);
        } else {
            double d = 0;
            if (values::textToDouble(t, &d, &message)) return Value(d);
        }
        if (error)
            *error = txt::NumberFormatError + QStringLiteral("\r\n") + message + QStringLiteral("\r\n") + quoteHint;
        return Value();
    }
    if (t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
        return Value(t.mid(1, std::max<qsizetype>(0, t.size() - 2)));
    if (error) *error = quoteHint;
    return Value();
}

QString TIVRFlow::CaptionToName(const QString& caption)
{
    // "Name(&N):" gives "Name". Otherwise the first '&' is dropped and the text is cut at the
    // first colon, so "&Value:" gives "Value".
    const qsizetype p = caption.indexOf(QStringLiteral("(&"));
    if (p >= 0) return caption.left(p);
    QString s = caption;
    const qsizetype amp = s.indexOf(QLatin1Char('&'));
    if (amp >= 0) s.remove(amp, 1);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    return colon >= 0 ? s.left(colon) : s;
}

QString TIVRFlow::ResultName(unsigned code)
{
    // Codes past the table, including negative codes cast to unsigned, fall back to entry 1, or to
    // an empty string if the table has fewer than two entries.
    if (code < unsigned(txt::ResultNames.size())) return txt::ResultNames[int(code)];
    return txt::ResultNames.value(1);
}

QString TIVRFlow::ResultMessage(int code)
{
    if (code < 0 || code >= txt::ResultMessages.size()) return {};
    // Code 7, which ChannelResult names NoSpeechEngine, gets the text-to-speech hint appended.
    if (code == 7)
        return txt::ResultMessages[7] + QStringLiteral("\r\n\r\n") + txt::NotTTSHint + QStringLiteral("\r\n");
    return txt::ResultMessages[code];
}

QString TIVRFlow::GetFullFileName(const QString& name) const
{
    // Absolute here: a leading "/", or the Windows forms "x:..." and "\\server"; files written
    // elsewhere keep their meaning. Separators are turned into "/" only when a file is opened.
    if (name.size() < 2 || name.contains(QLatin1Char(':')) || name.startsWith(QStringLiteral("\\\\")) ||
        name.startsWith(QLatin1Char('/')) || FileName.isEmpty())
        return name;
    // The folder ends at the last '\\', '/' or ':' of FileName. With FileName "C:\\flows\\a.ivr",
    // "w.wav" becomes "C:\\flows\\w.wav". A name starting with '\\' loses the folder's trailing
    // separator, so the result has no doubled separator. When FileName has no separator, the
    // folder is empty and the name is returned as it is.
    const qsizetype slash = std::max({FileName.lastIndexOf(QLatin1Char('\\')), FileName.lastIndexOf(QLatin1Char('/')),
                                      FileName.lastIndexOf(QLatin1Char(':'))});
    QString folder = FileName.left(slash + 1);
    if (name.startsWith(QLatin1Char('\\')) && !folder.isEmpty()) folder.chop(1);
    return folder + name;
}
