#include "script/LevelScriptType.h"

#include "level/Level.h"

namespace Brivell {

namespace {

Level& levelOf(void* object) { return *static_cast<Level*>(object); }

// Missing keys read as null; the dict is read with property access, as scripts read it.
void readLevelDict(sgs_Context* C, void* object)
{
    sgs_Variable value = sgs_MakeNull();
    (void)sgs_GetIndex(C, levelOf(object).getScriptDict(), sgs_OptStackItem(C, 0), &value, 1);
    sgs_PushVariable(C, value);
    sgs_Release(C, &value);
}

void pushLevelX(sgs_Context* C, const Level& level) { sgs_PushReal(C, level.getX()); }
void pushLevelY(sgs_Context* C, const Level& level) { sgs_PushReal(C, level.getY()); }
void pushWidth(sgs_Context* C, const Level& level) { sgs_PushInt(C, level.getWidth()); }
void pushHeight(sgs_Context* C, const Level& level) { sgs_PushInt(C, level.getHeight()); }
// Tiles of 16 pixels, counted in single precision as clients count them.
void pushColumns(sgs_Context* C, const Level& level)
{
    sgs_PushInt(C, int32_t(float(level.getWidth()) * 0.0625f));
}
void pushRows(sgs_Context* C, const Level& level)
{
    sgs_PushInt(C, int32_t(float(level.getHeight()) * 0.0625f));
}
void pushDict(sgs_Context* C, const Level& level) { sgs_PushVariable(C, level.getScriptDict()); }

// Reads never reach the dict under a property's name, so a write there leaves the property as is.
template <void (*Push)(sgs_Context*, const Level&)>
int propertyMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet) {
        writeLevelDict(C, object);
        return 0;
    }
    Push(C, levelOf(object));
    return 1;
}

} // namespace

const MemberScriptTypeTraits levelScriptTypeTraits = {
    "Level",
    nullptr,
    nullptr,
    readLevelDict,
    writeLevelDict,
};

void writeLevelDict(sgs_Context* C, void* object)
{
    (void)sgs_SetIndex(C, levelOf(object).getScriptDict(), sgs_OptStackItem(C, 0), sgs_OptStackItem(C, 1), 1);
}

void registerLevelScriptType(MemberScriptType& type)
{
    ScriptMemberTable& table = type.members();
    table.clear();
    table.insert({
        {"x", propertyMember<pushLevelX>},
        {"y", propertyMember<pushLevelY>},
        {"width", propertyMember<pushWidth>},
        {"height", propertyMember<pushHeight>},
        {"hcount", propertyMember<pushColumns>},
        {"vcount", propertyMember<pushRows>},
        {"_U", propertyMember<pushDict>},
    });
}

} // namespace Brivell
