// Weapons and object classes as players need them, made of scriptable objects and NPC classes.
#include "objects/ScriptableObjectServices.h"

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell {

namespace {

// Stateless: every call reads the engine afresh through getEngine, so the single instance serves
// all callers.
class ScriptableObjectServices final : public INpcClassServices {
public:
    NpcClass* getObjectClass(AdvancedLevelObject& object) override
    {
        auto* scripted = dynamic_cast<ScriptableLevelObject*>(&object);
        // Objects of any other type, players among them, have no class and give null.
        return scripted ? scripted->getNpcClass() : nullptr;
    }

    // A class whose file could not be read makes no weapon.
    IWeapon* makeWeapon(const HashedString& className) override
    {
        MorvaEngine& engine = *getEngine();
        NpcClass* npcClass = engine.getNpcClass(className);
        if (!npcClass || !npcClass->isLoaded())
            return nullptr;
        // No level and position zero, since a held weapon stands in no level; its size is the
        // class's shape size.
        auto* weapon = new ScriptableLevelObject(nullptr, 0, 0, uint32_t(npcClass->getShapeWidth()),
            uint32_t(npcClass->getShapeHeight()), npcClass);
        weapon->setFlags(ENTITY_STATUS_HELD);
        weapon->setWeaponName(npcClass->getWeaponName());
        // If the engine refuses the entity, the caller gets null as for an unknown class.
        if (!engine.addEntity(weapon, true))
            return nullptr;
        return weapon;
    }

    void fireWeapon(IWeapon& weapon, Player& holder) override
    {
        MorvaEngine& engine = *getEngine();
        NpcClass* npcClass = weapon.getWeaponClass();
        // Scripts run only when the engine is a server or a client; otherwise firing does nothing.
        if (!npcClass || (!engine.getIsServer() && !engine.getIsClient()))
            return;
        // Assumes the entity is a ScriptableLevelObject, as every weapon makeWeapon builds is.
        auto& object = static_cast<ScriptableLevelObject&>(weapon.getWeaponEntity());
        // The holder's script object is the one argument; the call's result is ignored.
        const sgs_Variable argument = holder.getScriptObject();
        (void)callClassFunction(engine, npcClass->getServerTable(), WeaponFiredFunction,
            object.getScriptObject(), {&argument, 1});
    }
};

} // namespace

INpcClassServices& scriptableObjectServices()
{
    // Built on the first call, with thread-safe initialisation, and kept until the program ends.
    static ScriptableObjectServices services;
    return services;
}

} // namespace Brivell
