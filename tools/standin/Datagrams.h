// The stand-in's UDP listeners read alike: every datagram waiting on the socket, each with the
// address it came from, answered (or not) to that address.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace standin {

// Calls `onDatagram(bytes, from)` for every datagram waiting on the non-blocking `fd`.
template <typename OnDatagram>
void readDatagrams(int fd, OnDatagram&& onDatagram) {
    for (;;) {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        onDatagram(std::string(buf, size_t(n)), from);
    }
}

// Sends `bytes` (when there are any) from `fd` to `to`.
inline void sendDatagram(int fd, const std::string& bytes, const sockaddr_in& to) {
    if (!bytes.empty())
        sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace standin
