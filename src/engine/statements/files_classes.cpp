// The file statements' class information: their stored properties, role flags and images.
#include "engine/statements/files.h"
#include "engine/texts.h"

namespace {
// The order is common, then FileName as the main link, then WriteText and WriteLine. WriteLine
// defaults to true, as the member does.
const PropertyList* textFileProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("FileName"));
        l.push_back(props::link<&IVRTextFile::WriteText>("WriteText"));
        l.push_back(props::boolean<&IVRTextFile::WriteLine>("WriteLine", true));
        return l;
    }();
    return &list;
}

// Value and Default are stored as links whatever Read is; Read itself defaults to true.
const PropertyList* initFileProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("FileName"));
        l.push_back(props::link<&IVRInitFile::Section>("Section"));
        l.push_back(props::link<&IVRInitFile::Key>("Key"));
        l.push_back(props::link<&IVRInitFile::Value>("Value"));
        l.push_back(props::link<&IVRInitFile::Default>("Default"));
        l.push_back(props::boolean<&IVRInitFile::Read>("Read", true));
        return l;
    }();
    return &list;
}

// TimeOut is stored as a plain integer of seconds, and the header says 0 does not wait.
const PropertyList* executeProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("CommandLine"));
        l.push_back(props::integer<&IVRExecute::TimeOut>("TimeOut", true));
        l.push_back(props::boolean<&IVRExecute::Terminate>("Terminate", true));
        return l;
    }();
    return &list;
}
}  // namespace

// All three file statements share OperateTypeSet and the same fourth argument, so they differ only
// in their names and property lists.
SORVIX_DEFINE_CLASS(IVRTextFile, txt::tnTextFile, OperateTypeSet, 2, textFileProps);
SORVIX_DEFINE_CLASS(IVRInitFile, txt::tnInitFile, OperateTypeSet, 2, initFileProps);
SORVIX_DEFINE_CLASS(IVRExecute, txt::tnExecute, OperateTypeSet, 2, executeProps);
