// One running animation of an object or player: which animation, where it is in it, and the
// attributes (HEAD, BODY, SWORD, SHIELD, ATTR1-10, PARAM1-10) naming the pictures of its sprites.
// Main thread only; resources come from and go back to the cache.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/HashedString.h"
#include "core/ResourceRef.h"

namespace Brivell {

class Ani;
struct AniSprite;
class DrawList;
class Image;
class ResourceManager;

class AniInstance {
public:
    static constexpr uint32_t ParamCount = 10;
    static constexpr int BodyColourCount = 6;
    using Colour = std::array<uint8_t, 4>; // R, G, B, A

    explicit AniInstance(ResourceManager& manager);
    virtual ~AniInstance();
    AniInstance(const AniInstance&) = delete;
    AniInstance& operator=(const AniInstance&) = delete;

    // Direction 0 without the shadow sprite.
    virtual void draw(DrawList& list, double x, double y, double depth);
    void draw(
        DrawList& list, double x, double y, int direction, double depth, bool skipShadow, bool onlyShadow);

    // The text is "name.qani[,param1[,param2...]]"; false when it is the one already set.
    bool setAni(std::string_view spec);
    // The animation, acquired on demand; null while the cache refuses it.
    Ani* getAni();
    void setFrame(double position);
    // dt is the engine's time step, 1.0 being 50 milliseconds.
    void update(double dt);

    HashedString getAttribute(const HashedString& key) const;
    // An empty value removes the attribute.
    void setAttribute(const HashedString& key, const HashedString& value);
    void setParam(uint32_t index, const HashedString& value);
    Image* getAttributeImage(const HashedString& key);
    // Gives every held resource back; attribute values stay.
    void releaseResources();

    const HashedString& getAniName() const { return aniName; }
    const HashedString& getSpec() const { return spec; }
    double getFramePosition() const { return framePosition; }
    double getWait() const { return wait; }
    void setWait(double milliseconds) { wait = milliseconds; }
    void setBodyColoursOn(bool on) { bodyColoursOn = on; }
    void setBodyColour(int index, Colour colour) { bodyColours[index] = colour; }
    const Colour& getBodyColour(int index) const { return bodyColours[index]; }

private:
    struct Attribute {
        HashedString value;
        ResourceRef<Image> image;
        bool imageRefused = false;
    };

    bool isLoaded(const Ani& ani) const;
    int32_t widthOf(const Image& image) const;
    Image* attributeImage(Attribute& attribute);
    Image* spriteImage(AniSprite& sprite);

    ResourceManager& manager;
    HashedString aniName;
    HashedString spec;
    ResourceRef<Ani> ani;
    double framePosition = 0; // -1 while the animation waits to be loaded
    double wait = 0; // milliseconds left of a WAIT pause
    bool aniRefused = false;
    uint32_t parameterCount = 0;
    std::map<HashedString, Attribute> attributes; // ordered by hash
    bool bodyColoursOn = false;
    std::array<Colour, BodyColourCount> bodyColours {{{0, 0, 0, 255}}};
};

} // namespace Brivell
