// A kind of scriptable object: display settings, weapon name and the class code, compiled once for
// the clients (sent to them, never run here) and once for the server, where running it leaves the
// class table in which object events find their functions. Made once, kept for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/HashedString.h"
#include "script/HeldScriptValue.h"

namespace Brivell {

class MorvaEngine;

// Where class files are read from, relative to the working directory.
inline constexpr std::string_view NpcClassDirectory = "./world/npcs/";

// Longest class name that reaches a file path or the compiler.
inline constexpr size_t MaxNpcClassNameLength = 255;

// A script identifier ([A-Za-z_][A-Za-z0-9_]*) of at most MaxNpcClassNameLength bytes. Only such
// names become file paths and class code: "../x" must not run another folder's class file.
[[nodiscard]] bool isNpcClassName(std::string_view name);

// One CLIENTCODE or SERVERCODE block of a class file, in file order.
struct NpcClassSource {
    enum class Side : uint8_t { Client, Server };
    Side side;
    std::string text;
    uint32_t firstLine = 1; // the line of the file on which the text starts
};

// What reading a class file came to; every outcome but Loaded leaves the record untouched.
enum class NpcClassLoad : uint8_t {
    Loaded,
    NoClassName, // the name is no class name (isNpcClassName), so no file is looked for
    Missing, // the file is missing or cannot be read
    NotAClassFile, // the file is empty or its first line is not the signature
};

struct NpcImagePart {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class NpcClass {
public:
    explicit NpcClass(HashedString name);
    NpcClass(const NpcClass&) = delete;
    NpcClass& operator=(const NpcClass&) = delete;

    // Reads NpcClassDirectory + name + ".npc" and compiles its code blocks in file order. Code
    // that does not compile leaves its table null and the load still succeeds.
    [[nodiscard]] NpcClassLoad load(MorvaEngine& engine);
    // The file load reads: NpcClassDirectory + name + ".npc".
    [[nodiscard]] std::string filePath() const;
    // The settings of a class file's lines, and its code blocks for the caller to compile. False,
    // with nothing changed, when the first line is not the file's signature.
    [[nodiscard]] bool readLines(const std::vector<std::string>& lines, std::vector<NpcClassSource>& sources);

    // The source is wrapped as the body of a script class of the record's name. A compile error is
    // reported by the script engine and returns false, as does a name that is no class name; the
    // chunk compiled before stays. Messages name the source (getSourceName) and count lines from
    // firstLine, the line of the file on which the source starts.
    bool compileClientCode(MorvaEngine& engine, std::string_view source, bool run, uint32_t firstLine = 1);
    bool compileServerCode(MorvaEngine& engine, std::string_view source, uint32_t firstLine = 1);
    // Runs a compiled chunk on a pooled script thread and keeps the class table it defines as the
    // server (or client) table. The global of the class's name gets back its earlier value, so
    // that no global is lost to a class named like it and no global keeps the class.
    bool runClassCode(bool server, MorvaEngine& engine, const std::string& chunk);

    // What compile and run-time messages call the class's code: "<name>.npc" unless set.
    const std::string& getSourceName() const { return sourceName; }
    void setSourceName(std::string text) { sourceName = std::move(text); }

    // Set when the record was read from a class file or made from code; a class whose file could
    // not be read stays registered, and makers of objects treat it as no class.
    bool isLoaded() const { return loaded; }
    void setLoaded() { loaded = true; }

    const HashedString& getName() const { return name; }
    uint8_t getImagePartFlag() const { return imagePartFlag; }
    const std::string& getImage() const { return image; }
    const std::string& getWeaponName() const { return weaponName; }
    const NpcImagePart& getImagePart() const { return imagePart; }
    int32_t getShapeWidth() const { return shapeWidth; }
    int32_t getShapeHeight() const { return shapeHeight; }
    // Compiled chunks; empty when nothing compiled.
    const std::string& getClientCode() const { return clientCode; }
    const std::string& getServerCode() const { return serverCode; }
    const sgs_Variable& getClientTable() const { return clientTable.get(); }
    const sgs_Variable& getServerTable() const { return serverTable.get(); }

private:
    [[nodiscard]] bool compile(
        MorvaEngine& engine, std::string_view source, uint32_t firstLine, std::string& chunk) const;

    HashedString name;
    std::string sourceName;
    uint8_t imagePartFlag = 0;
    std::string image;
    std::string weaponName;
    NpcImagePart imagePart;
    int32_t shapeWidth = -1;
    int32_t shapeHeight = -1;
    std::string clientCode;
    std::string serverCode;
    HeldScriptValue clientTable;
    HeldScriptValue serverTable;
    bool loaded = false;
};

} // namespace Brivell
