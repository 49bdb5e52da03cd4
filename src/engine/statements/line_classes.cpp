// The line statements' class information: their stored properties, role flags and images, and the
// identifiers of the called types and hook modes as flow files write them.
#include "engine/statements/line.h"
#include "engine/texts.h"

// Each identifier's position in the list is the ordinal the enumeration property stores, so the
// order must follow TCalledType's; the setter refuses ordinals outside 0..2 and keeps the field as
// it was.
const char* const CalledTypeIds[3] = {"ctPhoneNumber", "ctDomainName", "ctIPAddress"};
const char* const HookSwitchModeIds[3] = {"hsmOnHook", "hsmSpeaker", "hsmMicSpeaker"};

namespace {
// IVRAnswer uses the shared base table as it stands, because it publishes no properties of its
// own.
const PropertyList* common()
{
    return &TIVRBase::commonProperties();
}

// The table is built once, on the first call, and later calls return the same one. The base
// properties come first, then the inherited link under the name "Save". Times is always written
// and is clamped into 0..32767 when it is read.
const PropertyList* ringProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("Save"));
        l.push_back(props::link<&IVRRing::SaveCalled>("SaveCalled"));
        l.push_back(props::integer<&IVRRing::Times>("Times", true));
        return l;
    }();
    return &list;
}

// IVRCall and IVRGateway both use this, so the gateway's table repeats the call's properties in
// the same order before adding its own two links.
void addCallProps(PropertyList& l)
{
    l.push_back(props::mainLink("Called"));
    l.push_back(props::integer<&IVRCall::TimeOut>("TimeOut", true));
    // A stored ordinal outside the three identifiers is ignored, and CalledType keeps its
    // ctPhoneNumber default.
    l.push_back(props::enumeration<&IVRCall::CalledType>("CalledType", true, ctPhoneNumber, CalledTypeIds));
}

const PropertyList* callProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        addCallProps(l);
        return l;
    }();
    return &list;
}

const PropertyList* gatewayProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        addCallProps(l);
        l.push_back(props::link<&IVRGateway::ThroughAnotherGateway>("ThroughAnotherGateway"));
        l.push_back(props::link<&IVRGateway::MaxLength>("MaxLength"));
        return l;
    }();
    return &list;
}

const PropertyList* speakerPhoneProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::enumeration<&IVRSpeakerPhone::HookSwitchMode>("HookSwitchMode", true, hsmMicSpeaker,
                                                                         HookSwitchModeIds));
        return l;
    }();
    return &list;
}

const PropertyList* sendDtmfProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("DTMF"));
        return l;
    }();
    return &list;
}

const PropertyList* receiveDtmfProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("Save"));
        l.push_back(props::integer<&IVRReceiveDTMF::MaxLength>("MaxLength", true));
        // Unlike its neighbours, EndDTMF has a declared default of 0, the zero character that
        // means no ending digit. Any stored code is clamped into 0..0xFFFF.
        l.push_back(props::character<&IVRReceiveDTMF::EndDTMF>("EndDTMF", false, 0));
        l.push_back(props::integer<&IVRReceiveDTMF::TimeOut>("TimeOut", true));
        l.push_back(props::integer<&IVRReceiveDTMF::TimeOutFirstAdd>("TimeOutFirstAdd", true));
        return l;
    }();
    return &list;
}
}  // namespace

SORVIX_DEFINE_CLASS(IVRRing, txt::tnRing, OperateTypeSet, 17, ringProps);
// IVRAnswer and IVRSpeakerPhone take OperateTypeSet's flags without tfDialog.
SORVIX_DEFINE_CLASS(IVRAnswer, txt::tnAnswer, tfMovable | tfSibling | tfOperation | tfOperationFamily, 18, common);
SORVIX_DEFINE_CLASS(IVRCall, txt::tnCall, OperateTypeSet, 19, callProps);
SORVIX_DEFINE_CLASS(IVRGateway, txt::tnGateway, OperateTypeSet, 19, gatewayProps);
SORVIX_DEFINE_CLASS(IVRSpeakerPhone, txt::tnSpeakerPhone, tfMovable | tfSibling | tfOperation | tfOperationFamily, 18,
                    speakerPhoneProps);
SORVIX_DEFINE_CLASS(IVRSendDTMF, txt::tnSendDTMF, OperateTypeSet, 23, sendDtmfProps);
SORVIX_DEFINE_CLASS(IVRReceiveDTMF, txt::tnReceiveDTMF, OperateTypeSet, 4, receiveDtmfProps);
