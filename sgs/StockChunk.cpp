// Reading stock compiled chunks. The checks and their messages are the stock loader's, in its order,
// made sound: every count, length and nesting level is checked before it is used, and the code
// itself is checked as it is translated (StockTranslate.cpp).
#include "sgs/StockChunk.h"

#include "sgs/Convert.h"
#include "sgs/StockTranslate.h"

#include <bit>
#include <cstring>
#include <memory>

namespace Brivell::sgs {

namespace {

const uint8_t STOCK_PREFIX[9] = {'S', 'G', 'S', 0, 1, 4, 1, 8, 8};
constexpr size_t HEADER_SIZE = 14;
constexpr size_t MIN_CHUNK_SIZE = 22;
constexpr uint8_t FLAG_LITTLE_ENDIAN = 1;
static_assert(std::endian::native == std::endian::little, "chunk fields are read in place");

enum ConstType : uint8_t { K_NULL, K_BOOL, K_INT, K_REAL, K_STRING, K_FUNC, K_PTR = 8 };

// Reads function records one after another from pos_, checking each length against the bytes left
// before reading, and stops at the first failure by throwing StockLoadError.
class RecordReader {
public:
    RecordReader(sgs_Context* C, std::shared_ptr<const std::string> chunk)
        : C_(C)
        , chunk_(std::move(chunk))
        , p_(reinterpret_cast<const uint8_t*>(chunk_->data()))
        , size_(chunk_->size())
    {
    }

    // One function record at the read position, with its nested functions.
    sgs_iFunc* record(int depth)
    {
        const size_t start = pos_;
        // Depth counts records nested as function constants, so a chunk nesting them deeper than
        // MAX_FUNCTION_NESTING is refused before it can exhaust the native stack.
        if (depth > MAX_FUNCTION_NESTING || left() < 10)
            throw StockLoadError {"data error (expected fn. data)"};
        const uint16_t cc = u16(start), ic = u16(start + 2);
        // A cheap lower bound: each of the cc constants takes at least one byte and each of the ic
        // lines two, past the 10 fixed bytes.
        if (left() < 10 + size_t(cc) + 2 * size_t(ic))
            throw StockLoadError {"data error (expected fn. data)"};
        // The fixed fields end with the 16-bit line at start + 9, so the line table of ic two-byte
        // entries begins at start + 11.
        if (left() < 11 + 2 * size_t(ic))
            throw StockLoadError {"data error (expected fn. line numbers)"};
        StockRecord r;
        r.gotThis = p_[start + 4];
        r.numArgs = p_[start + 5];
        r.numTmp = p_[start + 6];
        r.numCells = p_[start + 7];
        r.inCells = p_[start + 8];
        if (r.gotThis > 1 || r.gotThis + r.numArgs + r.numTmp > 255 || r.inCells > r.numCells)
            throw StockLoadError {"data error (expected fn. data)"};
        // From here on f is released through destroyFunction if anything throws, so the caller
        // gets either a whole function or an exception.
        auto* f = new sgs_iFunc();
        f->refcount = 1;
        f->file = C_->curFile;
        try {
            f->line = int16_t(u16(start + 9));
            pos_ = start + 11;
            r.lines.resize(ic);
            for (size_t i = 0; i < ic; ++i, pos_ += 2)
                r.lines[i] = int16_t(u16(pos_));
            // Subtracting only after left() >= 4 is known keeps the comparison from wrapping; e.g.
            // with 10 bytes left a name length of 7 fails (6 < 7).
            if (left() < 4 || left() - 4 < u32(pos_))
                throw StockLoadError {"data error (expected fn. name)"};
            const uint32_t nameLen = u32(pos_);
            f->name.assign(reinterpret_cast<const char*>(p_ + pos_ + 4), nameLen);
            if (f->name.empty())
                f->name = "<anonymous function>";
            pos_ += 4 + size_t(nameLen);
            f->consts.reserve(cc);
            for (size_t i = 0; i < cc; ++i)
                f->consts.push_back(constant(depth));
            // Dividing instead of multiplying ic by 4 keeps the check from overflowing.
            if (left() / 4 < ic)
                throw StockLoadError {"data error (expected fn. instructions)"};
            r.code.resize(ic);
            if (ic)
                std::memcpy(r.code.data(), p_ + pos_, 4 * size_t(ic));
            pos_ += 4 * size_t(ic);
            debugInfo();
            f->chunk = chunk_;
            // Offset and size span this record with its nested records, so stockChunkOf can cut it
            // out of the shared chunk later.
            f->recordOffset = uint32_t(start);
            f->recordSize = uint32_t(pos_ - start);
            // Translation runs last, once every field of the record has been read and checked.
            translateStock(C_, r, f);
        } catch (...) {
            destroyFunction(C_, f);
            throw;
        }
        return f;
    }

private:
    // Valid only while pos_ <= size_, which every check before an advance keeps.
    size_t left() const { return size_ - pos_; }
    uint16_t u16(size_t at) const
    {
        uint16_t v;
        std::memcpy(&v, p_ + at, 2);
        return v;
    }
    uint32_t u32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, p_ + at, 4);
        return v;
    }

    Value constant(int depth)
    {
        if (left() < 1)
            throw StockLoadError {"data error (expected type)"};
        const uint8_t type = p_[pos_++];
        Value v = makeNull();
        switch (type) {
        case K_NULL: return v;
        case K_BOOL:
            if (left() < 1)
                throw StockLoadError {"data error (expected value)"};
            return makeBool(p_[pos_++] != 0);
        case K_INT:
        case K_REAL:
        case K_PTR:
            if (left() < 8)
                throw StockLoadError {"data error (expected value)"};
            v.type = type == K_INT ? SGS_VT_INT : type == K_REAL ? SGS_VT_REAL : SGS_VT_PTR;
            std::memcpy(&v.data, p_ + pos_, 8);
            pos_ += 8;
            return v;
        case K_STRING: {
            if (left() < 4)
                throw StockLoadError {"data error (expected string length)"};
            // The length is read as signed, so a field with the top bit set is refused as negative
            // rather than taken as a huge size.
            const int32_t len = int32_t(u32(pos_));
            pos_ += 4;
            if (len < 0 || size_t(len) > left())
                throw StockLoadError {"data error (expected string bytes)"};
            v = newString(C_, std::string_view(reinterpret_cast<const char*>(p_ + pos_), size_t(len)));
            pos_ += size_t(len);
            return v;
        }
        // Nested functions recurse through record, so the depth limit there covers them.
        case K_FUNC: return makeFunc(record(depth + 1));
        default: throw StockLoadError {"invalid variable type found"};
        }
    }

    // Variable names for debuggers: the VM does not read them, only their extent is checked.
    void debugInfo()
    {
        if (left() < 4)
            throw StockLoadError {"data error (expected fn. debug variable info)"};
        const uint32_t total = u32(pos_);
        if (total == 0) {
            pos_ += 4;
            return;
        }
        // A nonzero total counts its own four-byte field, so anything below 4 is refused; zero
        // stands for the field alone.
        if (total < 4 || total > left())
            throw StockLoadError {"data error (expected fn. debug variable info)"};
        pos_ += total;
    }

    sgs_Context* C_;
    std::shared_ptr<const std::string> chunk_;
    const uint8_t* p_;
    size_t size_;
    // Records begin right after the header: 9 prefix bytes, 1 flag byte, 4 size bytes.
    size_t pos_ = HEADER_SIZE;
};

} // namespace

bool isStockChunk(const char* buf, size_t size)
{
    // Only the prefix and the minimum size are checked here; the flag byte and the declared size
    // are checked by loadStockChunk.
    return size >= MIN_CHUNK_SIZE && std::memcmp(buf, STOCK_PREFIX, sizeof STOCK_PREFIX) == 0;
}

sgs_iFunc* loadStockChunk(sgs_Context* C, const char* buf, size_t size, std::string& error)
{
    uint32_t declared;
    // The declared size follows the prefix and the flag byte, at offsets 10 to 13, and must equal
    // the whole buffer's size.
    std::memcpy(&declared, buf + 10, 4);
    // a chunk written big-endian is refused: its size field never reads right here
    if (declared != size || !(uint8_t(buf[9]) & FLAG_LITTLE_ENDIAN)) {
        error = "data error (fn. data size mismatch)";
        return nullptr;
    }
    try {
        // The buffer is copied into a shared string that every loaded function holds, so the
        // caller's buffer may be freed after loading.
        RecordReader reader(C, std::make_shared<const std::string>(buf, size));
        // bytes after the main record, inside the declared size, are ignored
        return reader.record(0);
    } catch (const StockLoadError& e) {
        error = e.what;
        return nullptr;
    }
}

std::string stockChunkOf(const sgs_iFunc* f)
{
    // Only functions read from a stock chunk have one; others yield an empty string.
    if (!f->chunk)
        return {};
    return stockChunkOfRecord(std::string_view(*f->chunk).substr(f->recordOffset, f->recordSize));
}

std::string stockChunkOfRecord(std::string_view record)
{
    std::string out(reinterpret_cast<const char*>(STOCK_PREFIX), sizeof STOCK_PREFIX);
    out += char(FLAG_LITTLE_ENDIAN);
    // The header's size field covers the whole chunk; e.g. a 100-byte record gives 114.
    const uint32_t total = uint32_t(HEADER_SIZE + record.size());
    out.append(reinterpret_cast<const char*>(&total), 4);
    out += record;
    return out;
}

} // namespace Brivell::sgs
