// The variable statements' class information: their stored properties, role flags and images, and
// the identifiers of their operation types as flow files write them.
#include "engine/statements/variables.h"
#include "engine/texts.h"

// One id for each date operation, in the order of the operation values with the null operation
// last, as the Operate property reads and writes them.
const char* const DateOperateTypeIds[16] = {
    "dtDateTime", "dtDate",   "dtYear",       "dtMonth", "dtDay",   "dtWeek",    "dtTime",    "dtHour",
    "dtMinute",   "dtSecond", "dtMillSecond", "dtDays",  "dtHours", "dtMinutes", "dtSeconds", "dtNull"};
const char* const VariantOperateTypeIds[17] = {
    "optAssign",  "optAdd",  "optSubtract",  "optMultiply", "optRealDivide", "optIntDivide",
    "optModulus", "optLess", "optLessEqual", "optEquality", "optInequality", "optGreatEqual",
    "optGreater", "optAnd",  "optOr",        "optNot",      "optNull"};
const char* const StringOperateTypeIds[8] = {"strGetLength", "strTrimLeft", "strTrimRight", "strTrim",
                                             "strSubString", "strToNumber", "strToString",  "strNil"};

namespace {
// The list is built once, on the first call, and every later call returns the same pointer. Its
// order is the common properties, then Save, System, Operate and Format.
const PropertyList* dateTimeProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("Save"));
        l.push_back(props::boolean<&IVRDateTime::System>("System", true));
        // Operate is stored by its id from DateOperateTypeIds, and dtNull is its default.
        l.push_back(props::enumeration<&IVRDateTime::Operate>("Operate", false, dtNull, DateOperateTypeIds));
        // The pattern is written only together with dtNull, the one operation that uses it.
        PropertyDesc format = stringProperty<IVRDateTime, &IVRDateTime::Format>("Format");
        // The generated getter is replaced so that any operation other than dtNull reports an
        // empty Format. The field itself keeps its text, so switching back to dtNull brings the
        // pattern back.
        format.get = [](const TIVRBase& s) {
            const auto& d = static_cast<const IVRDateTime&>(s);
            return Value(d.Operate == dtNull ? d.Format : QString());
        };
        l.push_back(format);
        return l;
    }();
    return &list;
}

// Same pattern as the date list: common properties, Save, then the operation and its two operand
// links.
const PropertyList* operatorProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("Save"));
        // Operate defaults to optNull, the last of the seventeen VariantOperateTypeIds.
        l.push_back(props::enumeration<&IVROperator::Operate>("Operate", false, optNull, VariantOperateTypeIds));
        l.push_back(props::link<&IVROperator::Source>("Source"));
        l.push_back(props::link<&IVROperator::Dest>("Dest"));
        return l;
    }();
    return &list;
}

// The string statement stores its operation and the SubIndex and SubCount pair.
const PropertyList* stringProps()
{
    static const PropertyList list = [] {
        PropertyList l = TIVRBase::commonProperties();
        l.push_back(props::mainLink("Save"));
        l.push_back(props::enumeration<&IVRString::Operate>("Operate", false, strNil, StringOperateTypeIds));
        // SubIndex and SubCount both default to 0.
        l.push_back(props::integer<&IVRString::SubIndex>("SubIndex", false, 0));
        l.push_back(props::integer<&IVRString::SubCount>("SubCount", false, 0));
        return l;
    }();
    return &list;
}
}  // namespace

// Each class is registered with its caption text, the operate type set and its own property list
// function.
SORVIX_DEFINE_CLASS(IVRDateTime, txt::tnDateTime, OperateTypeSet, 2, dateTimeProps);
SORVIX_DEFINE_CLASS(IVROperator, txt::tnOperator, OperateTypeSet, 2, operatorProps);
SORVIX_DEFINE_CLASS(IVRString, txt::tnString, OperateTypeSet, 2, stringProps);
