// The operation bases' link handling and the shared DoIt helpers: failure and parameter results,
// finishing a channel operation, operand texts.
#include "engine/statements/operation.h"

#include "engine/flow.h"
#include "engine/texts.h"

// ---- TIVROperateVariant ----

std::vector<const TIVRVariantLink*> TIVROperateVariant::extraLinks() const
{
    // Kinds override only the non-const extraLinks. This overload calls that one and copies the
    // returned pointers into const ones, so const callers such as WhetherUse see the same links in
    // the same order.
    const auto links = const_cast<TIVROperateVariant*>(this)->extraLinks();
    return {links.begin(), links.end()};
}

// The inherited link is checked by the base first. The extra links are consulted only for kind 0
// with a non-null declaration, and any other kind gets the base's answer alone.
bool TIVROperateVariant::WhetherUse(int kind, const TIVRBase* declaration) const
{
    if (TIVRUseVariant::WhetherUse(kind, declaration)) return true;
    if (kind != 0 || !declaration) return false;
    for (const TIVRVariantLink* l : extraLinks())
        if (l->variable() == declaration) return true;
    return false;
}

// The base resolves the inherited link first. The extra links follow in the order extraLinks lists
// them, so IVROperator resolves Source before Dest.
void TIVROperateVariant::BuildLink()
{
    TIVRUseVariant::BuildLink();
    for (TIVRVariantLink* l : extraLinks()) flow()->LinkVariant(*l);
}

// ---- TIVROperateDataBase ----

std::vector<const TIVRVariantLink*> TIVROperateDataBase::extraLinks() const
{
    const auto links = const_cast<TIVROperateDataBase*>(this)->extraLinks();
    return {links.begin(), links.end()};
}

bool TIVROperateDataBase::WhetherUse(int kind, const TIVRBase* declaration) const
{
    if (TIVRUseDataBase::WhetherUse(kind, declaration)) return true;
    if (kind != 0 || !declaration) return false;
    // variantLink is a plain field rather than an entry of extraLinks, so it is checked on its own
    // here and linked on its own in BuildLink.
    if (variantLink.variable() == declaration) return true;
    for (const TIVRVariantLink* l : extraLinks())
        if (l->variable() == declaration) return true;
    return false;
}

void TIVROperateDataBase::BuildLink()
{
    TIVRUseDataBase::BuildLink();
    flow()->LinkVariant(variantLink);
    for (TIVRVariantLink* l : extraLinks()) flow()->LinkVariant(*l);
}

// ---- the DoIt contract ----

namespace operation {

int fail(QString& resultText, QString& errorText, const QString& error)
{
    // Every failure path of the shared helpers ends here. The returned code is always rcFailed,
    // whatever error text is given.
    resultText = TIVRFlow::ResultName(rcFailed);
    errorText = error;
    return rcFailed;
}

QString failedMessage()
{
    return TIVRFlow::ResultMessage(rcFailed);
}

int notEnoughParam(QString& resultText, QString& errorText)
{
    return fail(resultText, errorText, TIVRFlow::ResultMessage(8));
}

int paramError(QString& resultText, QString& errorText)
{
    return fail(resultText, errorText, TIVRFlow::ResultMessage(9));
}

int noChannel(QString& resultText, QString& errorText)
{
    return fail(resultText, errorText, txt::NoChannel);
}

int finish(int status, QString& resultText, QString& errorText)
{
    // Example: status 3 is at most rcEndPass (4, per the declaration) and is returned as code 3.
    // Status 7 gives code rcFailed with message 7 as its error text. Status 12 never reaches the
    // message table and fails with the unknown-status text followed by "12".
    if (status < 0 || status > 9) return fail(resultText, errorText, txt::UnknownStatus + QString::number(status));
    const int code = status > rcEndPass ? int(rcFailed) : status;
    resultText = TIVRFlow::ResultName(unsigned(code));
    errorText = TIVRFlow::ResultMessage(status);
    return code;
}

int finish(IIVRAddress& channel, int status, QString& resultText, QString& errorText)
{
    const int code = finish(status, resultText, errorText);
    // Only a failing code picks up the device's reason. It is joined to the status message with
    // txt::Colon, or stands alone when that message is empty; an empty reason leaves the error
    // text unchanged.
    if (code == rcFailed || code == rcCallFailed) {
        const QString reason = channel.LastErrorText();
        if (!reason.isEmpty()) errorText = errorText.isEmpty() ? reason : errorText + txt::Colon + reason;
    }
    return code;
}

bool operandText(const TIVRVariantLink& link, bool required, QString& text, QString& resultText, QString& errorText,
                 int* code)
{
    QString error;
    // code must point somewhere, because both failure paths write through it; on success neither
    // *code nor the result texts are touched.
    if (!link.GetLinkValue().toText(&text, &error)) {
        *code = fail(resultText, errorText, error);
        return false;
    }
    if (required && text.isEmpty()) {
        *code = notEnoughParam(resultText, errorText);
        return false;
    }
    return true;
}

}  // namespace operation

// ---- captions ----

namespace caption {

QString valueOrNull(const TIVRVariantLink& link)
{
    const QString text = link.GetValueText();
    return text.isEmpty() ? txt::Null : text;
}

QString variableOrNone(const TIVRVariantLink& link)
{
    return link.variable() ? link.variable()->Name : txt::NoVariant;
}

// The bounds check covers both negative ordinals and ordinals past the list, so any enum value can
// be passed in.
QString nameAt(const QStringList& names, int index, const QString& fallback)
{
    return index >= 0 && index < names.size() ? names[index] : fallback;
}

}  // namespace caption

// ---- property helpers ----

namespace props {

int32_t intOf(const Value& v)
{
    // i starts at 0 and toInt32's success flag is ignored, so the setters receive whatever the
    // conversion leaves in i.
    if (v.kind() == Value::Kind::Integer) return v.asInt();
    int32_t i = 0;
    v.toInt32(&i);
    return i;
}

PropertyDesc mainLink(const char* name)
{
    // Every kind binds the same inherited TIVRUseVariant::link, so one field is published as
    // "Save", "Called", "DTMF" and so on, depending on the table that lists it.
    return TIVRUseVariant::linkProperty<TIVRUseVariant, &TIVRUseVariant::link>(name);
}

}  // namespace props
