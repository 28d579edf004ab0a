/*
 * Streams one zip member, copying stored bytes or inflating raw deflate data, and keeps a running
 * CRC-32 of the output. read pulls pieces through produce, which takes compressed bytes from the
 * archive at dataOffset plus consumed_. Once produced_ reaches the member size, checkEnd requires
 * the data to end there and the CRC to match, then frees the inflater and the input buffer. rewind
 * resets all of this state and is the only way back to the start.
 */
#include "core/ZipMemberStream.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace Brivell {

ZipMemberStream::ZipMemberStream(std::shared_ptr<FileStream> archive, const ZipMemberLayout& layout)
    : archive_(std::move(archive))
    , layout_(layout)
{
    rewind();
}

ZipMemberStream::~ZipMemberStream()
{
    if (inflaterReady_)
        inflateEnd(&inflater_);
}

void ZipMemberStream::rewind()
{
    if (inflaterReady_)
        inflateEnd(&inflater_);
    // zlib needs zalloc, zfree and opaque set before inflateInit2; zeroing the stream selects its
    // default allocators.
    inflater_ = {};
    // Raw deflate data: the member's own header and checksum are the archive's.
    inflaterReady_ = !layout_.stored && inflateInit2(&inflater_, -MAX_WBITS) == Z_OK;
    failed_ = !layout_.stored && !inflaterReady_;
    consumed_ = 0;
    produced_ = 0;
    inflated_ = false;
    crc_ = uint32_t(crc32(0, nullptr, 0));
    // read never enters its loop for an empty member, so the end check runs here instead.
    if (layout_.size == 0)
        checkEnd();
}

int ZipMemberStream::seek(int32_t offset, int origin)
{
    if (origin == SEEK_SET && offset == 0) {
        rewind();
        return 0;
    }
    return origin == SEEK_CUR && offset == 0 ? 0 : -1;
}

uint32_t ZipMemberStream::read(void* destination, uint32_t itemSize, uint32_t count)
{
    if (itemSize == 0)
        return 0;
    const uint64_t wanted = std::min<uint64_t>(uint64_t(itemSize) * count, UINT32_MAX);
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < wanted && !atEnd()) {
        const uint32_t n
            = produce(out + done, uint32_t(std::min<uint64_t>(wanted - done, layout_.size - produced_)));
        if (n == 0) {
            failed_ = true; // the data ends before the member's size
            break;
        }
        crc_ = uint32_t(crc32(crc_, out + done, n));
        done += n;
        produced_ += n;
        if (produced_ >= layout_.size)
            checkEnd();
    }
    // Only whole items are counted: if only 10 of 12 wanted bytes arrive with itemSize 4, this
    // returns 2.
    return done / itemSize;
}

uint32_t ZipMemberStream::readCompressed(uint8_t* out, uint32_t count)
{
    const uint64_t left = layout_.compressedSize - consumed_;
    const size_t n = size_t(std::min<uint64_t>(count, left));
    ssize_t got;
    do
        got = pread(fileno(archive_->handle()), out, n, off_t(layout_.dataOffset + consumed_));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    consumed_ += uint64_t(got);
    return uint32_t(got);
}

uint32_t ZipMemberStream::produce(uint8_t* out, uint32_t count)
{
    if (layout_.stored)
        return readCompressed(out, count);
    if (inflated_)
        return 0;
    inflater_.next_out = out;
    inflater_.avail_out = count;
    // Loops until at least one byte comes out. Once the input has run dry, inflate returns
    // Z_BUF_ERROR with nothing produced, and that fails the stream.
    while (inflater_.avail_out == count) {
        if (inflater_.avail_in == 0) {
            input_.resize(InputPieceSize);
            inflater_.next_in = input_.data();
            inflater_.avail_in = readCompressed(input_.data(), InputPieceSize);
        }
        const int result = inflate(&inflater_, Z_NO_FLUSH);
        // Damaged data, or data that ends without the end of its deflate stream.
        if (result != Z_OK && result != Z_STREAM_END
            && !(result == Z_BUF_ERROR && inflater_.avail_out < count)) {
            failed_ = true;
            return 0;
        }
        if (result == Z_STREAM_END) {
            inflated_ = true;
            break;
        }
    }
    return count - inflater_.avail_out;
}

void ZipMemberStream::checkEnd()
{
    if (!layout_.stored && !failed_ && !inflated_) {
        // Nothing more may inflate: the deflate data must end exactly at the member's size.
        uint8_t extra;
        // One more byte is asked for: any output means the data runs past the size, and a stream
        // that has not ended means it was cut short.
        failed_ = produce(&extra, 1) != 0 || !inflated_ || failed_;
    }
    failed_ = failed_ || crc_ != layout_.crc;
    // The inflater's window is no longer needed.
    if (inflaterReady_) {
        inflateEnd(&inflater_);
        inflaterReady_ = false;
    }
    input_ = {};
}

} // namespace Brivell
