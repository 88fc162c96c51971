#include "tools/standin/FrontRelay.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace standin {
namespace {

constexpr uint16_t kKeepAlive = 0xFF02;
constexpr uint16_t kIntroduction = 0xFF04;
constexpr int64_t kBindingMs = 60000;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t keyOf(uint32_t addressNbo, uint16_t portNbo) { return uint64_t(addressNbo) << 16 | portNbo; }

}  // namespace

FrontRelay::FrontRelay(Service&) {}

void FrontRelay::onReadable(int fd) {
    for (;;) {
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        if (silent_.load() || n != 20) continue;
        uint16_t type = uint16_t(buf[0] | (buf[1] << 8));
        int64_t now = steadyMs();
        if (type == kKeepAlive) {
            ++keepAlives_;
            std::lock_guard<std::mutex> g(lock_);
            bindings_[keyOf(from.sin_addr.s_addr, from.sin_port)] = now;
            continue;
        }
        if (type != kIntroduction) continue;
        uint32_t requester, target;
        std::memcpy(&requester, buf + 4, 4);
        std::memcpy(&target, buf + 8, 4);
        uint16_t requesterPort = htons(uint16_t(buf[14] | (buf[15] << 8)));
        uint16_t targetPort = htons(uint16_t(buf[18] | (buf[19] << 8)));
        bool targetBound;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = bindings_.find(keyOf(target, targetPort));
            targetBound = it != bindings_.end() && now - it->second <= kBindingMs;
        }
        if (requester != from.sin_addr.s_addr || requesterPort != from.sin_port || !targetBound) {
            ++refused_;
            continue;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = target;
        to.sin_port = targetPort;
        sendto(fd, buf, 20, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++forwarded_;
    }
}

void FrontRelay::install(Service& service) {
    auto relay = std::make_shared<FrontRelay>(service);
    FrontRelay* raw = relay.get();
    relay->port_ = service.addUdpSocket("frontrelay", [raw](int fd) { raw->onReadable(fd); });
    service.setFeatureState("frontrelay", relay);
}

STANDIN_FEATURE(frontrelay, FrontRelay::install)

}  // namespace standin
