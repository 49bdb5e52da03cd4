// What the voice statements do on the channel: wave file names, speech markup, and their captions.
#include "engine/statements/voice.h"

#include "engine/device.h"
#include "engine/flow.h"
#include "engine/texts.h"

using caption::valueOrNull;

namespace {
// A length in tenths of a second as seconds with one decimal: 15 is "1.5".
QString tenths(int value)
{
    // Integer division and remainder split the tenths into whole seconds and one decimal, so 20
    // gives "2.0".
    return QString::number(value / 10) + QLatin1Char('.') + QString::number(value % 10);
}
}  // namespace

QString TIVRPlayOperate::interruptibleWord() const
{
    return Interruptible ? txt::Interruptible : txt::UnInterruptible;
}

QString IVRPlay::GetDescription() const
{
    // The description is the colon text, the link's value through valueOrNull, and then the
    // interruptible word.
    return txt::Colon + valueOrNull(link) + QLatin1Char(' ') + interruptibleWord();
}

QString IVRRecord::GetDescription() const
{
    // A zero MaxLength shows the Persist text instead of a count. The default 20 shows "20"
    // followed by the Second text.
    const QString length = MaxLength != 0 ? QString::number(MaxLength) + QLatin1Char(' ') + txt::Second : txt::Persist;
    return txt::Colon + valueOrNull(link) + QLatin1Char(' ') + length + QLatin1Char(' ') + interruptibleWord();
}

QString IVRSleep::GetDescription() const
{
    // Sleep's MaxLength is in tenths, so the default 10 shows "1.0" followed by the Second text.
    const QString length = MaxLength != 0 ? tenths(MaxLength) + QLatin1Char(' ') + txt::Second : txt::Persist;
    return txt::Colon + length + QLatin1Char(' ') + interruptibleWord();
}

QString IVRSpeech::GetDescription() const
{
    // The description is built in this order: the link and interruptible word, the XML marker when
    // SupportXML is set, then one part chosen by SpeechType.
    QString d = txt::Colon + valueOrNull(link) + QLatin1Char(' ') + interruptibleWord();
    if (SupportXML) d += QLatin1Char(' ') + txt::SpeechSupportXml;
    d += QLatin1Char(' ');
    switch (SpeechType) {
    case stText:
        // A text without XML shows the plain text caption. With XML, a TagIndex found by BuildLink
        // picks the language's display name, and any other tag is shown quoted as typed.
        if (!SupportXML)
            d += txt::SpeechText;
        else if (TagIndex >= 0 && TagIndex < txt::SpeechLanguageNames.size())
            d += txt::SpeechLanguageNames[TagIndex];
        else
            d += txt::SpeechLanguage + QStringLiteral(" '") + XMLTag + QLatin1Char('\'');
        break;
    case stFile: d += txt::SpeechFileName; break;
    case stContext:
        // TagIndex is -1 unless BuildLink found the tag with SupportXML set. A context statement
        // without XML therefore falls to the quoted tag, or shows nothing when the tag is empty.
        if (TagIndex >= 0 && TagIndex < txt::SpeechContextNames.size())
            d += txt::SpeechContextNames[TagIndex];
        else if (!XMLTag.isEmpty())
            d += txt::SpeechContext + QStringLiteral(" '") + XMLTag + QLatin1Char('\'');
        break;
    }
    return d;
}

void IVRSpeech::BuildLink()
{
    // The base resolves the Content link first, then the tag lookup runs.
    TIVRPlayOperate::BuildLink();
    // TagIndex is reset before every lookup, so a statement switched to a file or away from XML
    // keeps no index from an earlier build.
    TagIndex = -1;
    if (!SupportXML) return;
    // An empty tag finds the empty first language id: the engine's default language.
    if (SpeechType == stText)
        TagIndex = int(txt::SpeechLanguageIds.indexOf(XMLTag));
    else if (SpeechType == stContext)
        TagIndex = int(txt::SpeechContextIds.indexOf(XMLTag));
}

// ---- execution ----
//
// One channel call per DoIt; the status becomes the code and texts (operation::finish). Without
// a channel the call is not made and the statement fails with "No channel".

namespace {
// A file name as the device opens it: absolute from the flow file's folder, with "/" separators
// (flow files written elsewhere hold "\").
QString deviceFileName(const TIVRFlow* flow, const QString& name)
{
    // Without a flow the name is used as it stands and only its separators change. For example,
    // "a\b.wav" becomes "a/b.wav".
    QString full = flow ? flow->GetFullFileName(name) : name;
    full.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return full;
}

// The text of an attribute value between double quotation marks.
QString attributeValue(const QString& text)
{
    // The five XML special characters become entity references and every other character is
    // copied. For example, a tag a"b becomes a&quot;b.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}
}  // namespace

int IVRPlay::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;  // held for the whole call
        QString name;
        int code = rcFailed;
        // The operand is read before the channel is checked, so a missing or bad operand reports
        // its own code even when no channel exists.
        if (!operation::operandText(link, true, name, resultText, errorText, &code)) return code;
        // The channel is checked only after the name has been read.
        if (!channel) return operation::noChannel(resultText, errorText);
        // The file name is made absolute and its separators normalised before the device is given
        // it.
        return operation::finish(*channel, channel->PlayFile(deviceFileName(flow(), name), Interruptible), resultText,
                                 errorText);
    });
}

int IVRRecord::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        QString name;
        int code = rcFailed;
        if (!operation::operandText(link, true, name, resultText, errorText, &code)) return code;
        if (!channel) return operation::noChannel(resultText, errorText);
        return operation::finish(*channel, channel->RecordFile(deviceFileName(flow(), name), Interruptible, MaxLength),
                                 resultText, errorText);
    });
}

int IVRSleep::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        // Sleep has no operand, so the channel check is its only precondition.
        if (!channel) return operation::noChannel(resultText, errorText);
        return operation::finish(*channel, channel->Sleep(Interruptible, MaxLength), resultText, errorText);
    });
}

QString IVRSpeech::speechMarkup(const QString& text) const
{
    // Without SupportXML, or with an empty tag, the text goes unchanged. A file type also returns
    // it unchanged through the break below.
    if (!SupportXML || XMLTag.isEmpty()) return text;
    const QString id = QLatin1Char('"') + attributeValue(XMLTag) + QLatin1Char('"');
    switch (SpeechType) {
    // For example, tag x and text hi give <LANG LANGID="x">hi</LANG>.
    case stText: return QStringLiteral("<LANG LANGID=") + id + QLatin1Char('>') + text + QStringLiteral("</LANG>");
    case stContext: return QStringLiteral("<context ID=") + id + QLatin1Char('>') + text + QStringLiteral("</context>");
    case stFile: break;
    }
    return text;
}

int IVRSpeech::DoIt(ExecContext& ctx, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        const ChannelPtr channel = ctx.channel;
        QString content;
        int code = rcFailed;
        if (!operation::operandText(link, true, content, resultText, errorText, &code)) return code;
        // For stFile the content is a file name resolved as Play resolves its name. For text and
        // context it is wrapped by speechMarkup.
        const bool isFile = SpeechType == stFile;
        const QString spoken = isFile ? deviceFileName(flow(), content) : speechMarkup(content);
        if (!channel) return operation::noChannel(resultText, errorText);
        // Speak is told both the XML flag and whether the content names a file.
        return operation::finish(*channel, channel->Speak(spoken, Interruptible, SupportXML, isFile), resultText,
                                 errorText);
    });
}
