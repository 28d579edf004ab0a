#include "script/UserTable.h"

#include <optional>
#include <utility>

#include "script/SerializedValue.h"

namespace Brivell {

namespace {

// The game-cycle clock as scripts see it; 0.0 before the first tick has set it.
double currentGameCycles(sgs_Context* context)
{
    sgs_Variable cycles;
    if (!sgs_GetGlobalByName(context, "GAME_CYCLES", &cycles))
        return 0.0;
    const double value = sgs_GetRealP(context, &cycles);
    sgs_Release(context, &cycles);
    return value;
}

} // namespace

UserTable::UserTable(sgs_Context* context, std::unique_ptr<IUserTableCallBack> callback)
    : mainContext(sgs_RootContext(context))
    , callback(std::move(callback))
{
    sgs_CreateDict(context, &dict, 0);
    sgs_CreateObject(context, &scriptObject, this, &UserTableScriptInterface);
}

// Scripts may still hold the script object: it must not point at this table any more.
UserTable::~UserTable()
{
    sgs_SetObjectDataP(&scriptObject, nullptr);
    sgs_Release(mainContext, &scriptObject);
    sgs_Release(mainContext, &dict);
}

// A write the dict refuses (a null or function key) changed nothing, so nobody is told of it.
void UserTable::set(sgs_Context* context, sgs_Variable key, sgs_Variable value, bool silent)
{
    if (!sgs_SetIndex(context, dict, key, value, 1))
        return;
    lastChangeTime = currentGameCycles(context);
    if (!silent && callback)
        callback->onChanged(context, key, value);
}

void UserTable::set(sgs_Context* context, std::string_view key, sgs_Variable value, bool silent)
{
    sgs_Variable keyValue;
    sgs_InitStringBuf(context, &keyValue, key.data(), sgs_SizeVal(key.size()));
    set(context, keyValue, value, silent);
    sgs_Release(context, &keyValue);
}

void UserTable::get(sgs_Variable& out, sgs_Context* context, sgs_Variable key)
{
    if (!sgs_GetIndex(context, dict, key, &out, 1))
        out = sgs_MakeNull();
}

void UserTable::replaceDict(sgs_Variable newDict)
{
    sgs_Acquire(mainContext, &newDict);
    sgs_Release(mainContext, &dict);
    dict = newDict;
}

void UserTable::serialize(std::string& out, sgs_Context* context)
{
    std::optional<std::string> bytes = serializeScriptValue(context, dict);
    out = bytes ? std::move(*bytes) : std::string();
}

} // namespace Brivell
