// The account file of a server player: read when the player is admitted, written when it leaves.
#include <cJSON.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/FileAccess.h"
#include "core/Names.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "engine/ScriptArithmetic.h"
#include "level/Level.h"
#include "objects/AccountFile.h"
#include "objects/ColorText.h"
#include "objects/Weapons.h"
#include "script/JsonScriptValue.h"
#include "script/UserTable.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

struct ColorKey {
    const char* name;
    uint32_t index;
};
constexpr ColorKey ColorKeys[] = {{"shirt", 2}, {"skin", 3}, {"sleeve", 1}, {"belt", 4}, {"shoes", 5}};

struct AttributeKey {
    const char* name;
    uint32_t AttributeKeys::*hash;
    uint32_t property;
    bool real;
};
// In the order in which they are read, saved and stamped.
constexpr AttributeKey NumberKeys[] = {
    {"maxHearts", &AttributeKeys::fullHearts, PROP_FULL_HEARTS, true},
    {"hearts", &AttributeKeys::hearts, PROP_HEARTS, true},
    {"rupees", &AttributeKeys::rupees, PROP_RUPEES, false},
    {"arrows", &AttributeKeys::arrows, PROP_ARROWS, false},
    {"bombs", &AttributeKeys::bombs, PROP_BOMBS, false},
    {"swordPower", &AttributeKeys::swordPower, PROP_SWORD_POWER, false},
    {"shieldPower", &AttributeKeys::shieldPower, PROP_SHIELD_POWER, false},
    {"glovePower", &AttributeKeys::glovePower, PROP_GLOVE_POWER, false},
};

struct ImageKey {
    const char* name;
    HashedString NameConstants::*attribute;
    uint32_t property;
};
constexpr ImageKey ImageKeys[] = {
    {"head", &NameConstants::head, PROP_HEAD},
    {"body", &NameConstants::body, PROP_BODY},
    {"sword", &NameConstants::sword, PROP_SWORD},
    {"shield", &NameConstants::shield, PROP_SHIELD},
};

// Gives null when the key is absent or the object is null, and cJSON matches keys here without
// regard to case. numberOf and textOf turn that null into 0.0 and an empty string, so a missing
// field loads as a default instead of failing the account.
const cJSON* member(const cJSON* object, const char* key) { return cJSON_GetObjectItem(object, key); }

// Numbers are kept to single precision, as the account format always had them.
double numberOf(const cJSON* node) { return cJSON_IsNumber(node) ? double(float(node->valuedouble)) : 0.0; }

// Anything that is not a string reads as empty, so a number stored under "level" yields an empty
// level name.
const char* textOf(const cJSON* node) { return cJSON_IsString(node) ? node->valuestring : ""; }

// The converted dict replaces the table's contents; anything else leaves the table alone.
void replaceTable(UserTable* table, const JsonDocument& document, const cJSON* node)
{
    if (!table || !node)
        return;
    // jsonToScriptValue leaves exactly one value on the script stack. It is read at index -1 and
    // popped whatever its type, which keeps the stack balanced when the value is not a dict.
    sgs_Context* C = getEngine()->getScriptEngine();
    jsonToScriptValue(nullptr, C, document, node);
    const sgs_Variable value = sgs_StackItem(C, -1);
    if (sgs_IsDict(value))
        table->replaceDict(value);
    sgs_Pop(C, 1);
}

// When conversion yields null the key is left out of the file. On load, replaceTable then gets a
// null node, so the table keeps its contents.
void addTable(cJSON* object, const char* key, UserTable* table)
{
    if (!table)
        return;
    if (cJSON* node = scriptValueToJson(getEngine()->getScriptEngine(), table->getDict()))
        cJSON_AddItemToObject(object, key, node);
}

} // namespace

// The result says whether any document was read, not whether it was applied. A refused login is
// marked by its closed connection, which the caller checks instead of this value.
bool PlayerServer::loadFromFile()
{
    AccountJson account = readAccountJson(accountPath, TemplateAccountPath);
    if (account.ownFileError != 0) {
        // Starting it afresh would save the fresh start over the account at leave. A joined
        // player keeps what it has, and its file stays as it was until it leaves.
        const std::string name = printable(username.text(), MaxShownNameBytes);
        if (isJoined()) {
            consoleLine(ConsoleSource::nobody(), "Account %s cannot be read now: %s", name.c_str(),
                std::strerror(account.ownFileError));
            return false;
        }
        consoleLine(ConsoleSource::nobody(), "Login of %s refused: its account file cannot be read: %s",
            name.c_str(), std::strerror(account.ownFileError));
        accountSaveBlocked = true;
        if (NetConnection* connection = getConnection()) {
            connection->queuePacket(errorMessage("Authentication error"));
            connection->close();
        }
        return false;
    }
    // Saving is blocked only when the document came from the account's own file and was rejected.
    // Example: a file with version "2.0" makes loadAccountJson return false, so leaving cannot
    // overwrite it with the defaults the player still holds. When ownFile is false, saving stays
    // allowed.
    const bool applied = account.document && loadAccountJson(*account.document);
    accountSaveBlocked = account.ownFile && !applied;
    return account.document.has_value();
}

// The version is checked before anything is set, so a rejected document changes nothing. After
// that every field present is applied and its property stamped, so clients learn of it; absent
// fields take the zero or empty defaults of numberOf and textOf.
bool PlayerServer::loadAccountJson(const JsonDocument& document)
{
    const cJSON* root = document.root();
    const cJSON* version = member(root, "version");
    if (!cJSON_IsString(version) || std::strcmp(version->valuestring, "1.0") != 0)
        return false;

    setLevelName(HashedString(textOf(member(root, "level"))));
    (void)setX(numberOf(member(root, "x")));
    (void)setY(numberOf(member(root, "y")));
    const cJSON* dirNode = member(root, "dir");
    // A missing or non-numeric dir falls back to 0.
    setDir(cJSON_IsNumber(dirNode) ? uint32_t(dirNode->valueint) : 0);
    stampPropertyChange(PROP_DIR);

    const NameConstants& n = names();
    // Every image attribute is set first and all are stamped after, so no stamp goes out while the
    // set is half-applied.
    for (const ImageKey& key : ImageKeys)
        aniInstance.setAttribute(n.*key.attribute, HashedString(textOf(member(root, key.name))));
    for (const ImageKey& key : ImageKeys)
        stampPropertyChange(key.property);

    const AttributeKeys& keys = attributeKeys();
    // NumberKeys order holds here, so maxHearts is set before hearts. Real keys keep fractions,
    // such as 5.5 hearts; the others pass through truncateToScriptInt.
    for (const AttributeKey& key : NumberKeys) {
        const double value = numberOf(member(root, key.name));
        if (key.real)
            setAttributeReal(keys.*key.hash, value);
        else
            setAttributeInt(keys.*key.hash, truncateToScriptInt(value));
        stampPropertyChange(key.property);
    }

    // The colours property is stamped only when the object exists. A colour whose key is missing
    // or is not a string keeps its current value.
    if (const cJSON* colours = member(root, "colours"); cJSON_IsObject(colours)) {
        for (const ColorKey& key : ColorKeys)
            if (const cJSON* text = member(colours, key.name); cJSON_IsString(text))
                setColor(key.index, parseColorText(text->valuestring));
        stampPropertyChange(PROP_COLORS);
    }

    // A non-string entry is passed as an empty flag name together with its hash.
    if (const cJSON* list = member(root, "flags"); cJSON_IsArray(list)) {
        const cJSON* flag = nullptr;
        cJSON_ArrayForEach(flag, list)
        {
            const std::string_view name = textOf(flag);
            setFlag(stridedHash(name), name);
        }
    }

    // Entries that are not objects are skipped. When addWeapon returns null, for example for an
    // unknown class, that entry's saveVars are dropped.
    if (const cJSON* inventory = member(root, "inventory"); cJSON_IsArray(inventory)) {
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, inventory)
        {
            if (!cJSON_IsObject(entry))
                continue;
            IWeapon* weapon = addWeapon(HashedString(textOf(member(entry, "class"))));
            if (weapon)
                replaceTable(weapon->getWeaponEntity().getSaveVars(), document, member(entry, "saveVars"));
        }
    }
    replaceTable(saveTable.get(), document, member(root, "variables"));
    return true;
}

// Only level, x and y are taken from the template. If the template cannot be read or parsed, or
// has no level string, nothing changes and the result is false, so the caller keeps the lost level
// name.
bool PlayerServer::moveToTemplateStart()
{
    const std::optional<JsonDocument> document
        = JsonDocument::parse(FileAccess::getInstance().readFile(TemplateAccountPath));
    const cJSON* root = document ? document->root() : nullptr;
    const std::string_view levelText = textOf(member(root, "level"));
    if (levelText.empty())
        return false;
    setLevelName(HashedString(levelText));
    (void)setX(numberOf(member(root, "x")));
    (void)setY(numberOf(member(root, "y")));
    return true;
}

// The keys written match those loadAccountJson reads, plus "type". Position is saved relative to
// the level: a level at x 640 with the player at 700 saves 60, and playerJoin adds the level's
// offset back. The caller owns the returned tree.
cJSON* PlayerServer::buildAccountJson()
{
    cJSON* root = cJSON_CreateObject();
    if (!root)
        return nullptr;
    cJSON_AddStringToObject(root, "type", "playerProperties");
    cJSON_AddStringToObject(root, "version", "1.0");
    // A player without a level keeps the level name it was given.
    cJSON_AddStringToObject(root, "level", levelName.c_str());
    cJSON_AddNumberToObject(root, "x", level ? x - level->getX() : x);
    cJSON_AddNumberToObject(root, "y", level ? y - level->getY() : y);
    cJSON_AddNumberToObject(root, "dir", getDir());

    const NameConstants& n = names();
    for (const ImageKey& key : ImageKeys)
        cJSON_AddStringToObject(root, key.name, aniInstance.getAttribute(n.*key.attribute).c_str());
    const AttributeKeys& keys = attributeKeys();
    for (const AttributeKey& key : NumberKeys) {
        if (key.real)
            cJSON_AddNumberToObject(root, key.name, getAttributeReal(keys.*key.hash, 0.0));
        else
            cJSON_AddNumberToObject(root, key.name, double(getAttributeInt(keys.*key.hash)));
    }

    cJSON* colours = cJSON_AddObjectToObject(root, "colours");
    for (const ColorKey& key : ColorKeys)
        cJSON_AddStringToObject(colours, key.name, formatColorText(bodyColors[key.index]).c_str());

    cJSON* flagList = cJSON_AddArrayToObject(root, "flags");
    // Only the names are written. Loading hashes each name again with stridedHash.
    for (const auto& [hash, name] : flags)
        cJSON_AddItemToArray(flagList, cJSON_CreateString(name.c_str()));

    addTable(root, "variables", saveTable.get());

    cJSON* inventory = cJSON_AddArrayToObject(root, "inventory");
    // Inventory order follows weapons. A weapon with no class, or one that isLiveWeapon rejects,
    // is not saved, so it is gone after the next load.
    for (IWeapon* weapon : weapons) {
        const NpcClass* npcClass = weapon->getWeaponClass();
        if (!npcClass || !isLiveWeapon(*weapon))
            continue;
        cJSON* entry = cJSON_CreateObject();
        cJSON_AddStringToObject(entry, "class", npcClass->getName().c_str());
        addTable(entry, "saveVars", weapon->getWeaponEntity().getSaveVars());
        cJSON_AddItemToArray(inventory, entry);
    }
    return root;
}

// An account whose own file was not applied is never saved over that file, whether a script or
// the leave saves it.
bool PlayerServer::saveToFile()
{
    // Returning here leaves errno as it was, so callers that report strerror must check
    // accountSaveBlocked first, as saveAccountAtLeave does.
    if (accountSaveBlocked)
        return false;
    // Without memory to build the text, errno says so, as it says why a write failed.
    const std::unique_ptr<cJSON, void (*)(cJSON*)> root(buildAccountJson(), cJSON_Delete);
    // Both a failed build and a failed print end in the null branch below.
    char* text = root ? cJSON_Print(root.get()) : nullptr;
    if (!text) {
        errno = ENOMEM;
        return false;
    }
    const bool written = FileAccess::getInstance().writeFile(accountPath, text);
    // errno is saved across cJSON_free so that the caller's strerror reports the write and not
    // anything the free may have touched.
    const int error = errno;
    cJSON_free(text);
    errno = error;
    return written;
}

// The console line says which of the two causes stopped the save: a blocked account or a failed
// write, with errno's text for the latter.
bool PlayerServer::saveAccountAtLeave()
{
    const std::string name = printable(username.text(), MaxShownNameBytes);
    if (accountSaveBlocked) {
        consoleLine(ConsoleSource::nobody(),
            "Account %s was not loaded from its file; it is not saved over it", name.c_str());
        return false;
    }
    if (saveToFile())
        return true;
    consoleLine(
        ConsoleSource::nobody(), "Account %s could not be saved: %s", name.c_str(), std::strerror(errno));
    return false;
}

} // namespace Brivell
