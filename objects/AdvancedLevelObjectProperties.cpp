// The property rows that every networked entity writes and reads itself.
#include "objects/AdvancedLevelObject.h"

#include "core/AniInstance.h"
#include "core/ByteBuffer.h"
#include "core/Names.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "objects/PropertyCodec.h"
#include "script/UserTable.h"

namespace Brivell {

namespace {

// The attribute behind an integer or real attribute property, 0 for other ids.
uint32_t attributeOf(uint32_t id)
{
    const AttributeKeys& keys = attributeKeys();
    switch (id) {
    // The carry, pull and push powers have no property id here, so they fall to the default of 0.
    case PROP_RUPEES: return keys.rupees;
    case PROP_BOMBS: return keys.bombs;
    case PROP_ARROWS: return keys.arrows;
    case PROP_HEARTS: return keys.hearts;
    case PROP_FULL_HEARTS: return keys.fullHearts;
    case PROP_GLOVE_POWER: return keys.glovePower;
    case PROP_SWORD_POWER: return keys.swordPower;
    case PROP_SHIELD_POWER: return keys.shieldPower;
    default: return 0;
    }
}

const HashedString* aniAttributeOf(uint32_t id)
{
    // The returned pointer refers into names(); the four ani properties are the only ones that
    // dereference it.
    const NameConstants& n = names();
    switch (id) {
    case PROP_HEAD: return &n.head;
    case PROP_BODY: return &n.body;
    case PROP_SWORD: return &n.sword;
    case PROP_SHIELD: return &n.shield;
    default: return nullptr;
    }
}

// Linear move: u8 flag, then u24 duration x 10, u24 elapsed x 100, u24 start x, u24 start y,
// u16 vx x 100, u16 vy x 100.
constexpr uint32_t LinearMoveBytes = 16;

void writeLinearMove(ByteBuffer& out, const LinearMove* move)
{
    // The flag byte is always written; a move adds 3+3+3+3+2+2 = 16 bytes, the count that
    // LinearMoveBytes skips.
    out.writeU8(move ? 1 : 0);
    if (!move)
        return;
    // The scaling keeps fractions: a duration of 2.5 is sent as 25, an elapsed 1.23 as 123 and a
    // vx of -0.5 as -50; readProperty divides by the same factors.
    writeField(out, 3, uint64_t(toFieldInteger(move->duration * 10)));
    writeField(out, 3, uint64_t(toFieldInteger(move->elapsed * 100)));
    writeField(out, 3, uint64_t(toFieldInteger(move->startX)));
    writeField(out, 3, uint64_t(toFieldInteger(move->startY)));
    writeField(out, 2, uint64_t(toFieldInteger(move->vx * 100)));
    writeField(out, 2, uint64_t(toFieldInteger(move->vy * 100)));
}

} // namespace

bool AdvancedLevelObject::writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject*)
{
    switch (id) {
    // No row here depends on the viewer.
    case PROP_ID: writeInteger(out, id, networkId); return true;
    case PROP_X: writeNumber(out, id, x); return true;
    case PROP_Y: writeNumber(out, id, y); return true;
    case PROP_LINEAR_MOVE: writeLinearMove(out, linearMove.get()); return true;
    case PROP_HSPEED: writeNumber(out, id, hspeed); return true;
    case PROP_VSPEED: writeNumber(out, id, vspeed); return true;
    // 0 means nothing carried; readProperty treats 0 as a release.
    case PROP_CARRIED: writeInteger(out, id, carried ? carried->networkId : 0); return true;
    case PROP_RUPEES:
    case PROP_BOMBS:
    case PROP_ARROWS:
    case PROP_FULL_HEARTS:
    case PROP_GLOVE_POWER:
    case PROP_SWORD_POWER:
    // Missing integer attributes are written as 0.
    case PROP_SHIELD_POWER: writeInteger(out, id, getAttributeInt(attributeOf(id))); return true;
    case PROP_HEARTS: writeNumber(out, id, getAttributeReal(attributeOf(id), 0.0)); return true;
    case PROP_DIR: writeInteger(out, id, dir); return true;
    case PROP_LEVEL:
        // Without a level, an empty name is written.
        writeText(out, id, level ? std::string_view(levelName.text()) : std::string_view());
        return true;
    case PROP_HEAD:
    case PROP_BODY:
    case PROP_SWORD:
    case PROP_SHIELD: {
        AniInstance* ani = getAniInstance();
        // Without an ani instance, empty text is written.
        writeText(out, id, ani ? ani->getAttribute(*aniAttributeOf(id)).text() : std::string());
        return true;
    }
    case PROP_CHAT: writeText(out, id, chat); return true;
    case PROP_HURT:
        // Raw fixed-size fields: a hurt timer of 0.35 goes out as 35 and a knockback of 1.2 as
        // 1200.
        writeField(out, 2, uint64_t(toFieldInteger(hurtTimer * 100)));
        writeField(out, 3, uint64_t(toFieldInteger(knockbackX * 1000)));
        writeField(out, 3, uint64_t(toFieldInteger(knockbackY * 1000)));
        return true;
    case PROP_CLIENT_TABLE:
        writeTable(out, getClientTable(), getEngine()->getScriptEngine(), networkId);
        return true;
    case PROP_GRAVITY: writeNumber(out, id, gravity); return true;
    case PROP_TERMINAL_VELOCITY: writeNumber(out, id, terminalVelocity); return true;
    // Nothing is appended for an id this switch does not know.
    default: return false;
    }
}

bool AdvancedLevelObject::readProperty(uint32_t id, ByteBuffer& in, bool skip)
{
    MorvaEngine& engine = *getEngine();
    switch (id) {
    case PROP_ID:
    // Id and level are never applied from input; their values are only passed over.
    case PROP_LEVEL: return skipSimple(in, id);
    case PROP_X:
    case PROP_Y: {
        // The value is read before the skip test so the stream always moves past it and the
        // following rows stay aligned.
        const double v = readNumber(in, id);
        if (skip)
            return true;
        (void)(id == PROP_X ? setX(v) : setY(v));
        engine.activateEntity(this);
        return true;
    }
    case PROP_LINEAR_MOVE: {
        const uint8_t flag = in.readU8();
        if (skip) {
            // Skipping must pass exactly the 16 bytes the writer adds after a set flag.
            if (flag)
                in.setReadPos(in.readPos() + LinearMoveBytes);
            return true;
        }
        // Any current move is dropped; a flag of 0 leaves the entity with none.
        linearMove.reset();
        if (!flag)
            return true;
        auto move = std::make_unique<LinearMove>();
        move->duration = in.readS24() / 10.0;
        move->elapsed = in.readS24() / 100.0;
        move->startX = in.readS24();
        move->startY = in.readS24();
        move->vx = in.readS16() / 100.0;
        move->vy = in.readS16() / 100.0;
        linearMove = std::move(move);
        engine.activateEntity(this);
        return true;
    }
    case PROP_HSPEED:
    case PROP_VSPEED: {
        const double v = readNumber(in, id);
        if (skip)
            return true;
        (void)(id == PROP_HSPEED ? setHSpeed(v) : setVSpeed(v));
        engine.activateEntity(this);
        return true;
    }
    case PROP_CARRIED: {
        const uint32_t netId = in.readU24();
        if (skip)
            return true;
        if (netId == 0) {
            setCarried(nullptr);
            return true;
        }
        // An unknown id, or an entity of another type, leaves the carrying links unchanged.
        if (auto* entity = dynamic_cast<AdvancedLevelObject*>(engine.findEntityByNetId(netId)))
            setCarried(entity);
        return true;
    }
    case PROP_RUPEES:
    case PROP_BOMBS:
    case PROP_ARROWS:
    case PROP_FULL_HEARTS:
    case PROP_GLOVE_POWER:
    case PROP_SWORD_POWER:
    case PROP_SHIELD_POWER: {
        const int64_t v = readInteger(in, id);
        if (!skip)
            setAttributeInt(attributeOf(id), v);
        return true;
    }
    case PROP_HEARTS: {
        const double v = readNumber(in, id);
        if (!skip)
            setAttributeReal(attributeOf(id), v);
        return true;
    }
    case PROP_DIR: {
        // The direction is a single byte.
        const uint32_t v = in.readU8();
        if (!skip)
            setDir(v);
        return true;
    }
    case PROP_HEAD:
    case PROP_BODY:
    case PROP_SWORD:
    case PROP_SHIELD: {
        std::string text = readText(in, id);
        if (skip)
            return true;
        // Without an ani instance, the text is read and discarded.
        if (AniInstance* ani = getAniInstance())
            ani->setAttribute(*aniAttributeOf(id), HashedString(std::move(text)));
        return true;
    }
    case PROP_CHAT: {
        const std::string text = readText(in, id);
        if (!skip)
            setChat(text);
        return true;
    }
    case PROP_HURT: {
        // The inverse of the writer's scaling: 35 becomes a 0.35 timer and 1200 a knockback of
        // 1.2.
        const double timer = in.readS16() / 100.0;
        const double kx = in.readS24() / 1000.0;
        const double ky = in.readS24() / 1000.0;
        if (skip)
            return true;
        hurtTimer = timer;
        knockbackX = kx;
        knockbackY = ky;
        setFlags(ENTITY_STATUS_MOVED);
        return true;
    }
    case PROP_CLIENT_TABLE: {
        if (skip) {
            skipTable(in);
            return true;
        }
        sgs_Context* context = engine.getScriptEngine();
        UserTable* table = getClientTable();
        // On success the dict sits at the stack top; it is popped whether or not a table exists,
        // keeping the script stack balanced.
        if (readTableDict(in, context)) {
            if (table)
                table->replaceDict(sgs_StackItem(context, -1));
            sgs_Pop(context, 1);
        }
        return true;
    }
    case PROP_GRAVITY: {
        const double v = readNumber(in, id);
        if (skip)
            return true;
        gravity = v;
        // Gravity activates the entity; terminal velocity below only stores the value.
        engine.activateEntity(this);
        return true;
    }
    case PROP_TERMINAL_VELOCITY: {
        const double v = readNumber(in, id);
        if (!skip)
            terminalVelocity = v;
        return true;
    }
    // Unknown ids consume nothing, so the caller can try another reader.
    default: return false;
    }
}

} // namespace Brivell
