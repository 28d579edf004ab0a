// A script type whose members are found by the hash of their name, as "Player" and "Npc" are.
// Its read and write callbacks look a string key up in the type's member table and send every
// other key to the type's own store; an object whose native object is gone reads null and
// ignores writes. Functions that scripts register under a member name stand in the table like
// built-in members. One object per type and script engine, owned by whoever owns the engine.
#pragma once

#include <cstdint>

#include "script/ScriptMemberTable.h"
#include "sgs/sgscript.h"

namespace Brivell {

// What a type adds to the shared lookup.
struct MemberScriptTypeTraits {
    const char* name;
    const sgs_ObjInterface* parent;
    sgs_ObjCallback gcmark; // null when the collector is not to call the type
    // A key that names no member, read (push exactly one value) or written (the value at stack
    // item 1); object is the native object, never null here. The key is stack item 0.
    void (*readOther)(sgs_Context* C, void* object);
    void (*writeOther)(sgs_Context* C, void* object);
};

class MemberScriptType {
public:
    explicit MemberScriptType(const MemberScriptTypeTraits& traits);
    MemberScriptType(const MemberScriptType&) = delete;
    MemberScriptType& operator=(const MemberScriptType&) = delete;

    // The interface record of the type's script objects. The engine owns every native object
    // behind them: a script object going away leaves its native object alone.
    sgs_ObjInterface& record() { return header.record; }
    const sgs_ObjInterface& record() const { return header.record; }
    ScriptMemberTable& members() { return memberTable; }
    const ScriptMemberTable& members() const { return memberTable; }

    // Every object of the type gets a member of this name whose value is the function, in place
    // of any built-in one; an earlier function of the name is released.
    void setFunction(sgs_Context* C, uint32_t nameHash, sgs_Variable function);

private:
    // The script engine hands the callbacks only the record: the type lies behind it.
    struct Header {
        sgs_ObjInterface record;
        MemberScriptType* type;
    };

    static const MemberScriptType& typeOf(const sgs_VarObj* object);
    static int getIndex(sgs_Context* C, sgs_VarObj* object);
    static int setIndex(sgs_Context* C, sgs_VarObj* object);

    Header header;
    ScriptMemberTable memberTable;
    ScriptFunctionTable functions;
    void (*readOther)(sgs_Context* C, void* object);
    void (*writeOther)(sgs_Context* C, void* object);
};

} // namespace Brivell
