// Framing cost per tick's worth of messages: encoding (plain below 2000 bytes, zlib above) and
// decoding back into messages.
#include <benchmark/benchmark.h>

#include "server/Framing.h"

using namespace Brivell;

namespace {

// count messages of about 40 bytes each, like a tick of property updates.
ByteBuffer queuedMessages(int count)
{
    ByteBuffer messages;
    for (int i = 0; i < count; ++i) {
        messages.writeU24(40);
        messages.writeU8(7);
        messages.writeU24(uint32_t(i));
        for (int field = 0; field < 36; ++field)
            messages.writeU8(uint32_t((i * 31 + field * 7) % 64));
    }
    return messages;
}

void encodeFrame(benchmark::State& state)
{
    const ByteBuffer messages = queuedMessages(int(state.range(0)));
    uint32_t frameSize = 0;
    for (auto _ : state) {
        ByteBuffer out;
        appendFrame(out, messages);
        benchmark::DoNotOptimize(out.data());
        frameSize = out.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * messages.size());
    state.counters["frameBytes"] = frameSize;
}

void decodeFrame(benchmark::State& state)
{
    const ByteBuffer messages = queuedMessages(int(state.range(0)));
    ByteBuffer framed;
    appendFrame(framed, messages);
    for (auto _ : state) {
        FrameDecoder decoder;
        decoder.feed(framed.data(), framed.size());
        int decoded = 0;
        for (ByteBuffer message; decoder.readPacket(message); message = ByteBuffer())
            ++decoded;
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * messages.size());
}

// Frames from a hostile client: each promises 16 MiB of inflated messages but its zlib data
// holds none; one real message follows them.
void decodeFramesPromisingMore(benchmark::State& state)
{
    const uint8_t emptyZlib[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    ByteBuffer input;
    for (int64_t i = 0; i < state.range(0); ++i) {
        input.writeU24(sizeof emptyZlib);
        input.writeU8(1);
        input.writeU24(0xFFFFFF);
        input.append(emptyZlib, sizeof emptyZlib);
    }
    appendFrame(input, queuedMessages(1));
    for (auto _ : state) {
        FrameDecoder decoder;
        decoder.feed(input.data(), input.size());
        ByteBuffer message;
        benchmark::DoNotOptimize(decoder.readPacket(message));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

// 10 messages (430 bytes) travel plain; 100 and 1000 (4.3 and 43 KB) are compressed.
BENCHMARK(encodeFrame)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(decodeFrame)->Arg(10)->Arg(100)->Arg(1000);
// As many as one 64 KiB read can carry.
BENCHMARK(decodeFramesPromisingMore)->Arg(4000)->Unit(benchmark::kMillisecond);
