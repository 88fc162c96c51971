#pragma once
// A TCP listening socket on every interface. Each accepted connection becomes a CTcpSock that
// the thread manager places on a poll thread.
#include "p2p/core/net/Sock.h"

class CTcpListenSock : public CSock {
public:
    // `port` in host order; 0 lets the system choose (GetListenPort tells which after Init).
    explicit CTcpListenSock(uint16_t port);

    // Binds and listens: 0, or -1.
    int Init() override;
    int GetEvent(pollfd& entry) override;
    // 1 when the socket reports a pending EBADF and must be rebuilt on the same port.
    int CheckTimestamp() override;
    // Takes up to kAcceptsPerEvent waiting connections.
    int Accept() override;
    static constexpr int kAcceptsPerEvent = 64;
    bool IsListen() const override { return true; }
    uint16_t GetListenPort() const { return m_port; }

    // How the idle check reads the pending socket error (getsockopt SO_ERROR); replaceable so
    // that tests can reach the rebuild. Gives 0 and the error, or -1.
    typedef int (*PendingErrorProbe)(int descriptor, int* error);
    static void SetPendingErrorProbe(PendingErrorProbe probe);

private:
    int AcceptOne(int fd);

    std::atomic<uint16_t> m_port;
};
