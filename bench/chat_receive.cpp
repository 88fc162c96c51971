// bench-deps: barrage
// The chat reader's receive speed against zlib's inflate of the same packets: a stream of
// compressed chat packets (batches of chat lines, as the chat server sends them) goes through
// BarragePacketReader in socket-sized chunks; the baseline inflates the same bodies into a
// reused buffer. Both are timed over the same bytes; the ratio (inflate time ÷ receive time)
// is printed last. Aim: at least 0.3. A stream of mixed lines (three kinds, unsorted keys,
// nesting) is timed the same way first, for comparison.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <json/value.h>

#include "bench/BenchReport.h"
#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/BarragePacketReader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Packet {
    std::vector<uint8_t> wire;  // header and compressed body
    uint32_t textLength = 0;
};

Packet packetOf(const std::string& text) {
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

// Three kinds of line, keys in the server's own (unsorted) order and nesting, so that a line
// seldom has the shape of the one before it at its place: what a room's mixed traffic costs.
Packet mixedBatch(int seed, int lines) {
    std::string text = "[";
    for (int i = 0; i < lines; ++i) {
        int n = seed * lines + i;
        if (i) text += ",";
        switch ((seed + i) % 3) {
        case 0:
            text += R"({"cmdid":"chatmessage","uid":)" + std::to_string(100000 + n % 5000) +
                    R"(,"nickname":"观众)" + std::to_string(n % 977) + R"(","content":"主播好厉害 666 )" +
                    std::to_string(n) + R"(","level":)" + std::to_string(n % 40) + "}";
            break;
        case 1:
            text += R"({"cmdid":"Gift.Use","gift":{"id":)" + std::to_string(n % 30) +
                    R"(,"count":)" + std::to_string(1 + n % 99) + R"(,"name":"火箭"},"from":{"uid":)" +
                    std::to_string(200000 + n % 7000) + R"(,"nickname":"土豪)" + std::to_string(n % 311) +
                    R"("},"time":)" + std::to_string(1767000000 + n) + "}";
            break;
        default:
            text += R"({"cmdid":"sysmsg","type":2,"msg":"欢迎来到直播间 )" + std::to_string(n) +
                    R"(","time":)" + std::to_string(1767000000 + n) + R"(,"rate":0.)" + std::to_string(n % 100) + "}";
        }
    }
    return packetOf(text + "]");
}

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
    return packetOf(BarrageJson::prettyText(batch));
}

struct Timing {
    double receiveS = 0;
    double inflateS = 0;
    size_t objects = 0;
    size_t inflated = 0;
};

Timing timeBoth(const std::vector<Packet>& packets, int rounds) {
    std::vector<uint8_t> stream;
    for (const Packet& p : packets) stream.insert(stream.end(), p.wire.begin(), p.wire.end());
    constexpr size_t kChunk = 16 * 1024;
    Timing t;
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        BarragePacketReader reader;
        for (size_t pos = 0; pos < stream.size(); pos += kChunk)
            reader.receive(stream.data() + pos, std::min(kChunk, stream.size() - pos),
                           [&](const Json::Value&) { ++t.objects; });
    }
    t.receiveS = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<uint8_t> out(1 << 20);
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const Packet& p : packets) {
            uLongf produced = p.textLength;
            uncompress(out.data(), &produced, p.wire.data() + BarragePacketHeader::kSize,
                       uLong(p.wire.size() - BarragePacketHeader::kSize));
            t.inflated += produced;
        }
    }
    t.inflateS = std::chrono::duration<double>(Clock::now() - t0).count();
    return t;
}

}  // namespace

int main() {
    benchreport::load();
    std::vector<Packet> packets;
    std::vector<Packet> mixed;
    size_t streamBytes = 0;
    for (int i = 0; i < 4000; ++i) {
        packets.push_back(chatBatch(i, 1 + i % 8));
        mixed.push_back(mixedBatch(i, 1 + i % 8));
        streamBytes += packets.back().wire.size();
    }
    const int rounds = 5;

    Timing m = timeBoth(mixed, rounds);
    std::printf("mixed lines: chat receive / inflate %.3f (for comparison)\n", m.inflateS / m.receiveS);

    Timing t = timeBoth(packets, rounds);
    double mb = double(streamBytes) * rounds / 1e6;
    std::printf("packets %zu, stream %.1f MB x %d rounds, %zu objects, %.1f MB inflated\n", packets.size(),
                streamBytes / 1e6, rounds, t.objects, t.inflated / 1e6);
    std::printf("chat receive  %.1f MB/s (wire bytes)\n", mb / t.receiveS);
    std::printf("zlib inflate  %.1f MB/s (wire bytes)\n", mb / t.inflateS);
    std::printf("ratio receive/inflate %.3f (aim >= 0.3); %s\n", t.inflateS / t.receiveS,
                benchreport::load().text().c_str());
    return 0;
}
