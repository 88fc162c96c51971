#pragma once
// The pool of poll threads and the registry of every socket, keyed by descriptor: it creates the
// sockets, places them on threads (63 each, at most 129 threads) and serialises sends.
// Lock order: this manager, then a poll thread, then a TCP socket.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <vector>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"

class CSock;
class CThread;
struct SendBacklog;

constexpr size_t kMaxPollThreads = 129;

// What accepted TCP connections may hold. A connection counts from its accept until it is
// removed; it is half-open until its framing and handshake are seen (MarkHandshaken), and a
// half-open one is closed once kHandshakeDeadlineMs pass. Past a source's share a connection is
// closed as soon as it is accepted, so one source cannot fill the engine; when the half-open
// connections of all sources are at their bound, the oldest of the source holding the most
// makes room for a source holding fewer.
constexpr int kMaxAcceptedConnections = 384;
constexpr int kMaxAcceptedPerSource = 64;
constexpr int kMaxHalfOpenConnections = 64;
constexpr int kMaxHalfOpenPerSource = 16;
constexpr uint64_t kHandshakeDeadlineMs = 5000;

class CThreadMgr {
public:
    CThreadMgr();
    virtual ~CThreadMgr();
    CThreadMgr(const CThreadMgr&) = delete;
    CThreadMgr& operator=(const CThreadMgr&) = delete;

    static CThreadMgr* Instance();
    static void FreeInstance();

    // Stops, joins and deletes every poll thread (closing their sockets) and forgets every
    // socket; the sockets never placed are closed and deleted too.
    virtual void Stop();
    // Each gives the new socket's descriptor, or -1. Listen sockets bind (and listen) at once;
    // ports of listen sockets are in host order, peer ip and port in network order.
    virtual int CreateTcpListenSock(uint16_t port);
    virtual int CreateUdpListenSock(uint16_t port, bool reliable);
    // -1 also when the source or the engine holds as many accepted connections as it may (the
    // caller closes the descriptor then).
    virtual int CreateAcceptedSock(int descriptor, const sockaddr_in& peer);
    virtual int CreateTcpSock(uint32_t ip, uint16_t port);
    virtual int CreateUdpSock(uint32_t ip, uint16_t port, bool reliable);
    // Places a registered socket on a poll thread (which opens it: connect for TCP).
    virtual bool AddSock(int descriptor);
    virtual bool AddListenSock(int descriptor);
    // Closes a registered socket; its poll thread deletes it at its next pass.
    virtual bool RemoveSock(int descriptor);
    // The socket's SendData result; -1 for an unknown descriptor.
    virtual int SendData(int descriptor, const uint8_t* data, int length);
    // An accepted connection whose handshake was seen: it is no longer half-open and keeps no
    // deadline. Nothing for other descriptors.
    void MarkHandshaken(int descriptor);
    // `length` bytes of the connection `key` were taken from the socket queue: a TCP socket
    // that stopped reading for want of room reads again.
    void FragmentTaken(const KEY& key, uint32_t length);
    // Gives a socket up on its owner's behalf: its poll thread reads it no more and it reports
    // one closed fragment (unless it already did); it stays registered until RemoveSock.
    void GiveUp(int descriptor);
    // Accepted connections held now (all, and half-open), in total or from one source (network order).
    int GetAcceptedCount(uint32_t ip = 0, bool halfOpenOnly = false);

    int GetThreadCount();
    // Index of the poll thread that serves the descriptor, -1 when none.
    int FindThread(int descriptor);
    CThread* GetThread(int index);
    // The bound port (host order) of a listen socket, 0 otherwise.
    uint16_t GetListenPort(int descriptor);
    // The socket's send backlog; false for an unknown descriptor or a socket without one.
    bool GetSendBacklog(int descriptor, SendBacklog& out);

private:
    int Register(CSock* sock);
    bool Place(int descriptor, bool listen);
    struct Accepted {
        uint32_t ip = 0;
        uint64_t atMs = 0;
        bool handshaken = false;
        bool evicted = false;  // given up to make room; held until its owner removes it
    };
    // Under the lock: whether a connection from `ip` may be held now; closes half-open
    // connections past their deadline and, when all half-open room is taken, the oldest of the
    // source holding the most.
    bool AdmitLocked(uint32_t ip, uint64_t now);
    bool HalfOpenLocked(int descriptor, const Accepted& a);

    CLock m_lock;
    std::vector<CThread*> m_threads;
    std::map<int, CSock*> m_socks;
    std::map<int, Accepted> m_accepted;
    bool m_stopping;
    uint64_t m_refusedLogMs = 0;
    int m_refused = 0;
};
