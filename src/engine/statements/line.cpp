// What the line statements do on the channel, and their captions.
#include "engine/statements/line.h"

#include "engine/device.h"
#include "engine/flow.h"
#include "engine/statements/declarations.h"
#include "engine/texts.h"

using caption::valueOrNull;

// Accepts the sixteen keypad characters: 0–9, '*', '#' and uppercase A–D only, so 'a' is rejected.
bool isDtmfDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'*' || u == u'#' || (u >= u'A' && u <= u'D');
}

QString IVRRing::GetDescription() const
{
    // Times and its unit, then the receiving variable's name when a variable is linked.
    QString d = txt::Colon + QString::number(Times) + QLatin1Char(' ') + txt::Times;
    if (link.variable()) d += QLatin1Char(' ') + link.variable()->Name;
    return d;
}

QString IVRCall::typeAndTimeOut() const
{
    // A positive TimeOut gives seconds: 30 becomes "30" followed by the Second text. Zero or a
    // negative value gives the Persist text.
    const QString timeOut = TimeOut > 0 ? QString::number(TimeOut) + txt::Second : txt::Persist;
    return caption::nameAt(txt::CalledTypeNames, CalledType) + QLatin1Char(' ') + timeOut;
}

QString IVRCall::GetDescription() const
{
    return txt::Colon + valueOrNull(link) + QLatin1Char(' ') + typeAndTimeOut();
}

QString IVRGateway::GetDescription() const
{
    QString d = txt::Colon + valueOrNull(link) + QLatin1Char(' ');
    const QString another = ThroughAnotherGateway.GetValueText();
    // The other-gateway part appears only when its link has text; the same holds for MaxLength
    // below.
    if (!another.isEmpty())
        d += TIVRFlow::CaptionToName(txt::GatewayAnother) + QLatin1Char(':') + another + QLatin1Char(' ');
    d += typeAndTimeOut();
    const QString maxLength = MaxLength.GetValueText();
    if (!maxLength.isEmpty())
        d += QLatin1Char(' ') + TIVRFlow::CaptionToName(txt::RecordMaxLength) + QLatin1Char(':') + maxLength;
    return d;
}

QString IVRSpeakerPhone::GetDescription() const
{
    QString d = txt::Colon;
    // A mode outside the three listed cases leaves only the colon.
    switch (HookSwitchMode) {
    case hsmOnHook: d += TIVRFlow::CaptionToName(txt::SpeakerPhoneOnHook); break;
    case hsmSpeaker: d += TIVRFlow::CaptionToName(txt::SpeakerPhoneSpeaker); break;
    case hsmMicSpeaker: d += TIVRFlow::CaptionToName(txt::SpeakerPhoneMicSpeaker); break;
    }
    return d;
}

QString IVRSendDTMF::GetDescription() const
{
    return txt::Colon + valueOrNull(link);
}

QString IVRReceiveDTMF::GetDescription() const
{
    QString d = txt::Colon + caption::variableOrNone(link) + QLatin1Char(' ');
    d += MaxLength > 0 ? QLatin1Char(' ') + QString::number(MaxLength) : txt::Persist;
    // The end digit is shown quoted only when it is set.
    if (EndDTMF != QChar(0)) d += QStringLiteral(" '") + EndDTMF + QLatin1Char('\'');
    return d;
}

// ---- execution ----
//
// Every DoIt checks its operands first, then makes exactly one call on the channel and turns the
// status into the code and texts (operation::finish). Without a channel the call is not made and
// the statement fails with "No channel". Numbers and digits go to the device as they are.

int IVRRing::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;  // held for the whole call
        if (!channel) return operation::noChannel(resultText, errorText);
        QString caller, called;
        // WaitRing fills caller and called in place.
        const int32_t status = channel->WaitRing(Times, caller, called);
        // Whatever the wait gave: a failed wait leaves the numbers empty.
        if (IVRVariant* v = link.variable()) v->setValue(Value(caller));
        // The called number is stored as a wide string, and the caller number as a plain Value.
        if (IVRVariant* v = SaveCalled.variable()) v->setValue(Value::wideString(called));
        return operation::finish(*channel, status, resultText, errorText);
    });
}

int IVRAnswer::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        if (!channel) return operation::noChannel(resultText, errorText);
        return operation::finish(*channel, channel->Answer(), resultText, errorText);
    });
}

int IVRCall::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        QString number;
        int code = rcFailed;
        // The number is checked before the channel, so a bad operand reports its own code even
        // when there is no channel.
        if (!operation::operandText(link, true, number, resultText, errorText, &code)) return code;
        if (!channel) return operation::noChannel(resultText, errorText);
        return operation::finish(*channel, channel->MakeCall(number, deviceAddressType(CalledType), TimeOut),
                                 resultText, errorText);
    });
}

int IVRGateway::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        QString number, another;
        int code = rcFailed;
        if (!operation::operandText(link, true, number, resultText, errorText, &code)) return code;
        // An empty MaxLength sends 0. A text that will not convert fails with its conversion
        // error, and a negative number such as -5 is a parameter error.
        int32_t maxLength = 0;
        const Value length = MaxLength.GetLinkValue();
        if (!length.isEmpty()) {
            QString error;
            if (!length.toInt32(&maxLength, &error)) return operation::fail(resultText, errorText, error);
            if (maxLength < 0) return operation::paramError(resultText, errorText);
        }
        // The other gateway's text is read with false where the number passes true.
        if (!operation::operandText(ThroughAnotherGateway, false, another, resultText, errorText, &code)) return code;
        if (!channel) return operation::noChannel(resultText, errorText);
        return operation::finish(
            *channel, channel->GatewayCall(number, another, deviceAddressType(CalledType), TimeOut, maxLength),
            resultText, errorText);
    });
}

int IVRSpeakerPhone::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        if (!channel) return operation::noChannel(resultText, errorText);
        // The stored mode is mapped to the device's value before the call.
        return operation::finish(*channel, channel->SetHookSwitch(deviceHookSwitchValue(HookSwitchMode)), resultText,
                                 errorText);
    });
}

int IVRSendDTMF::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        QString digits;
        int code = rcFailed;
        if (!operation::operandText(link, true, digits, resultText, errorText, &code)) return code;
        if (!channel) return operation::noChannel(resultText, errorText);
        return operation::finish(*channel, channel->SendDTMF(digits), resultText, errorText);
    });
}

int IVRReceiveDTMF::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        // For example, MaxLength 0 with no end digit, or an end digit of 'e', is refused before
        // the channel is touched.
        const bool hasEnd = !EndDTMF.isNull();
        // Input that could never end, or an end digit no caller can press (a flow file may hold
        // any character there), is a bad operand.
        if ((MaxLength == 0 && !hasEnd) || (hasEnd && !isDtmfDigit(EndDTMF)))
            return operation::paramError(resultText, errorText);
        IVRVariant* variable = link.variable();
        if (!variable) return operation::notEnoughParam(resultText, errorText);
        if (!channel) return operation::noChannel(resultText, errorText);
        // The variable is given whatever the call leaves here, whatever the status.
        QString digits = QStringLiteral(" ");
        const int32_t status =
            channel->ReceiveDTMF(digits, MaxLength, hasEnd ? int(EndDTMF.unicode()) : 0, TimeOut, TimeOutFirstAdd);
        variable->setValue(Value::wideString(digits));
        return operation::finish(*channel, status, resultText, errorText);
    });
}
