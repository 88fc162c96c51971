// bench-deps: barrage
// The chat reader's receive speed against zlib's inflate of the same packets: a stream of
// compressed chat packets (batches of chat lines, as the chat server sends them) goes through
// BarragePacketReader in socket-sized chunks; the baseline inflates the same bodies into a
// reused buffer. Both are timed over the same bytes; the ratio (inflate time ÷ receive time)
// is printed last. Aim: at least 0.3.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/BarragePacketReader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Packet {
    std::vector<uint8_t> wire;  // header and compressed body
    uint32_t textLength = 0;
};

Packet chatBatch(int seed, int lines) {
    Json::Value batch(Json::arrayValue);
    for (int i = 0; i < lines; ++i) {
        Json::Value m;
        m["cmd"] = "chatmessage";
        m["uid"] = 100000 + (seed * 31 + i) % 5000;
        m["nickname"] = "观众" + std::to_string((seed + i) % 977);
        m["content"] = std::string("主播好厉害 666 ") + std::to_string(seed * lines + i);
        m["level"] = (seed + i) % 40;
        m["time"] = 1767000000 + seed;
        batch.append(m);
    }
    std::string text = BarrageJson::prettyText(batch);
    uLongf len = compressBound(text.size());
    std::vector<uint8_t> body(len);
    compress(body.data(), &len, reinterpret_cast<const Bytef*>(text.data()), text.size());
    body.resize(len);
    BarragePacketHeader h;
    h.uncompressedLength = uint32_t(text.size());
    h.bodyLength = uint32_t(body.size());
    Packet p;
    p.wire.resize(BarragePacketHeader::kSize + body.size());
    h.writeTo(p.wire.data());
    std::memcpy(p.wire.data() + BarragePacketHeader::kSize, body.data(), body.size());
    p.textLength = h.uncompressedLength;
    return p;
}

}  // namespace

int main() {
    std::vector<Packet> packets;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 4000; ++i) {
        packets.push_back(chatBatch(i, 1 + i % 8));
        stream.insert(stream.end(), packets.back().wire.begin(), packets.back().wire.end());
    }
    const int rounds = 5;
    constexpr size_t kChunk = 16 * 1024;

    size_t objects = 0;
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        BarragePacketReader reader;
        for (size_t pos = 0; pos < stream.size(); pos += kChunk)
            reader.receive(stream.data() + pos, std::min(kChunk, stream.size() - pos),
                           [&](const Json::Value&) { ++objects; });
    }
    double receiveS = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<uint8_t> out(1 << 20);
    size_t inflated = 0;
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const Packet& p : packets) {
            uLongf produced = p.textLength;
            uncompress(out.data(), &produced, p.wire.data() + BarragePacketHeader::kSize,
                       uLong(p.wire.size() - BarragePacketHeader::kSize));
            inflated += produced;
        }
    }
    double inflateS = std::chrono::duration<double>(Clock::now() - t0).count();

    double mb = double(stream.size()) * rounds / 1e6;
    std::printf("packets %zu, stream %.1f MB x %d rounds, %zu objects, %.1f MB inflated\n", packets.size(),
                stream.size() / 1e6, rounds, objects, inflated / 1e6);
    std::printf("chat receive  %.1f MB/s (wire bytes)\n", mb / receiveS);
    std::printf("zlib inflate  %.1f MB/s (wire bytes)\n", mb / inflateS);
    std::printf("ratio receive/inflate %.3f (aim >= 0.3)\n", inflateS / receiveS);
    return 0;
}
