// One stream interface over open files and over byte vectors (members read out of zip archives).
// Whoever receives a stream owns it; deleting it closes it. Sizes and positions are 32-bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class IDataStream {
public:
    virtual ~IDataStream() = default;
    // Reads one line without its LF (and a CR just before it); null when nothing could be read.
    virtual char* readLine(char* buffer, uint32_t bufferSize);
    virtual uint32_t read(void* destination, uint32_t itemSize, uint32_t count) = 0;
    virtual uint32_t write(const void* source, uint32_t itemSize, uint32_t count) = 0;
    virtual int seek(int32_t offset, int origin) = 0;
    virtual void rewind() = 0;
    virtual int32_t tell() = 0;
    virtual uint32_t getBufferSize() { return 0; }
    virtual uint32_t getSize() = 0;
    virtual void close() { }
    virtual void clear() { }
    virtual uint8_t* getData() { return nullptr; }
    virtual const uint8_t* getConstData() const { return nullptr; }
    virtual bool atEnd() = 0;
    // A read failed (not merely reached the end): what was read is not the whole contents.
    virtual bool failed() { return false; }
};

class FileStream : public IDataStream {
public:
    explicit FileStream(FILE* handle)
        : handle_(handle)
    {
    }
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    char* readLine(char* buffer, uint32_t bufferSize) override;
    uint32_t read(void* destination, uint32_t itemSize, uint32_t count) override;
    uint32_t write(const void* source, uint32_t itemSize, uint32_t count) override;
    int seek(int32_t offset, int origin) override;
    void rewind() override;
    int32_t tell() override;
    uint32_t getSize() override;
    void close() override;
    bool atEnd() override;
    bool failed() override { return handle_ && ferror(handle_); }

    FILE* handle() const { return handle_; }

private:
    FILE* handle_;
};

namespace Brivell {

// fopen that accepts regular files only (opening a directory for reading succeeds on Linux), and
// never waits on a named pipe or a device to open. Null with errno set when it fails: EISDIR for
// a directory, ENXIO for anything else that is not a regular file.
[[nodiscard]] FILE* openRegularFile(const char* path, const char* mode);

// Whether an open failed because nothing of that name is there. Any other failure (no descriptor
// or memory left, no right to read, a directory in the way, a failing disk) means that something
// is there that cannot be read now, and must not be taken for a missing file.
[[nodiscard]] bool isNoSuchFile(int error);

class MemoryStream : public IDataStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> contents)
        : contents_(std::move(contents))
    {
    }

    char* readLine(char* buffer, uint32_t bufferSize) override;
    uint32_t read(void* destination, uint32_t itemSize, uint32_t count) override;
    uint32_t write(const void* source, uint32_t itemSize, uint32_t count) override;
    int seek(int32_t offset, int origin) override;
    void rewind() override { position_ = 0; }
    int32_t tell() override { return int32_t(position_); }
    uint32_t getBufferSize() override { return uint32_t(contents_.size()); }
    uint32_t getSize() override { return uint32_t(contents_.size()); }
    void clear() override;
    uint8_t* getData() override { return contents_.data(); }
    const uint8_t* getConstData() const override { return contents_.data(); }
    bool atEnd() override { return position_ >= contents_.size(); }

    const std::vector<uint8_t>& contents() const { return contents_; }

private:
    std::vector<uint8_t> contents_;
    uint64_t position_ = 0;
};

} // namespace Brivell
