// A BitTorrent HTTP tracker of the attacker's answers every announce of a downloading task with
// a list of 2 000 peers, each a listener of the attacker's on its own port: the engine connects
// at most the cap of one answer for each answer, and the task still finishes.
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>

#include "p2p/core/hostile/SharedFileWorld.h"
#include "p2p/core/peers/TrackHandle.h"

namespace {

using namespace hostile;

constexpr int kListed = 2000;
// The listeners' own loopback address: another process on this host that connects to a
// 127.0.0.1 port it once knew (a peer or server that has ended) cannot land on one of them.
const uint32_t kListenersIp = inet_addr("127.0.0.215");

// The listeners the list names; connects are counted from their accept queues.
class Listeners {
public:
    Listeners() {
        for (int i = 0; i < kListed; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = kListenersIp;
            socklen_t n = sizeof a;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
                if (fd >= 0) ::close(fd);
                continue;
            }
            fds_.push_back(fd);
            ports_.push_back(a.sin_port);
        }
    }
    ~Listeners() {
        for (int fd : fds_) ::close(fd);
        for (int fd : accepted_) ::close(fd);
    }
    size_t size() const { return fds_.size(); }
    // The compact list: 4 address bytes and 2 port bytes, network order.
    std::string compact() const {
        std::string list;
        for (uint16_t port : ports_) {
            list.append(reinterpret_cast<const char*>(&kListenersIp), 4);
            list.append(reinterpret_cast<const char*>(&port), 2);
        }
        return list;
    }
    // Connections made to the listeners so far.
    int connects() {
        for (int fd : fds_)
            for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) accepted_.push_back(c);
        return int(accepted_.size());
    }

private:
    std::vector<int> fds_, accepted_;
    std::vector<uint16_t> ports_;
};

// An HTTP tracker that gives every announce the same compact list.
class ListingTracker {
public:
    explicit ListingTracker(const std::string& list) {
        body_ = "d8:intervali1800e5:peers" + std::to_string(list.size()) + ":" + list + "e";
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~ListingTracker() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }
    int announces() const { return announces_.load(); }
    int64_t bytesOut() const { return bytesOut_.load(); }

private:
    void run() {
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            timeval tv{2, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR) continue;  // an engine process ended: the read has a time-out
                if (n <= 0) break;
                request.append(chunk, size_t(n));
            }
            if (request.rfind("GET /announce", 0) == 0) {
                ++announces_;
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                          "\r\n\r\n" + body_;
                if (sendAll(c, reply)) bytesOut_ += int64_t(reply.size());
            }
            ::close(c);
        }
    }

    std::string body_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<int> announces_{0};
    std::atomic<int64_t> bytesOut_{0};
    std::thread thread_;
};

TEST(BtTrackerList, AListOfTwoThousandPeersConnectsNoMoreThanTheCapOfEachAnswer) {
    SharedFile world;
    ASSERT_TRUE(world.ok());
    Listeners listeners;
    ASSERT_EQ(size_t(kListed), listeners.size());
    ListingTracker tracker(listeners.compact());
    ASSERT_GT(tracker.port(), 0);
    std::vector<std::string> args = world.args();
    args.insert(args.end(), {"--bt-http-port", std::to_string(tracker.port())});
    // A task asks its trackers only while it downloads at a middling pace, and a finished one
    // drops them: the CDN is slow until the tracker has answered.
    world.files->setReplyDelayMs(400);
    testsupport::JsonLineProcess victim;
    ASSERT_TRUE(victim.start("korvel-engine", args, "KORVEL_ENGINE_LOG"));
    // The task asks its tracker once it turns to asking for peers, a second or two in.
    ASSERT_TRUE(waitUntil([&] { return tracker.announces() > 0; }, 30000 * kTimeScale))
        << "the task never asked its BitTorrent tracker";
    const int64_t answered = steadyMs();
    const Cost before = costOf(victim.pid());
    auto finished = [&] {
        std::vector<Json::Value> lines = victim.lines();
        return !lines.empty() && lines.back()["finished"].asBool();
    };
    // The connects the list causes go out over the next seconds; the download goes on beside them.
    waitUntil([&] { return steadyMs() - answered >= 8000; }, 9000);
    const int connects = listeners.connects();
    const int announces = tracker.announces();
    const Cost after = costOf(victim.pid());
    world.files->setReplyDelayMs(0);
    const bool done = waitUntil(finished, 120000);
    std::printf("%d announces answered with %d peers each (%lld B): %d connects; victim %s -> %s; task %s\n",
                announces, kListed, (long long)tracker.bytesOut(), connects, describe(before).c_str(),
                describe(after).c_str(), done ? "finished" : "not finished");
    victim.stop();
    EXPECT_GT(connects, 0) << "the list was not taken at all";
    EXPECT_LE(connects, CTrackHandle::kBtConnectsPerReply * announces);
    EXPECT_TRUE(memoryGrowthWithinBound(before, after));
    EXPECT_TRUE(done) << "the task did not finish";
}

}  // namespace
