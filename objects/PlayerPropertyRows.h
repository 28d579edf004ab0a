// The property rows that players write and read themselves, and the filter that decides what a
// client may set on its own player. A player class P (derived from AdvancedLevelObject) provides:
//   int32_t getAction() const; void storeAction(int32_t); bool onActionChange(int32_t);
//   const std::string& getNickname() const; void setNickname(std::string_view);
//   uint32_t getColor(uint32_t index) const;   // r << 24 | g << 16 | b << 8 | a
//   uint8_t getForceCounter() const; void setForceCounter(uint8_t);
// and its getAniInstance() never returns null. The results are empty for ids that are not the
// player's own.
#pragma once

#include <optional>

#include "core/AniInstance.h"
#include "core/ByteBuffer.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/PropertyCodec.h"

namespace Brivell {

inline constexpr int32_t ACTION_DIE = 16;
inline constexpr uint32_t PlayerColorCount = 6;

// The lift filter: whether player may lift candidate.
[[nodiscard]] bool isLiftableBy(AbstractLevelEntity& candidate, AdvancedLevelObject& player);

template <typename P> std::optional<bool> writePlayerProperty(P& p, uint32_t id, ByteBuffer& out)
{
    switch (id) {
    case PROP_MOVEMENT_FLAGS:
        writeField(out, 2,
            (p.isVisible() ? uint32_t(PROPERTY_BIT_VISIBLE) : 0u)
                | (p.hasFlags(ENTITY_STATUS_SOLID) ? uint32_t(PROPERTY_BIT_SOLID) : 0u)
                | uint32_t(p.getMovementFlags()) << PROPERTY_MOVEMENT_FLAGS_SHIFT);
        return true;
    case PROP_LEVEL:
        if (!p.getLevel())
            return false;
        writeText(out, id, p.getLevelName().text());
        return true;
    case PROP_NICKNAME: writeText(out, id, p.getNickname()); return true;
    case PROP_ACTION: writeInteger(out, id, p.getAction()); return true;
    case PROP_ANI: writeText(out, id, p.getAniInstance()->getSpec().text()); return true;
    case PROP_COLORS:
        for (uint32_t i = 0; i < PlayerColorCount; ++i)
            out.writeU32BE(p.getColor(i));
        return true;
    case PROP_FORCE_COUNTER: out.writeU8(p.getForceCounter()); return true;
    default: return std::nullopt;
    }
}

template <typename P> std::optional<bool> readPlayerProperty(P& p, uint32_t id, ByteBuffer& in, bool skip)
{
    switch (id) {
    case PROP_MOVEMENT_FLAGS: {
        const uint32_t bits = in.readU16();
        if (skip)
            return true;
        p.setVisible((bits & PROPERTY_BIT_VISIBLE) != 0);
        p.setSolid((bits & PROPERTY_BIT_SOLID) != 0);
        p.setMovementFlags(uint8_t(bits >> PROPERTY_MOVEMENT_FLAGS_SHIFT & 3));
        return true;
    }
    case PROP_NICKNAME: {
        const std::string nickname = readText(in, id);
        if (!skip)
            p.setNickname(nickname);
        return true;
    }
    case PROP_ACTION: {
        const int32_t action = int32_t(readInteger(in, id));
        if (skip || action == p.getAction())
            return true;
        (void)p.onActionChange(action);
        p.storeAction(action);
        if (action == ACTION_DIE) {
            (void)p.setHSpeed(0);
            (void)p.setVSpeed(0);
        }
        return true;
    }
    case PROP_ANI: {
        const std::string spec = readText(in, id);
        if (!skip)
            (void)p.getAniInstance()->setAni(spec);
        return true;
    }
    case PROP_COLORS: {
        uint32_t colors[PlayerColorCount];
        for (uint32_t& color : colors)
            color = in.readU32BE();
        if (skip)
            return true;
        for (uint32_t i = 0; i < PlayerColorCount; ++i)
            p.setColor(i, colors[i]);
        p.applyColors();
        return true;
    }
    case PROP_FORCE_COUNTER: {
        const uint8_t counter = in.readU8();
        if (!skip)
            p.setForceCounter(counter);
        return true;
    }
    default: return std::nullopt;
    }
}

// What a client may set on its own player; next is the player's own reader. Positions, flags,
// direction, animation and chat pass with the caller's skip; speeds not while dying; the action
// is stored directly, never ACTION_DIE (a death the server did not start would make the player
// immune for good); the carried entity only when it is none, unchanged, or one the player knows
// and may lift. Everything else is consumed and dropped.
template <typename P, typename Next>
bool readClientProperty(P& p, uint32_t id, ByteBuffer& in, bool skip, Next&& next)
{
    const bool dying = p.getAction() == ACTION_DIE;
    switch (id) {
    case PROP_X:
    case PROP_Y:
    case PROP_MOVEMENT_FLAGS:
    case PROP_DIR:
    case PROP_ANI:
    case PROP_CHAT:
    case PROP_Z:
    case 46: return next(id, in, skip);
    case PROP_HSPEED:
    case PROP_VSPEED: return next(id, in, skip || dying);
    case PROP_ACTION: {
        const int32_t action = int32_t(readInteger(in, id));
        if (!skip && !dying && action != ACTION_DIE)
            p.storeAction(action);
        return true;
    }
    case PROP_CARRIED: {
        const uint32_t netId = in.readU24();
        if (skip)
            return true;
        AdvancedLevelObject* current = p.getCarried();
        if (netId == 0 || (current && current->getNetworkId() == netId)) {
            p.setCarried(netId == 0 ? nullptr : current);
            return true;
        }
        auto* target = dynamic_cast<AdvancedLevelObject*>(getEngine()->findEntityByNetId(netId));
        if (target && p.getKnows().contains(target) && isLiftableBy(*target, p))
            p.setCarried(target);
        return true;
    }
    default: return next(id, in, true);
    }
}

} // namespace Brivell
