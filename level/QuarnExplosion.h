// Bomb blasts and sprite bursts: short-lived entities that remove themselves when their time is
// up. A blast is a cross of 32-pixel pieces whose arms reach power pieces; while it lasts it hits
// every visible networked entity under its pieces, each at most once per 500 ms. A sprite burst
// only shows particles on clients and hits nothing.
#pragma once

#include <cstdint>

#include "core/Image.h"
#include "core/ResourceRef.h"
#include "level/AbstractLevelEntity.h"

namespace Brivell {

enum ExplosionPieces : uint32_t {
    EXPLOSION_PIECE_CENTER = 1,
    EXPLOSION_PIECE_LEFT = 2,
    EXPLOSION_PIECE_TOP = 4,
    EXPLOSION_PIECE_RIGHT = 8,
    EXPLOSION_PIECE_BOTTOM = 16,
};

class QuarnExplosion : public AbstractLevelEntity {
public:
    // Clients receive the power in one byte, and larger arms would overflow the size.
    static constexpr int64_t MaxPower = 255;
    static constexpr double EndPhase = 4.0;
    static constexpr double PhasePerUnit = 0.625;

    // power is clamped to 0 to MaxPower.
    QuarnExplosion(Level* level, double x, double y, int64_t power, uint32_t pieceMask);
    ~QuarnExplosion() override;

    int32_t getWidth() const override { return int32_t(power * 64 + 32); }
    int32_t getHeight() const override { return int32_t(power * 64 + 32); }
    void onRemoved() override;
    void draw(DrawList& drawList, const IRectangle& view, double x, double y, double depth) override;
    // Hits what lies under the pieces, then advances; removes itself at the end phase.
    bool update(double dt) override;
    EntityKind getKind() const override { return ENTITY_KIND_EXPLOSION; }
    double getDrawDepth() const override { return 2.0; }

    uint32_t getPower() const { return power; }
    uint32_t getPieceMask() const { return pieceMask; }
    double getPhase() const { return phase; }

private:
    // False once the explosion itself was removed by an event of what it hit.
    bool hitArea(const Rectangle& area);

    double phase = 0.0;
    uint32_t power;
    uint32_t pieceMask;
    ResourceRef<Image> image;
};

class QuarnSpriteExplosion : public AbstractLevelEntity {
public:
    static constexpr int32_t Size = 32;
    static constexpr double EndPhase = 16.0;
    static constexpr double PhasePerUnit = 3.0;

    QuarnSpriteExplosion(Level* level, double x, double y, uint32_t variant);

    int32_t getWidth() const override { return Size; }
    int32_t getHeight() const override { return Size; }
    // Asks the cache for the burst's sound once; the server plays no sound.
    void onAdded() override;
    // The particles are drawn by a drawing client's engine hook; the server never draws.
    void draw(DrawList& drawList, const IRectangle& view, double x, double y, double depth) override;
    bool update(double dt) override;
    EntityKind getKind() const override { return ENTITY_KIND_SPRITE_EXPLOSION; }
    double getDrawDepth() const override { return 2.0; }

    uint32_t getVariant() const { return variant; }
    double getPhase() const { return phase; }

private:
    double phase = 0.0;
    uint32_t variant;
};

} // namespace Brivell
