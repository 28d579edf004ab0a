// A zip member read as it is inflated, a piece at a time, for readers that go through a member
// once from start to end (file transfers): what it holds stays small however big the member is.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

#include "core/DataStream.h"

namespace Brivell {

// Where a member's data lies in its archive and what it must inflate to.
struct ZipMemberLayout {
    uint64_t dataOffset = 0; // of the compressed data, from the start of the archive file
    uint64_t compressedSize = 0;
    uint32_t size = 0; // inflated
    uint32_t crc = 0;
    bool stored = false; // kept as it is (method 0), else deflated (method 8)
};

class ZipMemberStream : public IDataStream {
public:
    static constexpr uint32_t InputPieceSize = 16384;

    // Reads through archive's descriptor with positioned reads, so that other threads may read
    // the same archive at the same time.
    ZipMemberStream(std::shared_ptr<FileStream> archive, const ZipMemberLayout& layout);
    ~ZipMemberStream() override;
    ZipMemberStream(const ZipMemberStream&) = delete;
    ZipMemberStream& operator=(const ZipMemberStream&) = delete;

    uint32_t read(void* destination, uint32_t itemSize, uint32_t count) override;
    uint32_t write(const void*, uint32_t, uint32_t) override { return 0; }
    // Only back to the start (which inflates again from there) or to where it stands.
    int seek(int32_t offset, int origin) override;
    void rewind() override;
    int32_t tell() override { return int32_t(produced_); }
    uint32_t getSize() override { return layout_.size; }
    // At the end of the member, or stopped by damaged data.
    bool atEnd() override { return failed_ || produced_ >= layout_.size; }
    // The data ended early, did not inflate, ran on past the member's size or failed its checksum.
    bool failed() override { return failed_; }

private:
    // Inflates or copies at most count bytes; 0 at the end or on failure.
    uint32_t produce(uint8_t* out, uint32_t count);
    uint32_t readCompressed(uint8_t* out, uint32_t count);
    // At the member's size: the data must end there and match the checksum.
    void checkEnd();

    std::shared_ptr<FileStream> archive_;
    ZipMemberLayout layout_;
    z_stream inflater_ {};
    bool inflaterReady_ = false;
    bool inflated_ = false; // the deflate data has ended
    std::vector<uint8_t> input_;
    uint64_t consumed_ = 0; // compressed bytes taken from the archive
    uint32_t produced_ = 0;
    uint32_t crc_ = 0;
    bool failed_ = false;
};

} // namespace Brivell
