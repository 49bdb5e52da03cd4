// The base statement's defaults: the common properties (Note, Enabled, BreakPoint), the property
// table helpers, the node caption, and Edit through the editor's installed handler.
#include "engine/statement.h"

#include "engine/texts.h"

namespace {
// The handler Edit forwards to; it stays null until setEditHandler installs one, so Edit answers
// false until then.
EditHandler g_editHandler = nullptr;
}

void setEditHandler(EditHandler handler)
{
    g_editHandler = handler;
}

bool PropertyDesc::isDefault(const Value& v) const
{
    // String and Variant values count as default when empty, whatever hasDefault says. The other
    // kinds need hasDefault and a value of the matching kind equal to defaultInt: Enabled declares
    // 1, so a Boolean true is not written, while an Integer 1 would be.
    switch (kind) {
    case PropKind::String: return v.asString().isEmpty();
    case PropKind::Variant: return v.isEmptyOrNull();
    case PropKind::Boolean: return hasDefault && v.kind() == Value::Kind::Boolean && int32_t(v.asBool()) == defaultInt;
    case PropKind::Integer:
    case PropKind::Enum:
    case PropKind::Char: return hasDefault && v.kind() == Value::Kind::Integer && v.asInt() == defaultInt;
    }
    return false;
}

const PropertyDesc* ClassInfo::findProperty(QAnyStringView name) const
{
    // A linear scan where the first match wins, so names that differ only in case resolve to the
    // earlier entry.
    for (const PropertyDesc& d : *properties())
        if (QAnyStringView::compare(name, QLatin1String(d.name), Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

const PropertyList& TIVRBase::commonProperties()
{
    // Built once on the first call and shared by every class's table.
    static const PropertyList list = [] {
        PropertyList l;
        l.push_back(stringProperty<TIVRBase, &TIVRBase::Note>("Note"));
        PropertyDesc enabled{"Enabled", PropKind::Boolean, true, 1};
        enabled.get = [](const TIVRBase& s) { return Value(s.enabled()); };
        enabled.set = [](TIVRBase& s, const Value& v) { s.setEnabled(v.asBool()); };
        l.push_back(enabled);
        PropertyDesc bp{"BreakPoint", PropKind::Boolean, true, 0};
        bp.get = [](const TIVRBase& s) { return Value(s.breakPoint()); };
        bp.set = [](TIVRBase& s, const Value& v) { s.setBreakPoint(v.asBool()); };
        l.push_back(bp);
        return l;
    }();
    return list;
}

PropertyList concatProperties(std::initializer_list<const PropertyList*> lists)
{
    PropertyList out;
    // Entries are copied in the order the lists are given, and duplicates are kept.
    for (const PropertyList* l : lists) out.insert(out.end(), l->begin(), l->end());
    return out;
}

bool TIVRBase::Edit()
{
    return g_editHandler ? g_editHandler(*this) : false;
}

bool TIVRBase::WhetherUse(int, const TIVRBase*) const
{
    return false;
}

int TIVRBase::DoIt(ExecContext&, QString&, QString&)
{
    return rcSuccess;
}

bool TIVRBase::WhetherDoIt(Value&)
{
    return true;
}

QString TIVRBase::GetNodeText() const
{
    QString text;
    // A disabled statement shows "//" in place of the break mark, so a disabled breakpoint shows
    // no break mark.
    if (!enabled())
        text = QStringLiteral("//");
    else if (breakPoint())
        text = txt::BreakMark;
    text += GetTypeName();
    text += GetDescription();
    if (!Note.isEmpty()) text += txt::NoteOpen + Note + txt::NoteClose;
    return text;
}
