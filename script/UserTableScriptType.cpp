// The script type "UserTable": index reads and writes go to the table behind the object, and
// writes always notify, also when the value is unchanged.
#include "script/UserTable.h"

namespace Brivell {

namespace {

UserTable* tableOf(sgs_VarObj* object) { return static_cast<UserTable*>(object->data); }

int getIndex(sgs_Context* C, sgs_VarObj* object)
{
    UserTable* table = tableOf(object);
    if (!table) {
        sgs_PushNull(C);
        return SGS_SUCCESS;
    }
    sgs_Variable value;
    table->get(value, C, sgs_StackItem(C, 0));
    sgs_PushVariable(C, value);
    sgs_Release(C, &value);
    return SGS_SUCCESS;
}

int setIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (UserTable* table = tableOf(object))
        table->set(C, sgs_StackItem(C, 0), sgs_OptStackItem(C, 1), false);
    return SGS_SUCCESS;
}

// The table holds its dict; a table kept only by its owner must keep its entries alive.
int gcMark(sgs_Context* C, sgs_VarObj* object)
{
    if (UserTable* table = tableOf(object)) {
        sgs_Variable dict = table->getDict();
        if (dict.type == SGS_VT_OBJECT)
            sgs_ObjGCMark(C, dict.data.O);
    }
    return SGS_SUCCESS;
}

} // namespace

sgs_ObjInterface UserTableScriptInterface = {
    "UserTable",
    nullptr,
    gcMark,
    getIndex,
    setIndex,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace Brivell
