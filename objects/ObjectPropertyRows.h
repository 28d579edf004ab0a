// The property rows that scriptable objects write and read themselves; every other id goes to
// AdvancedLevelObject. An object class O (derived from AdvancedLevelObject) provides:
//   double getZ() const; void setZ(double);
//   bool isDrawnAsLight() const; void setDrawnAsLight(bool);
//   AniInstance* findAniInstance();            // null while none was made
//   const std::string& getImage() const; void setImage(std::string_view);
//   const ImagePart* getImagePart() const;     // null when the whole image is drawn
//   void setImagePart(uint32_t x, uint32_t y, uint32_t width, uint32_t height); void clearImagePart();
//   float getSyncInterval() const; void setSyncInterval(float);
//   UserTable* getPlayerTable(AdvancedLevelObject& viewer); // null when it keeps none for viewer
// The results are empty for ids that are not the object's own.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/AniInstance.h"
#include "core/ByteBuffer.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/PropertyCodec.h"

namespace Brivell {

struct ImagePart {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

[[nodiscard]] uint32_t objectAttributeOf(uint32_t id);

// Property 9 of an object: visible, solid, drawn as a light, movementFlags in bits 4-5.
template <typename O> uint32_t objectMovementBits(const O& o)
{
    return (o.isVisible() ? uint32_t(PROPERTY_BIT_VISIBLE) : 0u)
        | (o.isSolid() ? uint32_t(PROPERTY_BIT_SOLID) : 0u)
        | (o.isDrawnAsLight() ? uint32_t(PROPERTY_BIT_LIGHT) : 0u)
        | uint32_t(o.getMovementFlags()) << PROPERTY_MOVEMENT_FLAGS_SHIFT;
}

template <typename O>
std::optional<bool> writeObjectProperty(O& o, uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer)
{
    switch (id) {
    case PROP_Z: writeNumber(out, id, o.getZ()); return true;
    case PROP_DEPTH_OFFSET: writeNumber(out, id, o.getDepthOffset()); return true;
    case PROP_MOVEMENT_FLAGS: writeField(out, 2, objectMovementBits(o)); return true;
    case PROP_CARRIER: {
        const AdvancedLevelObject* carrier = o.getCarrier();
        writeInteger(out, id, carrier && carrier->needsNetworkId() ? carrier->getNetworkId() : 0);
        return true;
    }
    case PROP_CARRY_POWER:
    case PROP_PUSH_POWER:
    case PROP_PULL_POWER: writeInteger(out, id, o.getAttributeInt(objectAttributeOf(id))); return true;
    case PROP_ANI: {
        AniInstance* ani = o.findAniInstance();
        out.writeString(ani ? std::string_view(ani->getSpec().text()) : std::string_view(), 1);
        return true;
    }
    case PROP_IMAGE: writeText(out, id, std::as_const(o).getImage()); return true;
    case PROP_IMAGE_PART: {
        const ImagePart* part = o.getImagePart();
        out.writeU8(part ? 1 : 0);
        if (part) {
            out.writeU16(part->x);
            out.writeU16(part->y);
            out.writeU16(part->width);
            out.writeU16(part->height);
        }
        return true;
    }
    // The interval in single precision, as the clients compute it.
    case PROP_FORCE_COUNTER:
        writeField(out, 2, uint64_t(toFieldInteger(double(float(o.getSyncInterval()) * 100.0f))));
        return true;
    case PROP_SIZE:
        out.writeU16(uint32_t(o.getWidth()));
        out.writeU16(uint32_t(o.getHeight()));
        return true;
    case PROP_PLAYER_TABLE: {
        UserTable* table = viewer ? o.getPlayerTable(*viewer) : nullptr;
        if (!table)
            return false;
        writeTable(out, table, getEngine()->getScriptEngine(), o.getNetworkId());
        return true;
    }
    default: return std::nullopt;
    }
}

template <typename O> std::optional<bool> readObjectProperty(O& o, uint32_t id, ByteBuffer& in, bool skip)
{
    MorvaEngine& engine = *getEngine();
    switch (id) {
    case PROP_Z: {
        const double z = readNumber(in, id);
        if (!skip)
            o.setZ(z);
        return true;
    }
    // Objects keep a client's speeds apart from their own.
    case PROP_HSPEED:
    case PROP_VSPEED: {
        const double v = readNumber(in, id);
        if (skip)
            return true;
        if (id == PROP_HSPEED)
            o.setReceivedVelocity(v, o.getReceivedVelocityY());
        else
            o.setReceivedVelocity(o.getReceivedVelocityX(), v);
        engine.activateEntity(&o);
        return true;
    }
    case PROP_DEPTH_OFFSET: {
        const double d = readNumber(in, id);
        if (!skip)
            o.setDepthOffset(d);
        return true;
    }
    case PROP_MOVEMENT_FLAGS: {
        const uint32_t bits = in.readU16();
        if (skip)
            return true;
        o.setVisible((bits & PROPERTY_BIT_VISIBLE) != 0);
        o.setSolid((bits & PROPERTY_BIT_SOLID) != 0);
        o.setDrawnAsLight((bits & PROPERTY_BIT_LIGHT) != 0);
        o.setMovementFlags(uint8_t(bits >> PROPERTY_MOVEMENT_FLAGS_SHIFT & 3));
        return true;
    }
    case PROP_CARRIER: {
        const uint32_t netId = in.readU24();
        if (skip)
            return true;
        if (netId != 0) {
            if (auto* carrier = dynamic_cast<AdvancedLevelObject*>(engine.findEntityByNetId(netId)))
                carrier->setCarried(&o);
        } else if (AdvancedLevelObject* carrier = o.getCarrier()) {
            carrier->setCarried(nullptr);
        }
        return true;
    }
    case PROP_CARRY_POWER:
    case PROP_PUSH_POWER:
    case PROP_PULL_POWER: {
        const int64_t v = readInteger(in, id);
        if (!skip)
            o.setAttributeInt(objectAttributeOf(id), v);
        return true;
    }
    case PROP_ANI: {
        const std::string spec = readText(in, id);
        if (!skip)
            o.setAni(spec);
        return true;
    }
    case PROP_IMAGE: {
        const std::string image = readText(in, id);
        if (!skip)
            o.setImage(std::string_view(image));
        return true;
    }
    case PROP_IMAGE_PART: {
        const uint8_t flag = in.readU8();
        ImagePart part;
        if (flag) {
            part.x = in.readU16();
            part.y = in.readU16();
            part.width = in.readU16();
            part.height = in.readU16();
        }
        if (skip)
            return true;
        if (flag)
            o.setImagePart(part.x, part.y, part.width, part.height);
        else
            o.clearImagePart();
        return true;
    }
    case PROP_FORCE_COUNTER: {
        const float interval = float(in.readS16()) / 100.0f;
        if (!skip)
            o.setSyncInterval(interval);
        return true;
    }
    case PROP_SIZE: {
        const uint32_t width = in.readU16();
        const uint32_t height = in.readU16();
        if (skip)
            return true;
        o.setSize(width, height);
        engine.activateEntity(&o);
        return true;
    }
    // The server keeps no client-side copy of per-player tables: the value is consumed only.
    case PROP_PLAYER_TABLE: skipTable(in); return true;
    default: return std::nullopt;
    }
}

} // namespace Brivell
