#pragma once
// The vendor tracker's reply handlers: they finish a login (handshake-flags request, the changed
// peer id stored), share again what the tracker forgot, record share results and turn peer lists
// and stun notifications into connections of a download task or a live channel. The message
// pool's tracker thread calls one handler per reply; AddOneTammPeer and AddOneTlivePeer are also
// called from the pool's other threads.
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <string>

#include "p2p/core/peers/PeerLinks.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

class CChannelMgrInterface;
class CDispatchMgrInterface;

// The four bytes the tracker's handshake-flags reply gives (zero before); the peer handshake
// writers put them into the handshake's reserved bytes.
void GetHandshakeFlags(uint8_t out[4]);
void SetHandshakeFlags(const uint8_t flags[4]);

// What the handlers work with. Null channels or dispatch mean the engine's singletons; a null
// tracker, pool or task manager means that part is absent (nothing is queued, no task exists).
struct TrackHandleLinks {
    ITrackerAgent* tracker = nullptr;
    ITrackPool* pool = nullptr;
    ITaskMgr* tasks = nullptr;
    CChannelMgrInterface* channels = nullptr;
    CDispatchMgrInterface* dispatch = nullptr;
    // The engine's values: the device address the login carries (network order), the peer listen
    // port (host order), and where a changed peer id is stored (the engine's INI file; empty: not
    // stored). The device address as GetLocalIp stored it and the NAT type come from net/.
    std::function<uint32_t()> hostIp;
    std::function<uint16_t()> listenPort;
    std::function<std::string()> iniPath;
};

class CTrackHandle : public ITrackHandle {
public:
    // Connects made for stun notifications: at most this many a second in all, and one per
    // peer in kStunPeerMs, so a tracker (or a forger of its address) cannot make the engine
    // open connections without bound.
    static constexpr int kStunConnectsPerSecond = 4;
    static constexpr uint64_t kStunPeerMs = 10000;
    // Connects made for the vendor tracker's peer lists: the first kPeersPerReply entries of a
    // reply are read, at most kPeerConnectsPerSecond connects a second go out for all replies
    // together, and none to the tracker's own address and port.
    static constexpr size_t kPeersPerReply = 20;
    static constexpr int kPeerConnectsPerSecond = 10;
    // Connects one BitTorrent tracker answer may make (a compact list may name thousands).
    static constexpr int kBtConnectsPerReply = 50;

    explicit CTrackHandle(const TrackHandleLinks& links);
    ~CTrackHandle() override = default;

    void HdTammTrackerLogin(const uint8_t* reply, uint32_t length) override;
    void HdHeartBeat(const uint8_t* reply, uint32_t length) override;
    void HdAddSource(const uint8_t* reply, uint32_t length) override;
    void HdDelSource(const uint8_t* reply, uint32_t length) override;
    void HdGetPeers(const uint8_t* reply, uint32_t length) override;
    void HdTracker0307(const uint8_t* reply, uint32_t length) override;
    void HdStunNotify(const uint8_t* reply, uint32_t length) override;
    void HdSetHandshakeFlags(const uint8_t* reply, uint32_t length) override;
    // The BitTorrent tracker steps (TrackHandleBt.cpp).
    void HdBtTrackerPeers(const DataMsg& msg) override;
    void SendBtHttpAnnounce(const DataMsg& msg) override;
    void SendBtUdpConnect(const DataMsg& msg) override;
    void SendBtUdpAnnounce(const DataMsg& msg) override;
    void HdBtMinInterval(const DataMsg& msg) override;
    // A tracker's min interval is kept up to this (seconds), so no answer silences a track for long.
    static constexpr uint32_t kMaxBtMinInterval = 3600;
    int AddOneTammPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, int natType,
                       int versionFlag, int peerKind) override;
    int AddOneTlivePeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, int natType,
                        int versionFlag) override;

    // Shares every finished task and every open live channel again (after a fresh login or
    // when the tracker forgot the engine).
    void ShareAll();

private:
    // Adds a task peer of this id and connects it (TCP with `tcpProtocol`, or reliable UDP when
    // natType is not 0); 0 when connected, -1 when skipped or undone.
    int AddTaskPeer(const HASH& hash, const uint8_t id[20], uint32_t ip, uint16_t port, int natType, int tcpProtocol,
                    int peerKind);
    bool IsOwnAddress(uint32_t ip, uint16_t port, uint32_t device);
    void QueueFlagsRequest(uint32_t publicIp);
    void StoreChangedPeerId();
    // true when a stun-notify connect to this peer may go out now (and counts it).
    bool TakeStunConnect(const uint8_t tail[12]);
    // true when a peer-list connect may still go out in this second (not counted).
    bool PeerConnectAllowed();
    void CountPeerConnect();
    // A socket of the transport towards ip:port whose KEY is bound to the hash; false (and
    // nothing left open) when either fails.
    bool OpenBoundSocket(const HASH& hash, uint32_t ip, uint16_t port, int transport, const char* bindFailLog,
                         KEY& key);
    // Undoes a peer that was partly added.
    void DropTaskPeer(const HASH& hash, const KEY& key);
    void DropLivePeer(const HASH& hash, const KEY& key);
    // Ends a BitTorrent tracker exchange: its connection closed and its KEY unbound.
    void EndBtExchange(const KEY& key);
    bool SendBt(const KEY& key, int32_t transport, const uint8_t* bytes, uint32_t length);

    CChannelMgrInterface* Channels();
    CDispatchMgrInterface* Dispatch();
    ITaskMgr* Tasks();

    TrackHandleLinks m_links;

    std::mutex m_stunLock;
    uint64_t m_stunWindowStart = 0;
    int m_stunInWindow = 0;
    std::map<std::string, uint64_t> m_stunLastByPeer;  // tail -> time of its last connect

    std::mutex m_peerLock;
    uint64_t m_peerWindowStart = 0;
    int m_peersInWindow = 0;
};
