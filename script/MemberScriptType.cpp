#include "script/MemberScriptType.h"

#include <type_traits>

namespace Brivell {

namespace {

int destroyNothing(sgs_Context*, sgs_VarObj*) { return SGS_SUCCESS; }

// The entry of a script-registered function. Reads never come here: the type answers them from
// its function table, which an accessor cannot reach. Writes are ignored.
int registeredFunctionMember(sgs_Context*, void*, int) { return 0; }

// A script string keeps its HashedString hash once asked for it, so a key is hashed only once.
bool stringKeyHash(sgs_Context* C, uint32_t& hash)
{
    sgs_Variable key = sgs_OptStackItem(C, 0);
    if (key.type != SGS_VT_STRING)
        return false;
    hash = sgs_GetStringHashP(&key);
    return true;
}

} // namespace

MemberScriptType::MemberScriptType(const MemberScriptTypeTraits& traits)
    : header {{traits.name, destroyNothing, traits.gcmark, getIndex, setIndex, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, traits.parent},
        this}
    , readOther(traits.readOther)
    , writeOther(traits.writeOther)
{
}

void MemberScriptType::setFunction(sgs_Context* C, uint32_t nameHash, sgs_Variable function)
{
    functions.set(C, nameHash, function);
    memberTable.replace(nameHash, registeredFunctionMember);
}

// Objects of the type are made with the record inside the header, which is where it starts.
const MemberScriptType& MemberScriptType::typeOf(const sgs_VarObj* object)
{
    static_assert(std::is_standard_layout_v<Header>);
    return *reinterpret_cast<const Header*>(object->iface)->type;
}

int MemberScriptType::getIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (!object->data) {
        sgs_PushNull(C);
        return SGS_SUCCESS;
    }
    const MemberScriptType& type = typeOf(object);
    uint32_t hash = 0;
    const ScriptMemberAccessor accessor = stringKeyHash(C, hash) ? type.memberTable.find(hash) : nullptr;
    if (!accessor) {
        type.readOther(C, object->data);
    } else if (accessor != registeredFunctionMember) {
        accessor(C, object->data, 1);
    } else if (const sgs_Variable* function = type.functions.find(hash)) {
        sgs_PushVariable(C, *function);
    } else {
        sgs_PushNull(C);
    }
    return SGS_SUCCESS;
}

// Writes never fail towards the script; read-only and method members ignore the value.
int MemberScriptType::setIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (!object->data)
        return SGS_SUCCESS;
    const MemberScriptType& type = typeOf(object);
    uint32_t hash = 0;
    const ScriptMemberAccessor accessor = stringKeyHash(C, hash) ? type.memberTable.find(hash) : nullptr;
    if (accessor)
        accessor(C, object->data, 0);
    else
        type.writeOther(C, object->data);
    return SGS_SUCCESS;
}

} // namespace Brivell
