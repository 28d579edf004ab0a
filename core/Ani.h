// The "ani" resource: an animation script (.qani) with its sprites, frames per direction,
// per-frame commands and how it ends. Shared by every AniInstance that shows it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/HashedString.h"
#include "core/Resource.h"

namespace Brivell {

class AniInstance;
class Image;
class ResourceManager;
class Sound;
struct AniFrame;

// A rectangle cut from a picture; the picture is an attribute's image or, for CUSTOM, a file.
struct AniSprite {
    HashedString source;
    int32_t x = 0, y = 0, w = 0, h = 0;
    HashedString description; // "shadow" marks the shadow sprite
    HashedString file; // CUSTOM only
    bool imageFailed = false; // the cache refused the CUSTOM image
    Image* image = nullptr; // the CUSTOM image, taken on first use
};

struct AniPlacement {
    uint32_t spriteIndex = 0;
    double x = 0;
    double y = 0;
};

class Ani : public Resource {
public:
    // Frames advanced per unit of game time.
    static constexpr double Speed = 0.875;
    // Directions in frame order: up 0, left 1, down 2, right 3.
    static constexpr int DirectionCount = 4;

    class IAniCommand {
    public:
        virtual ~IAniCommand() = default;
        virtual const HashedString& getName() const = 0;
        virtual bool execute(AniInstance& instance) = 0;
        // Gives back whatever the command holds from the cache.
        virtual void release(Ani& ani) = 0;
    };

    Ani(HashedString name, ResourceManager& manager);
    ~Ani() override;

    void load() override;
    const HashedString& getType() const override;
    // Reads the lines of an animation script; resets the ending flags first.
    void parse(const std::vector<std::string>& lines);

    const AniSprite* findSprite(uint32_t index) const;
    AniSprite* findSprite(uint32_t index);
    Image* getDefaultImage(const HashedString& attribute) const;

    const HashedString& getSetBackTo() const { return setBackTo; }
    bool isLooped() const { return loop; }
    bool isSingleDirection() const { return singleDirection; }
    bool usesBody() const { return body; }
    double getSpeed() const { return speed; }
    const std::vector<AniFrame>& getFrames() const { return frames; }
    ResourceManager& getManager() const { return manager; }

private:
    void parseSprite(const std::vector<std::string>& pieces);
    size_t parseFrames(const std::vector<std::string>& lines, size_t i);
    void parseCommand(const std::string& line, AniFrame& frame);

    ResourceManager& manager;
    HashedString setBackTo;
    bool loop = false;
    bool singleDirection = false;
    double speed = Speed;
    std::unordered_map<uint32_t, AniSprite> sprites;
    std::unordered_map<HashedString, Image*, HashedStringHash> defaultImages;
    std::vector<AniFrame> frames;
    bool body = false; // some sprite takes its picture from the BODY attribute
};

struct AniFrame {
    std::array<std::vector<AniPlacement>, Ani::DirectionCount> placements;
    std::vector<std::unique_ptr<Ani::IAniCommand>> commands; // run in order when reached
};

// WAIT n: pauses the instance for n x 50 milliseconds.
class AniCommandWait : public Ani::IAniCommand {
public:
    explicit AniCommandWait(int32_t milliseconds)
        : value(milliseconds)
    {
    }
    const HashedString& getName() const override;
    bool execute(AniInstance& instance) override;
    void release(Ani&) override { }
    int32_t getValue() const { return value; }

private:
    int32_t value;
};

// PLAYSOUND name x y: plays the sound (the position is not used).
class AniCommandPlaySound : public Ani::IAniCommand {
public:
    explicit AniCommandPlaySound(Sound* sound)
        : sound(sound)
    {
    }
    const HashedString& getName() const override;
    bool execute(AniInstance& instance) override;
    void release(Ani& ani) override;
    Sound* getSound() const { return sound; }

private:
    Sound* sound; // never null; one reference held
};

} // namespace Brivell
