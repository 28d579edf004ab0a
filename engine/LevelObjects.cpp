// The objects that level files name. A record's code picks its class: the script expression on a
// first line "//object" or "//localObject" names it, any other code is a class of its own. Objects
// that only clients run stay with the level as local-object records, sent with every copy of it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConsoleText.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "engine/ScriptGlobals.h"
#include "level/Level.h"
#include "level/LevelObjectRecords.h"
#include "level/Tilemap.h"
#include "objects/ObjectEvents.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell {

namespace {

constexpr std::string_view LocalObjectMarker = "//localObject";
constexpr std::string_view ObjectMarker = "//object";
constexpr std::string_view LightImagePrefix = "light";
constexpr double OverPlayerDepth = 0.9;

bool contains(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

ScriptableLevelObject* asScriptedObject(AbstractLevelEntity& entity)
{
    return entity.getKind() == ENTITY_KIND_OBJECT ? dynamic_cast<ScriptableLevelObject*>(&entity) : nullptr;
}

// Code written inside a level file is named by where the file puts its object, in the file's own
// units: pixels in JSON levels, tiles in text levels.
std::string inlineCodeName(const Level& level, const PendingLevelObject& record)
{
    const double unit = level.getName().text().ends_with(".lvl") ? 1.0 : double(TILE_SIZE);
    char place[64];
    std::snprintf(place, sizeof place, ":%g,%g", record.x / unit, record.y / unit);
    return printable(level.getName().text(), MaxShownNameBytes) + place;
}

// A class whose file could not be read is no class for the makers of objects.
NpcClass* usable(NpcClass* npcClass) { return npcClass && npcClass->isLoaded() ? npcClass : nullptr; }

} // namespace

// The expression runs on a pooled thread like every script; one that fails, suspends or returns
// nothing leaves the record as the reader made it.
void MorvaEngine::nameClassByExpression(std::string_view expression, PendingLevelObject& record, bool local)
{
    std::string text;
    text.append("return ").append(expression).append(";");
    ScriptThread* thread = acquireScriptThread();
    if (SGS_FAILED(sgs_PushSGSFunctionBuf(thread->context, text.data(), text.size()))) {
        releaseScriptThread(thread);
        return;
    }
    std::vector<sgs_Variable> results;
    if (runScriptCallForResults(thread, 0, results) == 0)
        return;
    record.hasClassName = 1;
    for (size_t i = results.size() - 1; i >= 1; --i)
        record.extraArguments.push_back(results[i]); // the record takes the reference
    // A value that is no string is converted as scripts convert it, which may run script code.
    ScriptThread* converter = acquireScriptThread();
    sgs_SizeVal size = 0;
    const char* name = sgs_ToStringBufP(converter->context, &results[0], &size);
    record.className.assign(name ? name : "", name ? size_t(size) : 0);
    sgs_Release(converter->context, &results[0]);
    releaseScriptThread(converter);
    record.isLocal = local ? 1 : 0;
}

void MorvaEngine::createLevelObject(Level& level, PendingLevelObject& record)
{
    const std::string_view code = record.code;
    const bool local = code.starts_with(LocalObjectMarker);
    if (local || code.starts_with(ObjectMarker)) {
        const std::string_view firstLine = code.substr(0, code.find('\n'));
        nameClassByExpression(
            firstLine.substr(local ? LocalObjectMarker.size() : ObjectMarker.size()), record, local);
    }
    NpcClass* npcClass = usable(record.hasClassName
            ? getNpcClass(HashedString(record.className))
            : &getNpcClassForCode(HashedString(record.code), inlineCodeName(level, record)));
    if (npcClass) {
        if (record.image.empty())
            record.image = npcClass->getImage();
        if (npcClass->getShapeWidth() != -1)
            record.width = uint32_t(npcClass->getShapeWidth());
        if (npcClass->getShapeHeight() != -1)
            record.height = uint32_t(npcClass->getShapeHeight());
    }
    const double x = level.getX() + record.x;
    const double y = level.getY() + record.y;
    if (record.isLocal && isServer) {
        level.getLocalObjects().push_back({record.image, npcClass, x, y, record.width, record.height, {}});
        return;
    }
    if (!npcClass)
        return;
    auto* object = new ScriptableLevelObject(&level, x, y, record.width, record.height, npcClass);
    for (const sgs_Variable& value : record.extraArguments)
        object->addCreationArg(value);
    object->setImage(HashedString(record.image));
    // Settings that only an object made from its own code takes from its code and image.
    if (record.className.empty()) {
        if (record.image.empty() || contains(code, "dontblock"))
            object->setSolid(false);
        if (contains(code, "drawoverplayer") || contains(code, "drawaslight"))
            object->setDepthOffset(OverPlayerDepth);
        if (record.image.size() >= LightImagePrefix.size() && record.image.starts_with(LightImagePrefix))
            object->setDrawnAsLight(true);
    }
    (void)addEntity(object, false);
}

void MorvaEngine::fireLevelInit(Level& level)
{
    const sgs_Variable argument = level.getScriptObject();
    (void)fireGameEvent(GAME_EVENT_LEVEL_INIT, 1, &argument);
}

bool MorvaEngine::hasObjectEvent(AbstractLevelEntity& entity, sgs_Variable name)
{
    const ScriptableLevelObject* object = asScriptedObject(entity);
    if (!object || !object->getNpcClass() || (!isServer && !isClient))
        return false;
    return hasClassFunction(scriptEngine, object->getNpcClass()->getServerTable(), name);
}

void MorvaEngine::fireObjectEvent(
    AbstractLevelEntity& entity, sgs_Variable name, int32_t argc, const sgs_Variable* args)
{
    if (ScriptableLevelObject* object = asScriptedObject(entity))
        (void)object->fireScriptEvent(name, {args, size_t(argc)});
}

} // namespace Brivell
