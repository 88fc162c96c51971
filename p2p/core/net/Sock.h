#pragma once
// Base of the engine's non-blocking sockets. A socket never blocks and runs no thread: its poll
// thread (CThread) calls these operations on poll events, before every poll and every 2 s for the
// idle check. What it receives or observes leaves it as a Fragment on the socket queue.
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <cstdint>

#include "p2p/core/base/Key.h"

constexpr int kSockRecvSize = 66560;        // bytes per recv / recvfrom, the poll thread's buffer
constexpr int kSockSendBufSize = 18432;     // SO_SNDBUF of TCP and UDP peer sockets
constexpr int kSockListenBacklog = 128;  // room for good peers' connects while a flood is accepted
constexpr uint64_t kSockIdleMs = 60000;     // no bytes received for this long ends a connection
constexpr short kPollErrorEvents = POLLERR | POLLHUP | POLLNVAL;

enum SockState { SOCK_NEW = 0, SOCK_OPEN = 1, SOCK_CLOSED = 2 };

// What a connection has been given to send and the kernel has not taken yet.
struct SendBacklog {
    uint32_t bytes = 0;
    uint64_t stalledMs = 0;  // while bytes wait: how long since any of them left (or they began to wait)
};

class CSock {
public:
    // Takes over `descriptor` (-1 when its socket() failed) and makes it non-blocking.
    explicit CSock(int descriptor);
    // Does not close the descriptor (Close or the poll thread does).
    virtual ~CSock();
    CSock(const CSock&) = delete;
    CSock& operator=(const CSock&) = delete;

    virtual int Init() = 0;
    // Fills the socket's poll entry; -1 (entry untouched) without a descriptor.
    virtual int GetEvent(pollfd& entry) = 0;
    // Events the socket asks for beside its own; a change wakes its poll thread.
    virtual void SetEvent(uint16_t events) {
        if (m_events.exchange(events) != events) WakePollThread(m_wakeFd.load());
    }
    // The idle check; 1 asks the poll thread to rebuild this (listen) socket, else 0.
    virtual int CheckTimestamp() = 0;
    virtual void OnClose() {}
    virtual int SendPending() { return -1; }
    // Reads until the socket would block: 0 keep, 1 or -1 close.
    virtual int OnRecv(uint8_t* buffer) {
        (void)buffer;
        return -1;
    }
    virtual int Accept() { return -1; }
    virtual void OnConnected() {}
    virtual void OnConnectFail() {}
    virtual int SendData(const uint8_t* data, int length) {
        (void)data;
        (void)length;
        return 0;
    }
    // False for a socket that keeps no send backlog of its own.
    virtual bool GetSendBacklog(SendBacklog& out) {
        out = SendBacklog();
        return false;
    }
    virtual bool IsConnected() { return m_connected; }
    virtual bool IsListen() const { return false; }
    // Gives the socket up because its poll thread can no longer serve it.
    virtual void Abandon();

    int GetSock() const { return m_sock; }
    uint32_t GetIp() const { return m_addr.sin_addr.s_addr; }
    uint16_t GetPort() const { return m_addr.sin_port; }
    int GetState() const { return m_state; }
    KEY GetKey() const { return KEY(GetIp(), GetPort(), m_sock); }
    bool IsValid() const { return m_valid; }
    void UpdateTimestamp();
    uint64_t GetTimestamp() const { return m_timestamp; }
    void NotifyValid();
    void NotifyUnvalid();

    // Closes on the owner's behalf. A socket its poll thread serves is marked closed (0): the
    // thread closes the descriptor and deletes the object at its next pass, so no event of the
    // current poll ever meets a reused descriptor number. Any other socket closes its descriptor
    // at once and gives -1: whoever closed it deletes it.
    int Close();

    // Poll-thread side.
    void SetPlaced(bool placed) { m_placed = placed; }
    // The poll thread's wake event (an eventfd), written when something it must see changes
    // here: its poll then needs no short interval to notice. -1 while unplaced.
    void SetWakeFd(int fd) { m_wakeFd = fd; }
    static void WakePollThread(int fd);
    bool IsPlaced() const { return m_placed; }
    void CloseDescriptor();

protected:
    // Clears the valid flag; true only for the call that cleared it, so a socket that gives up
    // for several reasons at once reports one closed fragment.
    bool GiveUp() {
        if (!m_valid.exchange(false)) return false;
        WakePollThread(m_wakeFd.load());  // its poll entry goes
        return true;
    }

    std::atomic<int> m_sock;
    sockaddr_in m_addr;
    std::atomic<uint64_t> m_timestamp;
    std::atomic<int> m_state;
    std::atomic<bool> m_connected;
    std::atomic<uint16_t> m_events;
    std::atomic<bool> m_valid;
    std::atomic<bool> m_placed;
    std::atomic<int> m_wakeFd{-1};
};
