#pragma once
// The pool of poll threads and the registry of every socket, keyed by descriptor: it creates the
// sockets, places them on threads (63 each, at most 129 threads) and serialises sends.
// Lock order: this manager, then a poll thread, then a TCP socket.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <vector>

#include "p2p/core/base/Lock.h"

class CSock;
class CThread;
struct SendBacklog;

constexpr size_t kMaxPollThreads = 129;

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

    CLock m_lock;
    std::vector<CThread*> m_threads;
    std::map<int, CSock*> m_socks;
    bool m_stopping;
};
