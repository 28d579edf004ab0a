/*
 * Checks the binary data reader against reference byte sequences and against hand-built inputs
 * that must be refused. Each test turns hex text into bytes and runs readBinaryData through the
 * local decode helper with a mode and limits. It then compares either the rendered graph text or
 * the returned DataError. Reference entries without a graph are skipped in the reading tests and
 * covered by the rejection tables. The expected errors split running out of bytes (Incomplete)
 * from malformed or forbidden input (BadData).
 */
#include "sgs/lib/DataReader.h"

#include "tests/sgs/lib/GraphText.h"
#include "tests/sgs/lib/ReferenceBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brivell::sgs;

namespace {

// Returns the graph as text only when reading succeeded, and an empty string otherwise, so a
// caller comparing text should also check the error it gets back; with no limits given, a
// value-initialized DataLimits is passed.
std::string decode(const std::string& bytes, int mode, DataError& error, const DataLimits& limits = {})
{
    DataGraph g;
    // The error is assigned before the text is built, so the rejection tests can look only at the
    // error and ignore the returned string.
    error = readBinaryData(bytes, mode, limits, g);
    return error == DataError::None ? graphText(g) : std::string();
}

} // namespace

TEST(DataReader, ReadsTheReferenceMode2Examples)
{
    for (const ReferenceBytes& v : mode2Reference) {
        if (!v.graph)
            continue; // code symbols: refused, see below
        SCOPED_TRACE(v.graph);
        DataError e;
        // Comparing the rendered text checks the whole decoded structure in one step, and the
        // SCOPED_TRACE above names the failing example by its expected text.
        EXPECT_EQ(decode(bytesOfHex(v.hex), 2, e), v.graph);
        EXPECT_EQ(e, DataError::None);
    }
}

TEST(DataReader, ReadsTheReferenceMode1Examples)
{
    for (const ReferenceBytes& v : mode1Reference) {
        if (!v.graph)
            continue; // a symbol, a call other than array or dict: refused, see below
        SCOPED_TRACE(v.graph);
        DataError e;
        EXPECT_EQ(decode(bytesOfHex(v.hex), 1, e), v.graph);
        EXPECT_EQ(e, DataError::None);
    }
}

TEST(DataReader, Mode2RejectsCodeSymbolsCyclesAndBadCounts)
{
    // dict and arrayMeta are prefixes reused by several cases below, which append further records
    // after them, so those cases differ only in what follows.
    const std::string dict = "4f 00 00 00 00 04 00 ff ff ff ff 64 69 63 74 00";
    const std::string arrayMeta = "50 04 05 00 00 00 61 72 72 61 79 53 00 00 00 00";
    struct Case {
        const char* why;
        std::string hex;
        DataError error;
    };
    // Running out of bytes, including a length or count larger than what remains ("huge argc",
    // "string longer than input", "array size beyond input"), gives Incomplete. A forbidden
    // construct, a cycle, a bad index, a write into a non-container or leftover bytes gives
    // BadData. For example, "negative array size" is BadData, while its sibling with a positive
    // size is Incomplete.
    const Case cases[] = {
        {"empty", "", DataError::Incomplete},
        {"no result", "50 00", DataError::Incomplete},
        {"bytecode", "50 05 01 00 00 00 00 52 00 00 00 00", DataError::BadData},
        {"unknown plain type", "50 09 52 00 00 00 00", DataError::BadData},
        {"string longer than input", "50 04 ff ff ff 7f 61 52 00 00 00 00", DataError::Incomplete},
        {"truncated int", "50 02 05 00 00", DataError::Incomplete},
        {"symbol print", "50 04 05 00 00 00 70 72 69 6e 74 53 00 00 00 00 52 01 00 00 00",
            DataError::BadData},
        {"marker as result", arrayMeta + " 52 01 00 00 00", DataError::BadData},
        {"global call", "4f 00 00 00 00 04 00 ff ff ff ff 65 76 69 6c 00 52 00 00 00 00", DataError::BadData},
        {"dict with metamethods", "4f 00 00 00 00 04 01 ff ff ff ff 64 69 63 74 00 52 00 00 00 00",
            DataError::BadData},
        {"dict with meta", "50 00 4f 00 00 00 00 04 00 00 00 00 00 64 69 63 74 00 52 01 00 00 00",
            DataError::BadData},
        {"name without terminator", "4f 00 00 00 00 04 00 ff ff ff ff 64 69 63 74 01 52 00 00 00 00",
            DataError::BadData},
        {"huge argc", "4f ff ff ff 7f 04 00 ff ff ff ff", DataError::Incomplete},
        {"array size beyond input",
            arrayMeta
                + " 50 02 00 01 00 00 00 00 00 00 4f 01 00 00 00 0b 00 01 00 00 00"
                  " 02 00 00 00 61 72 72 61 79 5f 73 69 7a 65 64 00 52 03 00 00 00",
            DataError::Incomplete},
        {"negative array size",
            arrayMeta
                + " 50 02 ff ff ff ff ff ff ff ff 4f 01 00 00 00 0b 00 01 00 00 00"
                  " 02 00 00 00 61 72 72 61 79 5f 73 69 7a 65 64 00 52 03 00 00 00",
            DataError::BadData},
        {"bad index", dict + " 52 05 00 00 00", DataError::BadData},
        {"dict stored in itself",
            dict + " 50 04 01 00 00 00 61 5b 00 00 00 00 01 00 00 00 00 00 00 00 52 00 00 00 00",
            DataError::BadData},
        {"two dicts in each other",
            dict + " " + dict
                + " 50 04 01 00 00 00 61"
                  " 5b 00 00 00 00 02 00 00 00 01 00 00 00 5b 01 00 00 00 02 00 00 00 00 00 00 00"
                  " 52 00 00 00 00",
            DataError::BadData},
        {"null dict key", dict + " 50 00 5b 00 00 00 00 01 00 00 00 01 00 00 00 52 00 00 00 00",
            DataError::BadData},
        {"write into a string", "50 04 01 00 00 00 61 5b 00 00 00 00 00 00 00 00 00 00 00 00 52 00 00 00 00",
            DataError::BadData},
        {"trailing bytes", "50 00 52 00 00 00 00 50", DataError::BadData},
        {"closure", "51 00 00 00 00 52 00 00 00 00", DataError::BadData},
        {"thread", "54", DataError::BadData},
    };
    // decode's returned text is ignored here; only the error code is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DataError e;
        decode(bytesOfHex(c.hex), 2, e);
        EXPECT_EQ(e, c.error);
    }
}

TEST(DataReader, DictKeysConvertAsADictWriteWould)
{
    // {1=true, 2.5=false} written with int/real keys becomes string keys.
    const std::string bytes
        = bytesOfHex("4f 00 00 00 00 04 00 ff ff ff ff 64 69 63 74 00"
                     " 50 02 01 00 00 00 00 00 00 00 50 01 01 5b 00 00 00 00 01 00 00 00 02 00 00 00"
                     " 50 03 00 00 00 00 00 00 04 40 50 01 00 5b 00 00 00 00 03 00 00 00 04 00 00 00"
                     " 52 00 00 00 00");
    DataError e;
    // The int key is rendered before the real key because Renderer lists entries in the order of
    // their first write.
    EXPECT_EQ(decode(bytes, 2, e), "{\"1\"=true,\"2.5\"=false}");
}

TEST(DataReader, LimitsBoundDepthStringsAndValues)
{
    // [[[]]] in mode 1: depth 3.
    const std::string nested
        = bytesOfHex("43 00 00 00 00 05 61 72 72 61 79 00 43 01 00 00 00 05 61 72 72 61 79 00"
                     " 43 01 00 00 00 05 61 72 72 61 79 00");
    struct Case {
        const char* why;
        std::string bytes;
        DataLimits limits;
        DataError error;
    };
    // Each DataLimits object changes a single field from its default, so every failing case can be
    // pinned to one bound.
    DataLimits depth2, depth3, shortStrings, fewValues, smallInput;
    depth2.depth = 2;
    // The same nested input fails with depth 2 and passes with depth 3, so a nesting of exactly
    // the limit is allowed.
    depth3.depth = 3;
    shortStrings.stringLength = 2;
    fewValues.valueCount = 2;
    // abc is nine bytes long, one more than this eight-byte input limit; the same bytes also trip
    // the string-length limit, so each limit is checked on its own.
    smallInput.inputSize = 8;
    const std::string abc = bytesOfHex("50 04 03 00 00 00 61 62 63");
    const Case cases[] = {
        {"depth over", nested, depth2, DataError::BadData},
        {"depth at limit", nested, depth3, DataError::None},
        {"string over", abc, shortStrings, DataError::BadData},
        {"values over", nested, fewValues, DataError::BadData},
        {"input over", abc, smallInput, DataError::BadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DataError e;
        decode(c.bytes, 1, e, c.limits);
        EXPECT_EQ(e, c.error);
    }
}

TEST(DataReader, Mode1RejectsSymbolsCallsAndLeftovers)
{
    struct Case {
        const char* why;
        const char* hex;
        DataError error;
    };
    // Mode 1 takes only plain values and array or dict calls that leave exactly one value. A
    // symbol, another call name, an odd dict, a call needing more items than were pushed, two
    // leftover values and an index write are all BadData, and only empty input is Incomplete.
    const Case cases[] = {
        {"symbol", "50 04 05 00 00 00 70 72 69 6e 74 53", DataError::BadData},
        {"event", "50 01 01 43 01 00 00 00 05 65 76 65 6e 74 00", DataError::BadData},
        {"odd dict", "50 00 43 01 00 00 00 04 64 69 63 74 00", DataError::BadData},
        {"too few on stack", "43 02 00 00 00 05 61 72 72 61 79 00", DataError::BadData},
        {"two values left", "50 00 50 00", DataError::BadData},
        {"index write", "50 00 50 00 50 00 5b", DataError::BadData},
        {"nothing", "", DataError::Incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DataError e;
        decode(bytesOfHex(c.hex), 1, e);
        EXPECT_EQ(e, c.error);
    }
}
