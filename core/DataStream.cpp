/*
 * Implements the two streams and the open helpers declared with them. FileStream forwards each
 * call to a C stdio handle and answers with 0, -1, null or end when it has none. MemoryStream
 * keeps a byte vector and a 64-bit position that may lie past its end, growing the vector only
 * when written there. openRegularFile opens with low-level flags, checks the descriptor's kind and
 * only then wraps it in a FILE.
 */
#include "core/DataStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Streams that do not override this cannot be read by line.
char* IDataStream::readLine(char*, uint32_t) { return nullptr; }

FileStream::~FileStream() { close(); }

char* FileStream::readLine(char* buffer, uint32_t bufferSize)
{
    if (bufferSize == 0)
        return nullptr;
    // fgets takes an int, hence the cap; it stops at bufferSize - 1 characters, so a longer line
    // comes out over several calls.
    if (!handle_ || !fgets(buffer, int(std::min<uint32_t>(bufferSize, 0x7FFFFFFF)), handle_)) {
        buffer[0] = '\0';
        return nullptr;
    }
    size_t length = strlen(buffer);
    // The CR goes only with a LF, so a last line "abc\r" with no LF keeps its CR.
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
    // Seeks to the end and back, so the position is the same afterwards; a failing ftell gives -1,
    // reported as 0.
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
    // Opened without blocking and checked before use: opening a named pipe that has no writer
    // would wait for one for ever. Creating and truncating wait until the file is known regular.
    const std::string_view modes(mode);
    const bool update = modes.find('+') != std::string_view::npos;
    const char kind = modes.empty() ? 'r' : modes.front();
    // "r" gives O_RDONLY, anything with '+' O_RDWR, "w" and "a" O_WRONLY with O_CREAT; truncation
    // is left for after the kind check.
    int flags = (update ? O_RDWR : kind == 'r' ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
    if (kind == 'w' || kind == 'a')
        flags |= O_CREAT;
    if (kind == 'a')
        flags |= O_APPEND;
    const int fd = ::open(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    const bool examined = fstat(fd, &info) == 0;
    const bool regular = examined && S_ISREG(info.st_mode);
    const int status = fcntl(fd, F_GETFL);
    // O_NONBLOCK is cleared once the file is known regular, so later reads and writes block as
    // fopen's would, and "w" truncates only a regular file.
    FILE* file = regular && status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0
            && (kind != 'w' || ftruncate(fd, 0) == 0)
        ? fdopen(fd, mode)
        : nullptr;
    if (!file) {
        // The file's kind outranks errno from later calls: a named pipe opens fine but still gives
        // ENXIO.
        const int error = examined && !regular ? (S_ISDIR(info.st_mode) ? EISDIR : ENXIO) : errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool isNoSuchFile(int error) { return error == ENOENT || error == ENOTDIR; }

char* MemoryStream::readLine(char* buffer, uint32_t bufferSize)
{
    // Needs room for at least one character and the terminator.
    if (bufferSize <= 1)
        return nullptr;
    uint32_t stored = 0;
    bool tookAny = false;
    while (stored < bufferSize - 1 && position_ < contents_.size()) {
        const char c = char(contents_[position_++]);
        tookAny = true;
        if (c == '\n') {
            // A CR is dropped only right before the LF; a line longer than the buffer continues on
            // the next call.
            if (stored > 0 && buffer[stored - 1] == '\r')
                --stored;
            break;
        }
        buffer[stored++] = c;
    }
    buffer[stored] = '\0';
    // Null only at the end; an empty line "\n" gives an empty string.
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
    // Larger items are copied only whole: with 10 bytes left and itemSize 4, two items are read
    // and the last 2 bytes stay unread.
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
    // Always reports every item written, since the vector grows as needed.
    return count;
}

int MemoryStream::seek(int32_t offset, int origin)
{
    switch (origin) {
    case 0: position_ = offset < 0 ? 0 : uint64_t(offset); return 0;
    case 1:
        // A step back past the start clamps to 0: position 5 with offset -8 gives 0.
        position_ = offset < 0 && uint64_t(-int64_t(offset)) > position_ ? 0 : position_ + offset;
        return 0;
    // From the end, offset is not applied: the position becomes the size.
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
