// A small engine for level tests: a resource cache over chosen directories, a script context, the
// map of levels, and a record of the engine calls levels make.
#pragma once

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

class TestLevelHost : public LevelHost {
public:
    struct Move {
        AbstractLevelEntity* entity;
        std::string target;
        double x;
        double y;
        bool betweenNeighbours;
    };

    explicit TestLevelHost(bool withScripts = true)
        : context(withScripts ? sgs_CreateEngine() : nullptr)
    {
        levelType.name = "Level";
    }
    ~TestLevelHost()
    {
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
        return it == levels.end() ? nullptr : it->second.get();
    }
    Level* createLevel(const HashedString& name) override { return &addLevel(name.text()); }
    void ensureLevelLoaded(Level& level) override { ensured.push_back(level.getName().text()); }
    void moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& targetName, Level&, double x,
        double y, bool betweenNeighbours) override
    {
        moves.push_back({&entity, targetName.text(), x, y, betweenNeighbours});
    }
    bool hasObjectEvent(AbstractLevelEntity& entity, sgs_Variable) override
    {
        return withEvent.contains(&entity);
    }
    void fireObjectEvent(AbstractLevelEntity& entity, sgs_Variable, int32_t, const sgs_Variable*) override
    {
        fired.push_back(&entity);
        if (onFire)
            onFire(entity);
    }

    Level& addLevel(const std::string& name, double x = 0, double y = 0)
    {
        auto& slot = levels[name];
        slot = std::make_unique<Level>(this, x, y, HashedString(name));
        return *slot;
    }

    ResourceManager resources;
    sgs_Context* context;
    sgs_ObjInterface levelType {};
    std::map<std::string, std::unique_ptr<Level>> levels;
    std::vector<std::string> ensured;
    std::vector<Move> moves;
    std::unordered_set<AbstractLevelEntity*> withEvent;
    std::vector<AbstractLevelEntity*> fired;
    std::function<void(AbstractLevelEntity&)> onFire;
};

} // namespace Brivell
