#include "p2p/core/net/UdpDatagram.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Sock.h"
#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/UdpBatch.h"

namespace {
// Each poll thread reads reliable-UDP sockets into buffers of its own, made at its first read.
CUdpRecvBatch& ThreadBatch(bool coalesced) {
    thread_local std::unique_ptr<CUdpRecvBatch> plain, merged;
    std::unique_ptr<CUdpRecvBatch>& batch = coalesced ? merged : plain;
    if (!batch) batch.reset(new CUdpRecvBatch(coalesced));
    return *batch;
}

// Reliable-UDP datagrams in batches, each handed in as a datagram of one burst.
int ReceiveReliable(CSock& sock, bool fromPeerOnly, bool coalesced, bool touchTimestamp) {
    CUdpRecvBatch& batch = ThreadBatch(coalesced);
    const int fd = sock.GetSock();
    const uint32_t peerIp = sock.GetIp();
    const uint16_t peerPort = sock.GetPort();
    auto sink = [&](const sockaddr_in& from, const uint8_t* data, int length, int stored) {
        // An empty datagram carries nothing and ends nothing.
        if (length <= 0 || length > kSockRecvSize) return;
        if (from.sin_family != AF_INET) return;
        if (fromPeerOnly && (from.sin_addr.s_addr != peerIp || from.sin_port != peerPort)) return;
        const KEY key(from.sin_addr.s_addr, from.sin_port, fd);
        if (stored < length) {
            // Longer than any packet: only a header whose length field is out of range means
            // something (the connection answers it with an RST); its 13 bytes say so alone.
            TudpHeader h;
            if (CheckTudpDatagram(data, length, &h) != TUDP_BAD_FIELD) return;
            CNetworkInterface::DeliverReliableUdp(key, data, kTudpHeaderSize, true);
            return;
        }
        CNetworkInterface::DeliverReliableUdp(key, data, length, true);
    };
    auto runSink = [&](const sockaddr_in& from, UdpRun& run) {
        if (from.sin_family != AF_INET) return;
        if (fromPeerOnly && (from.sin_addr.s_addr != peerIp || from.sin_port != peerPort)) return;
        CNetworkInterface::DeliverReliableUdpRun(KEY(from.sin_addr.s_addr, from.sin_port, fd), run);
    };
    for (;;) {
        int n;
        {
            // What the datagrams of one read answer (ACKs, the packets they let out) leaves together.
            UdpSendScope sends;
            n = batch.Read(fd, sink, runSink);
        }
        if (n < 0 && errno == EINTR) continue;
        // A full batch: more may wait. A short one emptied the socket (poll says when more comes).
        if (n > 0 && n >= batch.Slots()) continue;
        CNetworkInterface::EndReliableUdpBurst();
        if (n < 0) return -1;
        if (touchTimestamp) sock.UpdateTimestamp();
        return 0;
    }
}
}  // namespace

int ReceiveDatagrams(CSock& sock, uint8_t* buffer, bool fromPeerOnly, bool reliable, bool touchTimestamp,
                     bool coalesced) {
    if (reliable) return ReceiveReliable(sock, fromPeerOnly, coalesced, touchTimestamp);
    if (!buffer) return -1;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports a datagram's real length, so one longer than the buffer is seen.
        ssize_t n = ::recvfrom(sock.GetSock(), buffer, kSockRecvSize, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                               &fromLen);
        if (n < 0) {
            int e = errno;
            if (e == EINTR) continue;
            if (e == EAGAIN || e == EWOULDBLOCK) {
                if (touchTimestamp) sock.UpdateTimestamp();
                return 0;
            }
            return -1;
        }
        // An empty datagram carries nothing and ends nothing.
        if (n == 0 || n > kSockRecvSize) continue;
        if (from.sin_family != AF_INET) continue;
        if (fromPeerOnly && (from.sin_addr.s_addr != sock.GetIp() || from.sin_port != sock.GetPort())) continue;
        KEY key(from.sin_addr.s_addr, from.sin_port, sock.GetSock());
        uint8_t* copy = new (std::nothrow) uint8_t[n];
        if (!copy) return -1;
        std::memcpy(copy, buffer, static_cast<size_t>(n));
        Fragment f;
        f.key = key;
        f.kind = FRAGMENT_DATA;
        f.length = static_cast<uint32_t>(n);
        f.data = copy;
        if (!CFragmentPool::Instance()->PushFragment(f)) {
            delete[] copy;
            return -1;
        }
    }
}
