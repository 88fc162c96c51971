// bench-deps: p2p_core
// Bytes per second the engine's loopback server gives 1 and 8 live readers, beside a minimal
// writer on the same machine: one thread per reader sending one pre-filled 1 MiB buffer in large
// send calls. The server reads a channel that always has the next piece (the channel's copy is
// part of the cost), so the figure is the server's own. Printed last: server ÷ writer, 1 reader.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/httpserver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 2.0;
constexpr int32_t kPiece = 8084;

// Channels that always hold the next piece for their reader.
class EndlessChannels : public CChannelMgr {
public:
    EndlessChannels() : piece_(kPiece, 0x5A) {}
    bool IsChannelExist(const HASH&) override { return true; }
    int32_t ReadMetaData(const HASH&, uint8_t* buffer, int32_t* length) override {
        // The literal holds zero bytes, so its length comes from sizeof: 10 with the terminator, 9
        // sent. strlen would stop at the first zero and give 5.
        static const char meta[] = "FLV\x01\x05\0\0\0\x09";
        std::memcpy(buffer, meta, sizeof meta - 1);
        *length = int32_t(sizeof meta - 1);
        return *length;
    }
    // A buffer shorter than one piece gets the needed size in *length and -2; nothing is copied
    // and the reader's index stays put, so a retry with a larger buffer gets the same piece.
    // Otherwise the indices run 0, 1, 2 and so on for each first byte of the HASH.
    int32_t ReadData(const HASH& hash, uint8_t* buffer, int32_t* length, int32_t* outIndex) override {
        if (*length < kPiece) {
            *length = kPiece;
            return -2;
        }
        std::memcpy(buffer, piece_.data(), kPiece);
        *length = kPiece;
        *outIndex = next_[hash.data[0]]++;
        return kPiece;
    }
    void ClearKeyFrameFlag(const HASH&) override {}

private:
    std::vector<uint8_t> piece_;
    int32_t next_[256] = {};  // each reader has its own first byte of the HASH and one thread
};

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectTo(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Every reader reads as fast as it can for kSeconds (after a short warm-up); total bytes/s.
double readAll(const std::vector<int>& fds) {
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> readers;
    // All readers share one window that opens 200 ms from now. Bytes that arrive earlier are
    // drained but not counted, which keeps connection start-up out of the rate.
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSeconds));
    for (int fd : fds)
        readers.emplace_back([fd, &total, start, end] {
            std::vector<char> buffer(1 << 20);
            uint64_t counted = 0;
            for (;;) {
                ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                auto now = Clock::now();
                // The clock is looked at only after recv returns, so the sending side has to keep
                // data coming or close for a reader to finish.
                if (now >= end) break;
                if (now >= start) counted += uint64_t(n);
            }
            // Each thread adds its sum once, at its end, so the readers don't contend for the
            // atomic while they are being measured.
            total += counted;
        });
    for (auto& t : readers) t.join();
    return double(total.load()) / kSeconds;
}

double serverRate(int readers) {
    // Declared before the server, which is given its address, so that it is destroyed after it.
    EndlessChannels channels;
    CHttpServerMgr server(&channels);
    server.SetPort(0);
    if (server.Init() != 0) return 0;
    std::vector<int> fds;
    for (int i = 0; i < readers; ++i) {
        HASH hash;
        // Distinct first bytes, 1 to 8 for eight readers, give each connection its own counter in
        // next_.
        hash.data[0] = uint8_t(i + 1);
        int fd = connectTo(server.GetPort());
        std::string request = "GET /nxlive/" + HashToHex(hash) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    double rate = readAll(fds);
    for (int fd : fds) close(fd);
    server.stop();
    return rate;
}

double writerRate(int readers) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 64);
    // The bind asked for port 0, so the system picked one; getsockname writes it into addr for the
    // connects below.
    socklen_t length = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    const std::vector<char> filled(1 << 20, 0x5A);
    std::vector<int> fds;
    std::vector<std::thread> writers;
    for (int i = 0; i < readers; ++i) {
        // One thread can connect and then accept, because the kernel completes the connection in
        // the listen backlog.
        fds.push_back(connectTo(ntohs(addr.sin_port)));
        int peer = accept(listener, nullptr, nullptr);
        writers.emplace_back([peer, &filled] {
            // MSG_NOSIGNAL turns a broken connection into a failed send, which ends the loop,
            // where SIGPIPE would end the process.
            while (send(peer, filled.data(), filled.size(), MSG_NOSIGNAL) > 0) {
            }
            close(peer);
        });
    }
    double rate = readAll(fds);
    // The readers have stopped, so a writer may be blocked in send on a full socket. Ending the
    // connections makes that send fail; without this the joins below would not return.
    for (int fd : fds) shutdown(fd, SHUT_RDWR), close(fd);
    for (auto& t : writers) t.join();
    close(listener);
    return rate;
}

std::map<std::string, double> g_rates;

void run(benchmark::State& state, bool server) {
    const int readers = int(state.range(0));
    double rate = 0;
    for (auto _ : state) rate = server ? serverRate(readers) : writerRate(readers);
    state.counters["MB_per_s"] = rate / 1e6;
    // Keys are the side and the reader count, such as "server1" or "writer8"; main builds the same
    // strings to look the rates up.
    g_rates[(server ? "server" : "writer") + std::to_string(readers)] = rate;
}

void BM_LoopbackServer(benchmark::State& state) { run(state, true); }
void BM_MinimalWriter(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_LoopbackServer)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalWriter)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto ratio = [](int n) {
        double w = g_rates["writer" + std::to_string(n)];
        // A benchmark left out by a filter flag has no entry, and operator[] then yields 0, so the
        // ratio prints as 0.0 with no division by zero. With 1.2e9 for the server and 4e9 for the
        // writer it is 0.3.
        return w > 0 ? g_rates["server" + std::to_string(n)] / w : 0.0;
    };
    std::printf("loopback server / minimal writer, 8 readers: %.3f\n", ratio(8));
    std::printf("loopback server / minimal writer, 1 reader: %.3f (aim >= 0.3); %s\n", ratio(1),
                benchreport::load().text().c_str());
    return 0;
}
