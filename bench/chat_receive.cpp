// bench-deps: barrage test_support
// The chat client's receive speed against zlib's inflate of the same packets. First the packet
// reader alone: a stream of compressed chat packets (batches of chat lines, as the chat server
// sends them) goes through BarragePacketReader in socket-sized chunks; a stream of mixed lines
// (three kinds, unsorted keys, nesting) is timed the same way, for comparison. Then the whole
// receive path: a BarrageTool on the main run loop connects over loopback to a writer thread,
// which sends a stream of the server's commands (chat lines, system lines and gifts, in
// compressed batches) as fast as the socket takes it; timed from the accept to the delegate's
// call for the stream's last line, so the socket reads, the framing, the parse and each
// command's handling up to the delegate (or the chat line pool) are all in it. The baseline
// inflates the same bodies into a reused buffer. Printed last: inflate time ÷ whole-path time
// (aim >= 0.3), with the load average.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "bench/BenchReport.h"
#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/BarragePacketReader.h"
#include "Network/Barrage/BarrageTool.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/RunLoop.h"
#include "support/TempDir.h"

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


// A batch of the server's commands as the client acts on them: chat lines (to the line pool),
// system lines and gifts of this room (to the delegate at once).
Packet commandBatch(int seed, int lines) {
    Json::Value batch(Json::arrayValue);
    for (int i = 0; i < lines; ++i) {
        const int n = seed * lines + i;
        Json::Value m;
        switch ((seed + i) % 4) {
        case 0:
        case 1:
            m["cmdid"] = "chatmessage";
            m["fromuid"] = 100000 + n % 5000;
            m["nickname"] = "观众" + std::to_string(n % 977);
            m["content"] = "主播好厉害 666 " + std::to_string(n);
            m["level"] = n % 40;
            m["time"] = Json::Int64(1767000000000LL + n);
            break;
        case 2:
            m["cmdid"] = "sysmsg";
            m["type"] = 2;
            m["content"] = "欢迎来到直播间 " + std::to_string(n);
            break;
        default: {
            m["cmdid"] = "Gift.Use";
            Json::Value d;
            d["type"] = 1;
            d["id"] = 7 + n % 20;
            d["uid"] = 200000 + n % 7000;
            d["nickname"] = "土豪" + std::to_string(n % 311);
            d["name"] = "火箭";
            d["count"] = 1 + n % 99;
            d["roomid"] = 100;
            m["data"] = d;
        }
        }
        batch.append(m);
    }
    return packetOf(BarrageJson::prettyText(batch));
}

Packet endMark() {
    Json::Value m;
    m["cmdid"] = "sysmsg";
    m["content"] = "end of stream";
    return packetOf(BarrageJson::prettyText(m));
}

class CountingDelegate : public KXBarrageDelegate {
public:
    void didRecivedGift(const Json::Value&, const std::string&) override { ++calls; }
    void didRecivedBarrageMessage(const Json::Value&, const std::string& text) override {
        ++calls;
        if (text == "end of stream") {
            end = Clock::now();
            ended = true;
        }
    }
    int calls = 0;
    bool ended = false;
    Clock::time_point end;
};

double g_wholeCpuS = 0;  // the client thread's CPU over the whole-path rounds

double threadCpuS() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One connection: the writer thread accepts the client and sends the whole stream; seconds from
// the accept to the delegate's call for the end mark, -1 when it did not come.
double wholePath(const std::vector<uint8_t>& stream, int& delegateCalls) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 1);
    std::atomic<bool> done{false};
    std::atomic<int64_t> acceptedAt{0};
    std::thread writer([&] {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        acceptedAt = Clock::now().time_since_epoch().count();
        size_t sent = 0;
        while (sent < stream.size()) {
            ssize_t n = send(c, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(c);
    });

    auto delegate = std::make_shared<CountingDelegate>();
    auto tool = std::make_shared<BarrageTool>();
    tool->setBarrageDelegate(delegate);
    tool->userUid = "42";
    tool->userGid = 9001;
    tool->userSid = "s-1";
    tool->userTimeStamp = 1700000000;
    Json::Value server;
    server["ip"] = "127.0.0.1";
    server["port"] = int(ntohs(a.sin_port));
    server["chatroom_id"] = 7;
    Json::Value servers(Json::arrayValue);
    servers.append(server);
    tool->loadBarrageServerInfo("5", "主播", "100", servers);
    tool->connectIMServer();
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const bool ok = base::RunLoop::main().runUntil([&] { return delegate->ended; }, 120000);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    g_wholeCpuS += double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9;
    done = true;
    tool->closeSocket();
    tool->stopTimer();
    base::RunLoop::main().runUntilIdle();
    writer.join();
    close(listener);
    delegateCalls = delegate->calls;
    if (!ok) return -1;
    const Clock::time_point start{Clock::duration(acceptedAt.load())};
    return std::chrono::duration<double>(delegate->end - start).count();
}

struct WholeTiming {
    double wholeS = 0, inflateS = 0, inflateCpuS = 0, mb = 0;
    std::vector<double> roundRatios;  // inflate ÷ whole path, each connection with its own inflate
    int calls = 0;
    size_t objects = 0;
};

WholeTiming timeWholePath(int rounds) {
    std::vector<Packet> packets;
    WholeTiming t;
    for (int i = 0; i < 4000; ++i) {
        const int lines = 1 + i % 8;
        packets.push_back(commandBatch(i, lines));
        t.objects += size_t(lines);
    }
    packets.push_back(endMark());
    std::vector<uint8_t> stream;
    for (const Packet& p : packets) stream.insert(stream.end(), p.wire.begin(), p.wire.end());
    t.mb = double(stream.size()) * rounds / 1e6;
    // The baseline inflates with one stream reset for each body, as the client does: a
    // stream set up per body (uncompress) times the allocator as much as inflate, and that
    // swung the baseline by a factor of 1.7 between runs.
    std::vector<uint8_t> out(1 << 20);
    z_stream z{};
    inflateInit(&z);
    for (int r = 0; r < rounds; ++r) {
        int calls = 0;
        const double s = wholePath(stream, calls);
        if (s < 0) {
            inflateEnd(&z);
            return WholeTiming{};
        }
        t.wholeS += s;
        t.calls = calls;
        // Right after each connection, so both sides of the ratio see the same load.
        const auto t0 = Clock::now();
        const double c0 = threadCpuS();
        for (const Packet& p : packets) {
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(p.wire.data() + BarragePacketHeader::kSize);
            z.avail_in = uInt(p.wire.size() - BarragePacketHeader::kSize);
            z.next_out = out.data();
            z.avail_out = p.textLength;
            inflate(&z, Z_FINISH);
        }
        const double inflateS = std::chrono::duration<double>(Clock::now() - t0).count();
        t.inflateCpuS += threadCpuS() - c0;
        t.inflateS += inflateS;
        t.roundRatios.push_back(inflateS / s);
    }
    inflateEnd(&z);
    return t;
}

}  // namespace

int main() {
    benchreport::load();
    const int rounds = 5;
    // KORVEL_CHAT_WHOLE_ONLY=1: the whole path alone (for a profiler).
    const bool wholeOnly = std::getenv("KORVEL_CHAT_WHOLE_ONLY") != nullptr;

    if (!wholeOnly) {
    std::vector<Packet> packets;
    std::vector<Packet> mixed;
    size_t streamBytes = 0;
    for (int i = 0; i < 4000; ++i) {
        packets.push_back(chatBatch(i, 1 + i % 8));
        mixed.push_back(mixedBatch(i, 1 + i % 8));
        streamBytes += packets.back().wire.size();
    }
    Timing m = timeBoth(mixed, rounds);
    std::printf("mixed lines: chat receive / inflate %.3f (for comparison)\n", m.inflateS / m.receiveS);

    Timing t = timeBoth(packets, rounds);
    double mb = double(streamBytes) * rounds / 1e6;
    std::printf("packets %zu, stream %.1f MB x %d rounds, %zu objects, %.1f MB inflated\n", packets.size(),
                streamBytes / 1e6, rounds, t.objects, t.inflated / 1e6);
    std::printf("chat receive  %.1f MB/s (wire bytes)\n", mb / t.receiveS);
    std::printf("zlib inflate  %.1f MB/s (wire bytes)\n", mb / t.inflateS);
    std::printf("packet reader / inflate %.3f\n", t.inflateS / t.receiveS);
    }

    testsupport::TempDir home;
    KXAppConfig::reload();
    WholeTiming w = timeWholePath(rounds);
    if (w.wholeS <= 0) {
        std::printf("whole path: the stream's end never reached the delegate\n");
        return 1;
    }
    std::printf("whole path: %zu lines a round, %d delegate calls, %.1f MB/s (wire bytes), %.0f lines/s\n",
                w.objects, w.calls, w.mb / w.wholeS, double(w.objects) * rounds / w.wholeS);
    std::printf("client thread CPU %.0f %% of the whole path's time\n", 100 * g_wholeCpuS / w.wholeS);
    std::printf("zlib inflate  %.1f MB/s (wire bytes)\n", w.mb / w.inflateS);
    std::vector<double> ratios = w.roundRatios;
    std::sort(ratios.begin(), ratios.end());
    std::printf("each connection's ratio:");
    for (double r : w.roundRatios) std::printf(" %.3f", r);
    std::printf(" (median %.3f)\n", ratios[ratios.size() / 2]);
    // The same ratio in this thread's CPU time on both sides: what a loaded machine's waits
    // for a core leave out (the client thread is busy all through the whole path).
    std::printf("by thread CPU time: inflate %.1f ms, whole path %.1f ms, ratio %.3f\n", 1e3 * w.inflateCpuS,
                1e3 * g_wholeCpuS, w.inflateCpuS / g_wholeCpuS);
    std::printf("ratio whole receive path / inflate %.3f (aim >= 0.3); %s\n", w.inflateS / w.wholeS,
                benchreport::load().text().c_str());
    return 0;
}
