// The one way in to files read as whole documents (configuration, scripts, accounts, JSON levels,
// tilesets, the file server): plain paths, or "archive@member" for a member of a zip archive.
// One archive stays open between requests so that reading many of its members parses it once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DataStream.h"

namespace Brivell {

class FileAccess {
public:
    static FileAccess& getInstance();

    // Null when the file or member cannot be read, with errno saying why (ENOENT for a member that
    // is not there or cannot be read whole). Plain paths must name regular files. Members are read
    // whole and read-only, whatever the mode; a non-empty password always fails.
    [[nodiscard]] std::unique_ptr<IDataStream> open(const std::string& path, const char* mode);
    // For reading once from start to end, from any thread: plain files as open(path, "rb");
    // members inflated as they are read, so the stream holds little however big the member. A
    // member whose data turns out damaged ends early with failed() set.
    [[nodiscard]] std::unique_ptr<IDataStream> openStreamed(const std::string& path);
    // The whole contents; empty when the file is missing, unreadable or empty.
    [[nodiscard]] std::string readFile(const std::string& path);
    // The same, with openError 0 when the file was opened and errno of the failure otherwise.
    [[nodiscard]] std::string readFile(const std::string& path, int& openError);
    // Replaces a plain file through a temporary file renamed over it, so a crash never leaves a
    // half-written file. False on any failure, with errno saying why, and for member paths.
    [[nodiscard]] bool writeFile(const std::string& path, std::string_view contents);
    [[nodiscard]] bool readLines(const std::string& path, std::vector<std::string>& lines);

    ~FileAccess() = delete;

private:
    struct OpenArchive;

    FileAccess() = default;
    void closeArchive();
    // Makes archive the open one (reusing it when it already is); false when it cannot be read.
    // The caller holds the mutex.
    bool useArchive(const std::string& archive);
    std::unique_ptr<IDataStream> openMember(
        const std::string& archive, const std::string& member, const std::string& password);

    std::unique_ptr<OpenArchive> archive_;
    std::string archivePath_;
    std::mutex mutex_;
};

} // namespace Brivell
