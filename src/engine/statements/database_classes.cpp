// The database statements' class information: their stored properties, role flags and images, and
// the identifiers of their operation types as flow files write them.
#include "engine/statements/database.h"
#include "engine/texts.h"

// The order matches TDataBaseOperateType, so each enum value indexes its identifier; for example,
// dbOpen (1) gives "dbOpen".
const char* const DataBaseOperateTypeIds[8] = {"dbExecute", "dbOpen", "dbClose", "dbFirst",
                                               "dbPrior",   "dbNext", "dbLast",  "dbNull"};

namespace {
// This base list is shared by all four statements: the common properties plus the DataBase
// property, which holds the definition's name.
PropertyList dataBaseOperateProps()
{
    PropertyList l = TIVRBase::commonProperties();
    l.push_back(TIVRUseDataBase::dataBaseProperty());
    return l;
}

// All four statements keep their variable link in the same variantLink member; only the stored
// name differs (Save, Value, CommandText).
PropertyDesc variantLinkProperty(const char* name)
{
    return props::link<&TIVROperateDataBase::variantLink>(name);
}

const PropertyList* dbOperateProps()
{
    // The list is built once, on the first call, and the returned pointer stays valid for the
    // program's life.
    static const PropertyList list = [] {
        PropertyList l = dataBaseOperateProps();
        // Operate is stored by its identifier from DataBaseOperateTypeIds, with dbNull as the
        // default.
        l.push_back(props::enumeration<&IVRDBOperate::Operate>("Operate", false, dbNull, DataBaseOperateTypeIds));
        l.push_back(variantLinkProperty("Save"));
        return l;
    }();
    return &list;
}

const PropertyList* fieldProps()
{
    static const PropertyList list = [] {
        PropertyList l = dataBaseOperateProps();
        l.push_back(props::link<&IVRField::Field>("Field"));
        l.push_back(variantLinkProperty("Save"));
        return l;
    }();
    return &list;
}

const PropertyList* paramProps()
{
    static const PropertyList list = [] {
        PropertyList l = dataBaseOperateProps();
        l.push_back(props::link<&IVRParam::Param>("Param"));
        l.push_back(variantLinkProperty("Value"));
        return l;
    }();
    return &list;
}

const PropertyList* commandProps()
{
    static const PropertyList list = [] {
        PropertyList l = dataBaseOperateProps();
        l.push_back(variantLinkProperty("CommandText"));
        // CommandType is stored by its identifier from CommandTypeIds, with cmdUnknown as the
        // default.
        l.push_back(props::enumeration<&IVRCommand::CommandType>("CommandType", true, cmdUnknown, CommandTypeIds));
        return l;
    }();
    return &list;
}
}  // namespace

// Each registration ties a class to its type-name text and to the property-list function above.
SORVIX_DEFINE_CLASS(IVRDBOperate, txt::tnDBOperate, OperateTypeSet, 2, dbOperateProps);
SORVIX_DEFINE_CLASS(IVRField, txt::tnField, OperateTypeSet, 2, fieldProps);
SORVIX_DEFINE_CLASS(IVRParam, txt::tnParam, OperateTypeSet, 2, paramProps);
SORVIX_DEFINE_CLASS(IVRCommand, txt::tnCommand, OperateTypeSet, 2, commandProps);
