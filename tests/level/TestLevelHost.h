// A small engine for level tests: a resource cache over chosen directories, a script context, the
// map of levels, and a record of the engine calls levels make.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ResourceManager.h"
#include "level/Level.h"
#include "level/LevelHost.h"

namespace Brivell {

// Stands in for the engine: each call a level makes is appended, in call order, to one of the
// public vectors below so a test can assert on it, while the hooks and withEvent let a test steer
// the answers.
class TestLevelHost : public LevelHost {
public:
    // One recorded moveEntityToLevel call: the entity pointer, the target level's name as text,
    // the destination position and the neighbour flag; the source level is not kept.
    struct Move {
        AbstractLevelEntity* entity;
        std::string target;
        double x;
        double y;
        bool betweenNeighbours;
    };

    // With withScripts false the context stays null, and getLevelScriptContext hands that null to
    // levels; levelType is empty apart from its name.
    explicit TestLevelHost(bool withScripts = true)
        : context(withScripts ? sgs_CreateEngine() : nullptr)
    {
        levelType.name = "Level";
    }
    ~TestLevelHost()
    {
        // Levels are destroyed first, so each one goes while the script engine it was made with
        // still exists.
        levels.clear();
        if (context)
            sgs_DestroyEngine(context);
    }

    ResourceManager& getLevelResources() override { return resources; }
    sgs_Context* getLevelScriptContext() override { return context; }
    sgs_ObjInterface* getLevelScriptType() override { return &levelType; }
    Level* findLevel(const HashedString& name) override
    {
        const auto it = levels.find(name.text());
        // An unknown name gives null rather than a new level; createLevel is the call that makes
        // one.
        return it == levels.end() ? nullptr : it->second.get();
    }
    Level* createLevel(const HashedString& name) override { return &addLevel(name.text()); }
    void ensureLevelLoaded(Level& level) override { ensured.push_back(level.getName().text()); }
    void moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& targetName, Level&, double x,
        double y, bool betweenNeighbours) override
    {
        moves.push_back({&entity, targetName.text(), x, y, betweenNeighbours});
    }
    void removeLevelEntity(AbstractLevelEntity& entity) override
    {
        // The entity is flagged and listed but not deleted here, so a pointer in removed stays
        // valid only as long as the entity's owner keeps it.
        entity.setFlags(ENTITY_STATUS_REMOVED);
        removed.push_back(&entity);
    }
    bool hasObjectEvent(AbstractLevelEntity& entity, sgs_Variable) override
    {
        // True only for entities a test put into withEvent; the event value is ignored.
        return withEvent.contains(&entity);
    }
    void fireObjectEvent(AbstractLevelEntity& entity, sgs_Variable, int32_t, const sgs_Variable*) override
    {
        fired.push_back(&entity);
        if (onFire)
            onFire(entity);
    }
    // Only the record's code is kept, so tests compare object creation by code text.
    void createLevelObject(Level&, PendingLevelObject& record) override { created.push_back(record.code); }
    void fireLevelInit(Level& level) override { initialised.push_back(level.getName().text()); }

    // Adds a new temporary folder holding a small "pics1.json" to the search directories, for
    // programs that run without the sample world.
    void addTilesetFolder()
    {
        char folder[] = "/tmp/level-host-XXXXXX";
        // mkdtemp fills in the six X characters in place; if it fails, no folder is added.
        if (!mkdtemp(folder))
            return;
        const std::string path = std::string(folder) + "/pics1.json";
        // If the file cannot be written, the folder is still added, but without the tileset
        // description.
        if (FILE* file = std::fopen(path.c_str(), "w")) {
            std::fputs(
                R"({"defaultImage":"pics1.png","hcount":128,"vcount":32,"defaultTileTypes":"0 1 3 0 2"})",
                file);
            std::fclose(file);
        }
        resources.addSearchDirectory(folder);
    }

    Level& addLevel(const std::string& name, double x = 0, double y = 0)
    {
        // operator[] makes the slot for a new name; for an existing name, reassigning the slot
        // destroys the old level and leaves earlier references to it dangling.
        auto& slot = levels[name];
        slot = std::make_unique<Level>(this, x, y, HashedString(name));
        return *slot;
    }

    // A value of the level's file data: list[index][key], as text, with its script type.
    struct FileValue {
        uint32_t type = SGS_VT_NULL;
        std::string text;
        double real = 0;
    };
    FileValue fileValue(const Level& level, const char* list, int32_t index, const char* key)
    {
        // On any failure the default value is returned: type null, empty text and 0.
        FileValue value;
        sgs_Variable data = level.getFileData();
        // The stack height is saved so that the pushed item, and anything a partial path leaves
        // behind, is dropped at the end.
        const sgs_StkIdx top = sgs_StackSize(context);
        if (sgs_PushPath(context, data, "pip", list, sgs_Int(index), key)) {
            value.type = sgs_ItemType(context, -1);
            // real is filled only for integer and real values, so a numeric string still reads as
            // 0 here.
            value.real = value.type == SGS_VT_INT || value.type == SGS_VT_REAL ? sgs_GetReal(context, -1) : 0;
            sgs_SizeVal size = 0;
            // Converts the item to text in place, and the text is copied before the stack is cut
            // back.
            const char* text = sgs_ToStringBuf(context, -1, &size);
            value.text.assign(text ? text : "", text ? size_t(size) : 0);
        }
        sgs_SetStackSize(context, top);
        sgs_Release(context, &data);
        return value;
    }
    int32_t fileListSize(const Level& level, const char* list)
    {
        sgs_Variable data = level.getFileData();
        sgs_Variable name;
        sgs_InitString(context, &name, list);
        sgs_Variable items = sgs_MakeNull();
        // Returns -1 when the list is missing or is not an array, which tells a list that was
        // never made apart from an empty one.
        const int32_t size
            = sgs_GetIndex(context, data, name, &items, 1) && sgs_IsArray(items) ? sgs_ArraySize(items) : -1;
        // Each variable taken here is released, including items when the lookup left it null.
        sgs_Release(context, &items);
        sgs_Release(context, &name);
        sgs_Release(context, &data);
        return size;
    }

    ResourceManager resources;
    sgs_Context* context;
    sgs_ObjInterface levelType {};
    std::map<std::string, std::unique_ptr<Level>> levels;
    std::vector<std::string> ensured;
    std::vector<Move> moves;
    std::vector<AbstractLevelEntity*> removed;
    std::unordered_set<AbstractLevelEntity*> withEvent;
    std::vector<AbstractLevelEntity*> fired;
    std::vector<std::string> created; // the code of each record handed over
    std::vector<std::string> initialised;
    std::function<void(AbstractLevelEntity&)> onFire;
};

} // namespace Brivell
