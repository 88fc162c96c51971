#include "p2p/core/net/UdpDatagram.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Sock.h"

int ReceiveDatagrams(CSock& sock, uint8_t* buffer, bool fromPeerOnly, bool reliable, bool touchTimestamp) {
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
            if (reliable) CNetworkInterface::EndReliableUdpBurst();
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
        if (reliable) {
            CNetworkInterface::DeliverReliableUdp(key, buffer, static_cast<int>(n), true);
            continue;
        }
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
