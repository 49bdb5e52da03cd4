// The voice statements' class information: their stored properties, role flags and images, and
// the identifiers of the speech content types as flow files write them.
#include "engine/statements/voice.h"
#include "engine/texts.h"

// The ids follow TSpeechType's order: stText, stFile, stContext.
const char* const SpeechTypeIds[3] = {"stText", "stFile", "stContext"};

namespace {
// The function returns a fresh list on each call, so each statement's own static list can extend
// it. It holds the common properties plus Interruptible, which defaults to true.
PropertyList playOperateProps()
{
    PropertyList l = TIVRBase::commonProperties();
    l.push_back(props::boolean<&TIVRPlayOperate::Interruptible>("Interruptible", true));
    return l;
}

const PropertyList* playProps()
{
    static const PropertyList list = [] {
        PropertyList l = playOperateProps();
        // Play publishes its inherited link under the name WavFile.
        l.push_back(props::mainLink("WavFile"));
        return l;
    }();
    return &list;
}

const PropertyList* recordProps()
{
    static const PropertyList list = [] {
        PropertyList l = playOperateProps();
        l.push_back(props::mainLink("WavFile"));
        // Record and Sleep both publish a MaxLength, but in different units: whole seconds here,
        // tenths of a second for Sleep.
        l.push_back(props::integer<&IVRRecord::MaxLength>("MaxLength", true));
        return l;
    }();
    return &list;
}

const PropertyList* sleepProps()
{
    static const PropertyList list = [] {
        // Sleep adds no main link, so its inherited link is never written to a flow file.
        PropertyList l = playOperateProps();
        l.push_back(props::integer<&IVRSleep::MaxLength>("MaxLength", true));
        return l;
    }();
    return &list;
}

const PropertyList* speechProps()
{
    static const PropertyList list = [] {
        PropertyList l = playOperateProps();
        // Only the XML flag, type and tag are stored. TagIndex is left out because BuildLink
        // derives it again from XMLTag.
        l.push_back(props::mainLink("Content"));
        l.push_back(props::boolean<&IVRSpeech::SupportXML>("SupportXML", true));
        l.push_back(props::enumeration<&IVRSpeech::SpeechType>("SpeechType", true, stText, SpeechTypeIds));
        l.push_back(stringProperty<IVRSpeech, &IVRSpeech::XMLTag>("XMLTag"));
        return l;
    }();
    return &list;
}
}  // namespace

SORVIX_DEFINE_CLASS(IVRPlay, txt::tnPlay, OperateTypeSet, 20, playProps);
SORVIX_DEFINE_CLASS(IVRRecord, txt::tnRecord, OperateTypeSet, 21, recordProps);
SORVIX_DEFINE_CLASS(IVRSleep, txt::tnSleep, OperateTypeSet, 4, sleepProps);
SORVIX_DEFINE_CLASS(IVRSpeech, txt::tnSpeech, OperateTypeSet, 22, speechProps);
