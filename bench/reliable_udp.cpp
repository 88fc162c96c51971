// bench-deps: p2p_core
// Goodput of one reliable-UDP connection between two engines (this process and a forked one) over
// loopback,
// against a plain TCP connection carrying the same 256 MiB in the same run; then the same
// reliable-UDP transfer with 1 % and 5 % of the datagrams lost (each datagram leaving either end,
// data and acknowledgements alike, is dropped with that chance before it is sent). Goodput is
// counted from the first send to the last byte taken out of the receiving queue. The TCP reader
// reads into one buffer of the whole size (made before the clock starts) and checks the bytes
// after the clock stops; the reliable-UDP reader takes the queue's blocks as they are
// (TakeFragment), checks each one at once and frees it, as a consumer that reads them once would
// (its check is counted, the TCP reader's is not). Beside each goodput: the CPU each side spent per megabyte over the transfer (the
// sending and the receiving process's whole run time, all threads, user and system; for TCP
// the writer's and the reader's thread), and the share of a core that was. The ratios are
// printed last, with the load average.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/net/ConnectMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/net/UdpBatch.h"
#include "bench/BenchReport.h"

namespace {

using Clock = std::chrono::steady_clock;
// 256 MiB; RUDP_BENCH_MIB sets another size for a quick look.
const size_t kTotal = size_t(getenv("RUDP_BENCH_MIB") ? atoi(getenv("RUDP_BENCH_MIB")) : 256) << 20;
constexpr size_t kChunk = 64 * 1024;
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::vector<uint8_t> Payload() {
    std::vector<uint8_t> v(kTotal);
    std::mt19937 r(42);
    for (size_t i = 0; i < v.size(); i += 4) {
        uint32_t x = r();
        std::memcpy(&v[i], &x, 4);
    }
    return v;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Run time (user + system) in seconds of the process or of the calling thread.
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double mbps = 0;
    double sendCpu = 0;  // seconds
    double recvCpu = 0;
    double seconds = 0;
};

void PrintCpu(const Result& r) {
    const double mb = double(kTotal) / 1e6;
    std::printf("    cpu per MB: sender %.2f ms (%.0f %% of a core), receiver %.2f ms (%.0f %% of a core)\n",
                r.sendCpu * 1e3 / mb, r.seconds > 0 ? 100 * r.sendCpu / r.seconds : 0.0, r.recvCpu * 1e3 / mb,
                r.seconds > 0 ? 100 * r.recvCpu / r.seconds : 0.0);
}

// Plain kernel TCP over loopback: one writer, one reader.
Result TcpGoodput(const std::vector<uint8_t>& data) {
    Result result;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(listener, 1);
    int out = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return result;
    int in = ::accept(listener, nullptr, nullptr);
    std::vector<uint8_t> got(kTotal);
    const auto start = Clock::now();
    const double readerStart = CpuSeconds(RUSAGE_THREAD);
    double writerCpu = 0;
    std::thread writer([&] {
        const double begin = CpuSeconds(RUSAGE_THREAD);
        for (size_t at = 0; at < data.size();) {
            ssize_t n = ::send(out, data.data() + at, std::min(kChunk, data.size() - at), MSG_NOSIGNAL);
            if (n <= 0) break;
            at += size_t(n);
        }
        writerCpu = CpuSeconds(RUSAGE_THREAD) - begin;
    });
    size_t have = 0;
    while (have < kTotal) {
        ssize_t n = ::recv(in, got.data() + have, std::min(kChunk, kTotal - have), 0);
        if (n <= 0) break;
        have += size_t(n);
    }
    const auto end = Clock::now();
    const double readerCpu = CpuSeconds(RUSAGE_THREAD) - readerStart;
    writer.join();
    ::close(out);
    ::close(in);
    ::close(listener);
    if (have != kTotal || got != data) {
        std::printf("tcp: transfer incomplete or corrupt\n");
        return result;
    }
    result.seconds = Seconds(start, end);
    result.mbps = double(kTotal) / result.seconds / 1e6;
    result.sendCpu = writerCpu;
    result.recvCpu = readerCpu;
    return result;
}

struct UdpResult : Result {
    TudpWindowStats stats;
};

// Every datagram leaving this process's engine is lost with the given chance.
void LoseDatagrams(CConnectMgr* mgr, double loss, uint32_t seed) {
    if (loss <= 0) return;
    auto random = std::make_shared<std::mt19937>(seed);
    mgr->SetSendFilter([random, loss](int, uint32_t, uint16_t, const uint8_t*, int) {
        return std::uniform_real_distribution<double>(0, 1)(*random) >= loss;
    });
}

// The receiving engine, in a process of its own as a peer would be: it tells its port on `out`,
// takes every block of the connection out of the queue, checks and frees it, and once all
// arrived writes its CPU time on `out`, then the verdict.
[[noreturn]] void Receiver(int out, const std::vector<uint8_t>& data, double loss) {
    CNetworkInterface::Instance();
    CNetworkInterface::Start();
    auto* mgr = static_cast<CConnectMgr*>(CTudpInterface::Instance());
    LoseDatagrams(mgr, loss, 11);
    int fd = CNetworkInterface::CreateUdpListenSock(0, true);
    CNetworkInterface::AddListenSock(fd);
    uint16_t port = CThreadMgr::Instance()->GetListenPort(fd);
    (void)!::write(out, &port, sizeof port);
    size_t have = 0;
    bool intact = true;
    double cpuStart = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(600);
    while (have < kTotal && Clock::now() < deadline) {
        Fragment f;
        if (!mgr->TakeFragment(f)) {
            CFragmentPool::TudpInstance()->Wait(5);
            continue;
        }
        if (f.kind == FRAGMENT_ACCEPTED) cpuStart = CpuSeconds(RUSAGE_SELF);
        if (f.kind != FRAGMENT_DATA) continue;
        const std::unique_ptr<uint8_t[]> block(f.data);
        if (f.length > kTotal - have || std::memcmp(block.get(), data.data() + have, f.length) != 0) {
            intact = false;  // more bytes than were sent, or other ones
            break;
        }
        have += f.length;
    }
    const double cpu = CpuSeconds(RUSAGE_SELF) - (cpuStart < 0 ? 0 : cpuStart);
    (void)!::write(out, &cpu, sizeof cpu);
    const uint8_t verdict = (have == kTotal && intact) ? 1 : 0;
    (void)!::write(out, &verdict, 1);
    // Stay until the sender has heard everything it needs (its last ACKs), then leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    _exit(0);
}

UdpResult UdpGoodput(const std::vector<uint8_t>& data, double loss) {
    UdpResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Receiver(pipeFds[1], data, loss);
    }
    ::close(pipeFds[1]);
    uint16_t port = 0;
    if (::read(pipeFds[0], &port, sizeof port) != sizeof port) return result;

    CNetworkInterface::Instance();
    CNetworkInterface::Start();
    auto* mgr = static_cast<CConnectMgr*>(CTudpInterface::Instance());
    LoseDatagrams(mgr, loss, 7);
    int fd = CNetworkInterface::CreateUdpListenSock(0, true);
    CNetworkInterface::AddListenSock(fd);
    const KEY peer(kLoopback, htons(port), fd);
    mgr->Connect(peer);
    std::vector<uint8_t> buffer(1 << 16);
    for (bool opened = false; !opened;) {
        Fragment f;
        f.data = buffer.data();
        uint32_t capacity = uint32_t(buffer.size());
        if (mgr->GetFragment(f, capacity)) opened = f.kind == FRAGMENT_CONNECTED;
        else CFragmentPool::TudpInstance()->Wait(5);
    }
    const auto start = Clock::now();
    const double sendStart = CpuSeconds(RUSAGE_SELF);
    for (size_t at = 0; at < data.size();) {
        if (mgr->GetPendingPackets(peer) > 4096) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        const int n = int(std::min(kChunk, data.size() - at));
        if (mgr->Send(peer, data.data() + at, n) != n) break;
        at += size_t(n);
    }
    const bool arrived = ::read(pipeFds[0], &result.recvCpu, sizeof result.recvCpu) == ssize_t(sizeof result.recvCpu);
    const auto end = Clock::now();
    result.sendCpu = CpuSeconds(RUSAGE_SELF) - sendStart;
    uint8_t verdict = 0;
    const bool answered = arrived && ::read(pipeFds[0], &verdict, 1) == 1;
    AutoPtr<CConnection> sender;
    if (mgr->FindConnection(peer, sender)) result.stats = sender->GetWindow()->GetStats();
    sender = nullptr;
    mgr->SetSendFilter(nullptr);
    CNetworkInterface::Stop();
    CNetworkInterface::FreeInstance();
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (!answered || verdict != 1) {
        std::printf("reliable udp (loss %.0f %%): transfer incomplete or corrupt\n", loss * 100);
        return result;
    }
    result.seconds = Seconds(start, end);
    result.mbps = double(kTotal) / result.seconds / 1e6;
    return result;
}

}  // namespace

int main() {
    benchreport::load();
    const std::vector<uint8_t> data = Payload();
    const UdpOffload offload = GetUdpOffload();
    std::printf("reliable udp vs tcp over loopback, %zu MiB per transfer, %d hardware threads, gso %s, gro %s\n",
                kTotal >> 20, int(std::thread::hardware_concurrency()), offload.gso ? "on" : "off",
                offload.gro ? "on" : "off");
    const Result tcpResult = TcpGoodput(data);
    const double tcp = tcpResult.mbps;
    std::printf("tcp                    %8.1f MB/s\n", tcp);
    PrintCpu(tcpResult);
    const double losses[] = {0, 0.01, 0.05};
    double udp[3] = {};
    // RUDP_BENCH_LOSS=<percent> runs that reliable-UDP transfer alone (for a profiler).
    const char* only = getenv("RUDP_BENCH_LOSS");
    for (int i = 0; i < 3; ++i) {
        if (only && std::abs(atof(only) / 100 - losses[i]) > 1e-9) continue;
        UdpResult r = UdpGoodput(data, losses[i]);
        udp[i] = r.mbps;
        std::printf("reliable udp, %2.0f %% loss %8.1f MB/s  (packets %llu, repaired %llu, of them on the timer %llu, "
                    "timed out %llu)\n",
                    losses[i] * 100, r.mbps, (unsigned long long)r.stats.sent, (unsigned long long)r.stats.repairs,
                    (unsigned long long)r.stats.lateRepairs, (unsigned long long)r.stats.timeouts);
        PrintCpu(r);
    }
    std::printf("ratio reliable udp / tcp, no loss: %.3f\n", tcp > 0 ? udp[0] / tcp : 0.0);
    std::printf("ratio 1 %% loss / no loss: %.3f\n", udp[0] > 0 ? udp[1] / udp[0] : 0.0);
    std::printf("ratio 5 %% loss / no loss: %.3f  %s\n", udp[0] > 0 ? udp[2] / udp[0] : 0.0,
                benchreport::load().text().c_str());
    return 0;
}
