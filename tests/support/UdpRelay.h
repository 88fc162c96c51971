#pragma once
// A UDP forwarder on loopback for transport tests: datagrams that reach its front port go on to
// the target port from its back socket, and what the target answers goes back to the front's
// last sender, each direction with its chosen loss, duplication and reordering.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace testsupport {

class UdpRelay {
public:
    struct Faults {
        double drop = 0;       // share of datagrams lost
        double duplicate = 0;  // share sent twice
        double reorder = 0;    // share held back behind the next datagram of the same direction
        uint32_t seed = 1;
    };
    struct Counts {
        uint64_t forwarded = 0;
        uint64_t dropped = 0;
        uint64_t duplicated = 0;
        uint64_t reordered = 0;
    };

    UdpRelay(uint16_t targetPort, Faults faults);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // Binds both sockets on 127.0.0.1 and starts the thread; false when a socket failed.
    bool start();
    void stop();
    // Host order: where the near side sends, and the port the target sees as its peer.
    uint16_t frontPort() const { return m_frontPort; }
    uint16_t backPort() const { return m_backPort; }
    Counts counts();

private:
    struct Held {
        bool full = false;
        int length = 0;
        uint8_t data[65536];
    };
    void run();
    void forward(int toSocket, uint32_t ip, uint16_t port, const uint8_t* data, int length, Held& held);
    void sendOut(int toSocket, uint32_t ip, uint16_t port, const uint8_t* data, int length);

    uint16_t m_targetPort;
    Faults m_faults;
    int m_front = -1;
    int m_back = -1;
    uint16_t m_frontPort = 0;
    uint16_t m_backPort = 0;
    uint32_t m_clientIp = 0;     // network order
    uint16_t m_clientPort = 0;   // network order
    std::mt19937 m_random;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_countMutex;
    Counts m_counts;
    Held m_heldForward;
    Held m_heldBack;
};

}  // namespace testsupport
