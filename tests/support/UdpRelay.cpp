/*
 * Relays UDP datagrams between a client and a target on loopback, with random loss, duplication
 * and reordering. The client talks to the front socket; the target sees the back socket as its
 * peer, and its replies return the same way. One thread runs run(), which passes each datagram to
 * forward() with the held slot of its direction. m_countMutex guards the counts against counts()
 * calls from other threads.
 */
#include "tests/support/UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {

namespace {
int BindLoopback(uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    // Binding to port 0 let the kernel choose; this reads the choice back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}
}  // namespace

UdpRelay::UdpRelay(uint16_t targetPort, Faults faults)
    : m_targetPort(targetPort), m_faults(faults), m_random(faults.seed) {}

UdpRelay::~UdpRelay() { stop(); }

bool UdpRelay::start() {
    m_front = BindLoopback(&m_frontPort);
    m_back = BindLoopback(&m_backPort);
    if (m_front < 0 || m_back < 0) return false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void UdpRelay::stop() {
    m_running = false;
    // The thread must be gone before the sockets close, since it polls and reads them. It sees the
    // flag within about 5 ms when idle.
    if (m_thread.joinable()) m_thread.join();
    if (m_front >= 0) ::close(m_front);
    if (m_back >= 0) ::close(m_back);
    m_front = m_back = -1;
}

UdpRelay::Counts UdpRelay::counts() {
    std::lock_guard<std::mutex> guard(m_countMutex);
    return m_counts;
}

// ip and port are in network byte order, as recvfrom() delivers them.
void UdpRelay::sendOut(int toSocket, uint32_t ip, uint16_t port, const uint8_t* data, int length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = port;
    ::sendto(toSocket, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Each datagram counts once as dropped, reordered or forwarded; an extra copy adds to duplicated.
// At most one is held per direction: if A is held and B comes next and is not dropped, B goes out
// first, then A.
void UdpRelay::forward(int toSocket, uint32_t ip, uint16_t port, const uint8_t* data, int length, Held& held) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::lock_guard<std::mutex> guard(m_countMutex);
    if (chance(m_random) < m_faults.drop) {
        ++m_counts.dropped;
        return;
    }
    const bool twice = chance(m_random) < m_faults.duplicate;
    if (!held.full && chance(m_random) < m_faults.reorder) {
        std::memcpy(held.data, data, size_t(length));
        held.length = length;
        held.full = true;
        ++m_counts.reordered;
        if (twice) {
            // The copy leaves now while the original waits, so the two arrive apart.
            sendOut(toSocket, ip, port, data, length);
            ++m_counts.duplicated;
        }
        return;
    }
    sendOut(toSocket, ip, port, data, length);
    ++m_counts.forwarded;
    if (twice) {
        sendOut(toSocket, ip, port, data, length);
        ++m_counts.duplicated;
    }
    if (held.full) {
        sendOut(toSocket, ip, port, held.data, held.length);
        held.full = false;
    }
}

void UdpRelay::run() {
    std::vector<uint8_t> buffer(65536);
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    while (m_running.load()) {
        pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
        int n = ::poll(fds, 2, 5);
        // Both directions were quiet for 5 ms. Without this, the last datagram of an exchange
        // could stay held forever.
        if (n == 0) {
            // Nothing came behind a held datagram: let it go now.
            std::lock_guard<std::mutex> guard(m_countMutex);
            if (m_heldForward.full) {
                sendOut(m_back, loopback, htons(m_targetPort), m_heldForward.data, m_heldForward.length);
                m_heldForward.full = false;
            }
            if (m_heldBack.full && m_clientPort) {
                sendOut(m_front, m_clientIp, m_clientPort, m_heldBack.data, m_heldBack.length);
                m_heldBack.full = false;
            }
            continue;
        }
        if (n < 0) continue;
        for (int side = 0; side < 2; ++side) {
            if (!(fds[side].revents & POLLIN)) continue;
            // The limit of 64 keeps a busy direction from starving the other or delaying stop().
            for (int burst = 0; burst < 64; ++burst) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                ssize_t got = ::recvfrom(fds[side].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
                // Zero is a valid empty datagram and is relayed; a negative result means the queue
                // is drained or the read failed.
                if (got < 0) break;
                if (side == 0) {
                    // Replies go to whoever sent last to the front socket; until someone has,
                    // datagrams from the target are discarded.
                    m_clientIp = from.sin_addr.s_addr;
                    m_clientPort = from.sin_port;
                    forward(m_back, loopback, htons(m_targetPort), buffer.data(), int(got), m_heldForward);
                } else if (m_clientPort) {
                    forward(m_front, m_clientIp, m_clientPort, buffer.data(), int(got), m_heldBack);
                }
            }
        }
    }
}

}  // namespace testsupport
