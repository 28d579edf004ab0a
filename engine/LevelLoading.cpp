// Levels and world maps are made on first use, read on the main thread at the moment they are first
// needed, and kept for the whole run. A level's state only moves forward: NEW, then LOADED and
// READY, or FAILED, which is never read again.
#include <algorithm>
#include <string_view>

#include "core/Console.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "level/Overworld.h"

namespace Brivell {

namespace {

// A client names a level only by its canonical path: no empty, "." or ".." segment and no leading
// slash. Every other spelling of a file would make a new level of its own, read and kept for the run.
bool isCanonicalLevelName(std::string_view name)
{
    size_t start = 0;
    while (start <= name.size()) {
        const size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

// The file's objects are in the level before it is ready.
void makeReady(Level& level)
{
    level.createObjects();
    level.setState(LEVEL_STATE_READY);
}

} // namespace

ResourceManager& MorvaEngine::getLevelResources() { return resourceManager; }

sgs_Context* MorvaEngine::getLevelScriptContext() { return scriptEngine; }

sgs_ObjInterface* MorvaEngine::getLevelScriptType() { return &scriptTypes.level.record(); }

Level* MorvaEngine::findLevel(const HashedString& name)
{
    const auto it = levels.find(name);
    return it == levels.end() ? nullptr : it->second.get();
}

Level* MorvaEngine::createLevel(const HashedString& name)
{
    std::unique_ptr<Level>& slot = levels[name];
    if (!slot)
        slot = std::make_unique<Level>(this, 0.0, 0.0, name);
    return slot.get();
}

Level* MorvaEngine::getLevel(const HashedString& name, const std::string& path, bool load)
{
    if (Level* known = findLevel(name)) {
        ensureLevelLoaded(*known);
        return known;
    }
    Level* level = createLevel(name);
    if (!load)
        return level;
    // What reading a level prints (its errors, its code's) is about the world's own files, once
    // per run: whoever's message made it load, no client's share may hide it.
    const ConsoleCharge worldFiles(nullptr);
    std::string file = path;
    if (file.empty())
        (void)resourceManager.findFile(name.text(), &file);
    consoleLine(ConsoleSource::nobody(), "PATH: %s", file.c_str());
    level->setFilePath(std::move(file));
    if (level->load())
        makeReady(*level);
    return level;
}

Level* MorvaEngine::getLevelForClient(const HashedString& name)
{
    // "world/x.nw" would be a second level of the file "x.nw", whose objects' code would run again.
    if (!isCanonicalLevelName(name.text()) || name.text().starts_with("world/"))
        return nullptr;
    if (findLevel(name))
        return getLevel(name, {}, true);
    std::string file;
    if (!resourceManager.findFileFrom(worldSearchStart, name.text(), &file))
        return nullptr;
    return getLevel(name, file, true);
}

void MorvaEngine::ensureLevelLoaded(Level& level)
{
    if (!isServer && !isClient)
        return;
    const ConsoleCharge worldFiles(nullptr); // once per level and run, as in getLevel
    if (level.getState() == LEVEL_STATE_NEW) {
        std::string file;
        if (resourceManager.findFile(level.getName().text(), &file))
            level.setFilePath(std::move(file));
        (void)level.load();
    }
    if (level.getState() == LEVEL_STATE_LOADED) {
        onLevelLoaded(&level);
        makeReady(level);
    }
}

// A world map whose file cannot be read is dropped, so that a later call tries again; one without a
// file stays, empty, and is what later calls get.
Overworld* MorvaEngine::loadOverworld(const HashedString& name, const std::string& path)
{
    if (const auto it = overworlds.find(name); it != overworlds.end())
        return it->second.get();
    Overworld* overworld = (overworlds[name] = std::make_unique<Overworld>(this, name)).get();
    std::string file = path;
    if (file.empty() && resourceManager.findFile(name.text(), &file))
        overworld->setPath(file);
    if (file.empty())
        return overworld;
    if (overworld->loadFromFile(file))
        return overworld;
    overworlds.erase(name);
    return nullptr;
}

} // namespace Brivell
