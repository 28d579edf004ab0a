#include "core/DataStream.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

char* IDataStream::readLine(char*, uint32_t) { return nullptr; }

FileStream::~FileStream() { close(); }

char* FileStream::readLine(char* buffer, uint32_t bufferSize)
{
    if (bufferSize == 0)
        return nullptr;
    if (!handle_ || !fgets(buffer, int(std::min<uint32_t>(bufferSize, 0x7FFFFFFF)), handle_)) {
        buffer[0] = '\0';
        return nullptr;
    }
    size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
        if (length > 0 && buffer[length - 1] == '\r')
            buffer[--length] = '\0';
    }
    return buffer;
}

uint32_t FileStream::read(void* destination, uint32_t itemSize, uint32_t count)
{
    return handle_ ? uint32_t(fread(destination, itemSize, count, handle_)) : 0;
}

uint32_t FileStream::write(const void* source, uint32_t itemSize, uint32_t count)
{
    return handle_ ? uint32_t(fwrite(source, itemSize, count, handle_)) : 0;
}

int FileStream::seek(int32_t offset, int origin)
{
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!handle_ || origin < 0 || origin > 2)
        return -1;
    return fseek(handle_, offset, whence[origin]);
}

void FileStream::rewind()
{
    if (handle_)
        ::rewind(handle_);
}

int32_t FileStream::tell() { return handle_ ? int32_t(ftell(handle_)) : -1; }

uint32_t FileStream::getSize()
{
    if (!handle_)
        return 0;
    const long position = ftell(handle_);
    fseek(handle_, 0, SEEK_END);
    const long size = ftell(handle_);
    fseek(handle_, position, SEEK_SET);
    return size < 0 ? 0 : uint32_t(size);
}

void FileStream::close()
{
    if (handle_) {
        fclose(handle_);
        handle_ = nullptr;
    }
}

bool FileStream::atEnd() { return !handle_ || feof(handle_); }

namespace Brivell {

FILE* openRegularFile(const char* path, const char* mode)
{
    FILE* file = fopen(path, mode);
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

char* MemoryStream::readLine(char* buffer, uint32_t bufferSize)
{
    if (bufferSize <= 1)
        return nullptr;
    uint32_t stored = 0;
    bool tookAny = false;
    while (stored < bufferSize - 1 && position_ < contents_.size()) {
        const char c = char(contents_[position_++]);
        tookAny = true;
        if (c == '\n') {
            if (stored > 0 && buffer[stored - 1] == '\r')
                --stored;
            break;
        }
        buffer[stored++] = c;
    }
    buffer[stored] = '\0';
    return tookAny ? buffer : nullptr;
}

uint32_t MemoryStream::read(void* destination, uint32_t itemSize, uint32_t count)
{
    const uint64_t size = contents_.size();
    auto* out = static_cast<uint8_t*>(destination);
    if (uint64_t(itemSize) * count == 1) {
        if (position_ >= size)
            return 0;
        *out = contents_[position_++];
        return 1;
    }
    if (itemSize == 1) {
        const uint64_t n = position_ < size ? std::min<uint64_t>(count, size - position_) : 0;
        if (n > 0)
            std::memcpy(out, contents_.data() + position_, n);
        position_ += n;
        return uint32_t(n);
    }
    uint32_t items = 0;
    while (items < count && itemSize > 0 && position_ + itemSize <= size) {
        std::memcpy(out + uint64_t(items) * itemSize, contents_.data() + position_, itemSize);
        position_ += itemSize;
        ++items;
    }
    return items;
}

uint32_t MemoryStream::write(const void* source, uint32_t itemSize, uint32_t count)
{
    const auto* in = static_cast<const uint8_t*>(source);
    const uint64_t n = uint64_t(itemSize) * count;
    // Overwrite what lies before the end, append the rest.
    if (position_ > contents_.size())
        contents_.resize(position_, 0);
    const uint64_t overwrite = std::min<uint64_t>(n, contents_.size() - position_);
    if (overwrite > 0)
        std::memcpy(contents_.data() + position_, in, overwrite);
    if (n > overwrite)
        contents_.insert(contents_.end(), in + overwrite, in + n);
    position_ += n;
    return count;
}

int MemoryStream::seek(int32_t offset, int origin)
{
    switch (origin) {
    case 0: position_ = offset < 0 ? 0 : uint64_t(offset); return 0;
    case 1:
        position_ = offset < 0 && uint64_t(-int64_t(offset)) > position_ ? 0 : position_ + offset;
        return 0;
    case 2: position_ = contents_.size(); return 0;
    default: return -1;
    }
}

void MemoryStream::clear()
{
    contents_.clear();
    position_ = 0;
}

} // namespace Brivell
