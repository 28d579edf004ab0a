#include "core/FileAccess.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include "core/TextHelpers.h"
#include "core/ZipMemberStream.h"

namespace Brivell {

namespace {

constexpr uint32_t MemberPieceSize = 65535;

// The zip reader reaches the archive only through these; its stream handle is the FileStream.
voidpf zipOpen(voidpf opaque, const char*, int) { return opaque; }
uLong zipRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    return static_cast<FileStream*>(stream)->read(buffer, 1, uint32_t(size));
}
uLong zipWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    return static_cast<FileStream*>(stream)->write(buffer, 1, uint32_t(size));
}
long zipTell(voidpf, voidpf stream) { return static_cast<FileStream*>(stream)->tell(); }
long zipSeek(voidpf, voidpf stream, uLong offset, int origin)
{
    if (origin >= 0 && origin <= 2)
        static_cast<FileStream*>(stream)->seek(int32_t(offset), origin);
    return 0;
}
int zipClose(voidpf, voidpf) { return 0; }
int zipError(voidpf, voidpf) { return 0; }

// A member that is not there, or cannot be read whole, is as good as missing.
std::unique_ptr<IDataStream> noMember()
{
    errno = ENOENT;
    return nullptr;
}

} // namespace

struct FileAccess::OpenArchive {
    unzFile reader = nullptr;
    // Shared with the member streams reading through it, which may outlive the archive's turn.
    std::shared_ptr<FileStream> file;
    ~OpenArchive()
    {
        if (reader)
            unzClose(reader);
    }
};

FileAccess& FileAccess::getInstance()
{
    // Never destroyed: threads of the file server may still read members while the process ends.
    static FileAccess* const instance = new FileAccess();
    return *instance;
}

void FileAccess::closeArchive()
{
    archive_.reset();
    archivePath_.clear();
}

namespace {

struct MemberPath {
    std::string archive;
    std::string member;
    std::string password;
};

// "archive@member#password": split at the first "@", the member part at its first "#".
MemberPath splitMemberPath(const std::string& path, size_t at)
{
    MemberPath parts {path.substr(0, at), path.substr(at + 1), {}};
    if (const size_t hash = parts.member.find('#'); hash != std::string::npos) {
        parts.password = parts.member.substr(hash + 1);
        parts.member.resize(hash);
    }
    return parts;
}

} // namespace

std::unique_ptr<IDataStream> FileAccess::open(const std::string& path, const char* mode)
{
    const size_t at = path.find('@');
    if (at == std::string::npos) {
        FILE* file = openRegularFile(path.c_str(), mode);
        return file ? std::make_unique<FileStream>(file) : nullptr;
    }
    const MemberPath parts = splitMemberPath(path, at);
    return openMember(parts.archive, parts.member, parts.password);
}

std::unique_ptr<IDataStream> FileAccess::openStreamed(const std::string& path)
{
    const size_t at = path.find('@');
    if (at == std::string::npos)
        return open(path, "rb");
    const MemberPath parts = splitMemberPath(path, at);
    std::lock_guard lock(mutex_);
    if (!parts.password.empty())
        return noMember();
    if (!useArchive(parts.archive))
        return nullptr;
    unz_file_info64 info {};
    if (unzLocateFile(archive_->reader, parts.member.c_str(), 2) != UNZ_OK
        || unzGetCurrentFileInfo64(archive_->reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return noMember();
    // Encrypted members, other methods and sizes beyond what a stream counts cannot be read.
    const bool stored = info.compression_method == 0;
    if ((info.flag & 1) != 0 || (!stored && info.compression_method != Z_DEFLATED)
        || info.uncompressed_size > UINT32_MAX)
        return noMember();
    // Opening checks the member's local header and finds where its data starts.
    if (unzOpenCurrentFile(archive_->reader) != UNZ_OK)
        return noMember();
    const ZipMemberLayout layout {unzGetCurrentFileZStreamPos64(archive_->reader), info.compressed_size,
        uint32_t(info.uncompressed_size), uint32_t(info.crc), stored};
    unzCloseCurrentFile(archive_->reader); // not read: its checksum result means nothing here
    return std::make_unique<ZipMemberStream>(archive_->file, layout);
}

bool FileAccess::useArchive(const std::string& archive)
{
    if (archive_ && archivePath_ == archive)
        return true;
    closeArchive();
    FILE* file = openRegularFile(archive.c_str(), "rb");
    if (!file)
        return false;
    auto opened = std::make_unique<OpenArchive>();
    opened->file = std::make_shared<FileStream>(file);
    zlib_filefunc_def callbacks {};
    callbacks.zopen_file = zipOpen;
    callbacks.zread_file = zipRead;
    callbacks.zwrite_file = zipWrite;
    callbacks.ztell_file = zipTell;
    callbacks.zseek_file = zipSeek;
    callbacks.zclose_file = zipClose;
    callbacks.zerror_file = zipError;
    callbacks.opaque = opened->file.get();
    opened->reader = unzOpen2(archive.c_str(), &callbacks);
    if (!opened->reader) {
        errno = ENOENT; // not an archive: none of the members asked for is there
        return false;
    }
    archive_ = std::move(opened);
    archivePath_ = archive;
    return true;
}

std::unique_ptr<IDataStream> FileAccess::openMember(
    const std::string& archive, const std::string& member, const std::string& password)
{
    std::lock_guard lock(mutex_);
    if (!useArchive(archive))
        return nullptr;

    // Case-insensitive lookup (2); names of 256 bytes or more are never found.
    if (unzLocateFile(archive_->reader, member.c_str(), 2) != UNZ_OK)
        return noMember();
    if (!password.empty() || unzOpenCurrentFile(archive_->reader) != UNZ_OK)
        return noMember();

    auto stream = std::make_unique<MemoryStream>();
    std::vector<uint8_t> piece(MemberPieceSize);
    bool failed = false;
    for (;;) {
        const int n = unzReadCurrentFile(archive_->reader, piece.data(), MemberPieceSize);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n > 0)
            stream->write(piece.data(), 1, uint32_t(n));
        if (uint32_t(n) < MemberPieceSize)
            break;
    }
    // A member whose read fails, whose data ends before its recorded size (the reader then never
    // tests the checksum) or whose checksum does not match is not handed out as if whole.
    failed = failed || unzeof(archive_->reader) != 1;
    if (unzCloseCurrentFile(archive_->reader) != UNZ_OK || failed)
        return noMember();
    stream->rewind();
    return stream;
}

std::string FileAccess::readFile(const std::string& path)
{
    int ignored = 0;
    return readFile(path, ignored);
}

std::string FileAccess::readFile(const std::string& path, int& openError)
{
    std::unique_ptr<IDataStream> stream = open(path, "rb");
    openError = stream ? 0 : errno;
    if (!stream)
        return {};
    std::string contents(stream->getSize(), '\0');
    contents.resize(stream->read(contents.data(), 1, uint32_t(contents.size())));
    return contents;
}

bool FileAccess::writeFile(const std::string& path, std::string_view contents)
{
    if (path.empty() || path.find('@') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    static std::atomic<uint32_t> counter {0};
    // In the same folder, so that the rename is atomic, under a short name of its own, so that a
    // file whose name is as long as names may be can still be written.
    const size_t folderEnd = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const std::string temporary = path.substr(0, folderEnd) + ".tmp" + std::to_string(getpid()) + "."
        + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The first failure is the one the caller hears of, in errno.
    int error = 0;
    const auto fail = [&error](int cause) {
        if (error == 0)
            error = cause;
    };
    // The new file takes the old one's mode, so that a file kept private stays private after the
    // rename, and its owner where the process may give it (without privileges it stays ours).
    struct stat old { };
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            fail(errno);
    }
    for (size_t written = 0; error == 0 && written < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        written += n > 0 ? size_t(n) : 0;
    }
    if (fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0)
        fail(errno);
    if (error == 0 && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    fail(errno);
    unlink(temporary.c_str());
    errno = error;
    return false;
}

bool FileAccess::readLines(const std::string& path, std::vector<std::string>& lines)
{
    return Brivell::readLines(path, lines);
}

} // namespace Brivell
