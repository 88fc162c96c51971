/*
 * Acts on the tracker's replies: it announces shares again after a login or heartbeat and turns
 * listed or notified peers into connections. A handler checks the reply's length before reading
 * fields at fixed offsets, then works through the task, channel, dispatch and pool objects. Adding
 * a peer goes from socket to key binding to peer record to connection, and a step that fails
 * undoes the ones before it. Two one-second windows, under separate locks, bound how many
 * connections replies can cause. Addresses and ports stay in network order except for printing and
 * a few tests.
 */
#include "p2p/core/peers/TrackHandle.h"

#include "p2p/core/tasks/CTaskMgr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <list>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/IniFile.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/peers/TrackerWire.h"
#include "p2p/core/services/Statis_V2.h"

namespace {
// The four flag bytes kept as one word, so a reader cannot see half of a change. They are copied
// in and out by memcpy, so their sequence holds on any byte order.
std::atomic<uint32_t> g_handshakeFlags{0};

constexpr size_t kMaxStunPeersKept = 256;
// Outcome kinds of a get-peers reply in the track table.
constexpr int32_t kTrackNone = 0;
constexpr int32_t kTrackTask = 1;
constexpr int32_t kTrackChannel = 3;

HASH HashAt(const uint8_t* p) {
    HASH hash;
    std::memcpy(hash.data, p, sizeof hash.data);
    return hash;
}

std::string Ip(uint32_t ip) {
    char text[16] = {};
    return IpToStr(ip, text);
}
}  // namespace

void GetHandshakeFlags(uint8_t out[4]) {
    const uint32_t v = g_handshakeFlags.load();
    std::memcpy(out, &v, 4);
}

void SetHandshakeFlags(const uint8_t flags[4]) {
    uint32_t v;
    std::memcpy(&v, flags, 4);
    g_handshakeFlags.store(v);
}

CTrackHandle::CTrackHandle(const TrackHandleLinks& links) : m_links(links) {}

// A link given at construction wins over the process-wide instance; the two methods below choose
// the same way.
CChannelMgrInterface* CTrackHandle::Channels() {
    return m_links.channels ? m_links.channels : CChannelMgrInterface::Instance();
}

CDispatchMgrInterface* CTrackHandle::Dispatch() {
    return m_links.dispatch ? m_links.dispatch : CDispatchMgrInterface::Instance();
}

ITaskMgr* CTrackHandle::Tasks() {
    return m_links.tasks ? m_links.tasks : CTaskMgr::Instance();
}

// --- login, heartbeat, shares -------------------------------------------------------------------

void CTrackHandle::QueueFlagsRequest(uint32_t publicIp) {
    if (!m_links.tracker) return;
    uint8_t id[20];
    m_links.tracker->GetPeerId(id);
    auto msg = BuildTrkFlagsRequest(id, publicIp);
    m_links.tracker->PostMsg(msg.data(), true);
}

void CTrackHandle::StoreChangedPeerId() {
    if (!m_links.tracker) return;
    uint8_t own[20], stored[20];
    m_links.tracker->GetPeerId(own);
    GetStoredPeerId(stored);
    // An unchanged id ends here, so the ini file is not rewritten at each login.
    if (std::memcmp(own, stored, sizeof own) == 0) return;
    SetStoredPeerId(own);
    const std::string path = m_links.iniPath ? m_links.iniPath() : std::string();
    if (path.empty()) return;
    HASH scrambled;
    // The file gets the id scrambled and in hex, so whoever reads it back has to undo both.
    EncodeBuffer(own, scrambled.data, 20, CEngineSettings::Get().engineScramblerKey);
    TammWritePrivateProfileString("TERMINAL", "UserID", HashToHex(scrambled).c_str(), path.c_str());
}

void CTrackHandle::ShareAll() {
    Tasks()->ShareFinishedTasks();
    if (!m_links.pool) return;
    // The tracker forgot every source of this engine, the channels it plays included.
    std::list<HASH> channels;
    Channels()->GetAllChannelHash(channels);
    for (const HASH& hash : channels) {
        TammWriteLog(0, "%s share live channel again\n", HashToHex(hash).c_str());
        m_links.pool->ShareTask(hash);
    }
}

void CTrackHandle::HdTammTrackerLogin(const uint8_t* reply, uint32_t length) {
    if (!reply || length < kTrkLoginReplyBytes) return;
    uint32_t publicIp;
    std::memcpy(&publicIp, reply + 8, 4);
    QueueFlagsRequest(publicIp);
    StoreChangedPeerId();
    ShareAll();
    if (m_links.pool) m_links.pool->TrackerLoggedIn();
    // Zeroed so that the log prints an empty id without a tracker; %.20s is needed because the id
    // has no terminator.
    uint8_t id[20] = {};
    if (m_links.tracker) m_links.tracker->GetPeerId(id);
    TammWriteLog(0, "in HdTammTrackerLogin,tracker ip = %s,peerid = %.20s\n",
                 Ip(m_links.tracker ? m_links.tracker->GetTrackerIp() : 0).c_str(), reinterpret_cast<const char*>(id));
}

void CTrackHandle::HdHeartBeat(const uint8_t* reply, uint32_t length) {
    // Just the value 2 at byte 8 has an effect: the pool's tracks are made active and the shares
    // announced again.
    if (!reply || length < kTrkHeartBeatReplyBytes || reply[8] != 2) return;
    if (m_links.pool) m_links.pool->ActiveAllTrack();
    ShareAll();
    QueueFlagsRequest(m_links.tracker ? m_links.tracker->GetPublicIp() : 0);
}

void CTrackHandle::HdAddSource(const uint8_t* reply, uint32_t length) {
    if (!reply || length < kTrkShareReplyBytes) return;
    const HASH hash = HashAt(reply + 8);
    const int result = reply[28];
    TammWriteLog(0, "share file successful!!!\n");
    if (result == 1) {
        TammWriteLog(0, "AddSource Sucess,had been shared already!\n");
    } else if (result == 2) {
        TammWriteLog(0, "AddSource Failed! Not Login\n");
        // Result 2 is the one case that hands the hash to the pool to be shared again.
        if (m_links.pool) m_links.pool->ShareTask(hash);
    } else if (result != 0) {
        TammWriteLog(0, "AddSource Failed! Result = %d\n", result);
    }
    Tasks()->SetTaskShared(hash, true);
}

void CTrackHandle::HdDelSource(const uint8_t* reply, uint32_t length) {
    if (!reply || length < kTrkUnshareReplyBytes) return;
    TammWriteLog(0, "unshare file successful!!!\n");
    Tasks()->SetTaskShared(HashAt(reply + 8), false);
}

void CTrackHandle::HdTracker0307(const uint8_t* /*reply*/, uint32_t /*length*/) {}

void CTrackHandle::HdSetHandshakeFlags(const uint8_t* reply, uint32_t length) {
    if (!reply || length < kTrkFlagsReplyBytes) return;
    SetHandshakeFlags(reply + 12);
}

// --- peers --------------------------------------------------------------------------------------

bool CTrackHandle::PeerConnectAllowed() {
    // Tells whether the current window has room but takes none; CountPeerConnect takes it once a
    // connect has worked, so failed attempts do not use up the second.
    const uint64_t now = TammGetTickCount();
    std::lock_guard<std::mutex> guard(m_peerLock);
    // Start 0 means no window yet. A window opens with the first call at least 1000 ms after the
    // last began, so it is not tied to clock seconds.
    if (m_peerWindowStart == 0 || now - m_peerWindowStart >= 1000) {
        m_peerWindowStart = now;
        m_peersInWindow = 0;
    }
    return m_peersInWindow < kPeerConnectsPerSecond;
}

void CTrackHandle::CountPeerConnect() {
    std::lock_guard<std::mutex> guard(m_peerLock);
    ++m_peersInWindow;
}

// Turns a peer list into connections for the task or channel of its hash. A result other than 0 or
// an unknown hash makes no connection, yet the pool is still told that the track was answered,
// with kind 0.
void CTrackHandle::HdGetPeers(const uint8_t* reply, uint32_t length) {
    if (!reply || length < kTrkPeersReplyBytes) return;
    const HASH hash = HashAt(reply + 8);
    int32_t kind = kTrackNone;
    if (reply[28] == 0) {
        std::vector<TrkPeerEntry> entries = ReadTrkPeerEntries(reply, length);
        const uint32_t trackerIp = m_links.tracker ? m_links.tracker->GetTrackerIp() : 0;
        const uint16_t trackerPort = m_links.tracker ? m_links.tracker->GetTrackerPort() : 0;
        const std::string tracker = Ip(trackerIp);
        const bool task = Tasks()->IsTaskExist(hash);
        // A hash known as both counts as a task; the channel manager is not even asked.
        const bool channel = !task && Channels()->IsChannelExist(hash);
        if (task || channel) {
            TammWriteLog(0, task ? "%s get peers %d, trackerip %s\n" : "nxlive %s get peers %d, trackerip %s\n",
                         HashToHex(hash).c_str(), int(entries.size()), tracker.c_str());
            // A reply bounds the connects it makes: one datagram must not turn into dozens of
            // connections (and their SYNs and relay requests), whoever wrote it.
            if (entries.size() > kPeersPerReply) {
                TammWriteLog(0, "get peers: %d entries past the first %d not read\n",
                             int(entries.size() - kPeersPerReply), int(kPeersPerReply));
                entries.resize(kPeersPerReply);
            }
            int refused = 0;
            for (const TrkPeerEntry& e : entries) {
                // An entry with the tracker's own address and port is passed over and uses up none
                // of the rate.
                if (e.ip == trackerIp && e.port == trackerPort) continue;
                if (!PeerConnectAllowed()) {
                    ++refused;
                    continue;
                }
                const int added = task ? AddOneTammPeer(hash, e.tail, e.ip, e.port, e.natType, e.versionFlag, 1)
                                       : AddOneTlivePeer(hash, e.tail, e.ip, e.port, e.natType, e.versionFlag);
                // Peers refused as known, as our own address or for a failed connect do not count.
                if (added == 0) CountPeerConnect();
            }
            if (refused) TammWriteLog(0, "get peers: %d peers over the connect rate, not connected\n", refused);
            if (task) Tasks()->SetPeersRequested(hash, false);
            kind = task ? kTrackTask : kTrackChannel;
        }
    }
    if (m_links.pool) m_links.pool->SetTrackAnswered(hash, kVendorTrackerUrl, kind);
}

// Compares a network-order address and port with this engine's. A loopback address with our
// listening port is us; with another port it is a second engine on this host. Without a listenPort
// link, own is 0 and just port 0 can match.
bool CTrackHandle::IsOwnAddress(uint32_t ip, uint16_t port, uint32_t device) {
    // Engines on one host differ by port only.
    const uint16_t own = m_links.listenPort ? m_links.listenPort() : 0;
    const uint32_t publicIp = m_links.tracker ? m_links.tracker->GetPublicIp() : 0;
    // A loopback address (a tracker on this host lists the announcer so) is this host as well.
    const bool loopback = (ntohl(ip) >> 24) == 127;
    return (ip == device || ip == publicIp || loopback) && ntohs(port) == own;
}

// Opens a socket and binds its key to the hash. The caller must have checked that m_links.pool is
// set. On true the caller owes CloseConnection and DelKeyHash if a later step fails; on false no
// socket is left open and key must not be used.
bool CTrackHandle::OpenBoundSocket(const HASH& hash, uint32_t ip, uint16_t port, int transport, const char* bindFailLog,
                                   KEY& key) {
    CDispatchMgrInterface* dispatch = Dispatch();
    const int sock = dispatch->CreateSock(transport, ip, port);
    if (sock == -1) return false;
    key = KEY(ip, port, sock);
    if (m_links.pool->InsertKeyHash(key, hash)) return true;
    if (bindFailLog) TammWriteLog(0, "%s", bindFailLog);
    dispatch->CloseConnection(key);
    return false;
}

// Takes back all that a successful add set up: the task's peer, the connection and the key
// binding. While there is no peer record yet, AddTaskPeer undoes the other two by hand.
void CTrackHandle::DropTaskPeer(const HASH& hash, const KEY& key) {
    Tasks()->DelOnePeer(hash, key);
    Dispatch()->CloseConnection(key);
    if (m_links.pool) m_links.pool->DelKeyHash(key);
}

void CTrackHandle::DropLivePeer(const HASH& hash, const KEY& key) {
    Channels()->DelOnePeer(hash, key);
    Dispatch()->CloseConnection(key);
    if (m_links.pool) m_links.pool->DelKeyHash(key);
}

int CTrackHandle::AddOneTammPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, int natType,
                                 int versionFlag, int peerKind) {
    if (!idTail) return -1;
    uint8_t id[20];
    // TrackerPeerId makes the 20-byte id from the 12-byte tail and the version flag; the same flag
    // picks the TCP protocol.
    TrackerPeerId(idTail, uint8_t(versionFlag), id);
    return AddTaskPeer(hash, id, ip, port, natType, TrackerFlagProtocol(uint8_t(versionFlag)), peerKind);
}

// Adds one task peer and returns 0, or -1 with what this call opened taken back. The tests come
// first and open nothing. A natType of 0 means TCP, another value reliable UDP, where tcpProtocol
// is ignored.
int CTrackHandle::AddTaskPeer(const HASH& hash, const uint8_t id[20], uint32_t ip, uint16_t port, int natType,
                              int tcpProtocol, int peerKind) {
    if (!m_links.pool) return -1;
    if (IsOwnAddress(ip, port, g_uLocalIp.load())) return -1;
    ITaskMgr* tasks = Tasks();
    if (!tasks->IsTaskExist(hash)) return -1;
    if (tasks->HasPeerId(hash, id)) {
        // Only a LAN address replaces a public one.
        KEY old;
        // Refuses unless the new address is private and the known one is public. A second private
        // address or a public one leaves the present peer alone.
        if (!IsPrivateIp(ip) || !tasks->GetPeerKeyById(hash, id, old) || IsPrivateIp(old.ip)) return -1;
        TammWriteLog(0, "Tammpeer:Lan ip %s replaces public ip %s\n", Ip(ip).c_str(), Ip(old.ip).c_str());
        DropTaskPeer(hash, old);
    }
    CDispatchMgrInterface* dispatch = Dispatch();
    const int transport = natType != 0 ? TRANSPORT_TUDP : TRANSPORT_TCP;
    KEY key;
    if (!OpenBoundSocket(hash, ip, port, transport, nullptr, key)) return -1;
    if (transport == TRANSPORT_TUDP)
        TammWriteLog(0, "udp__%s:%u\n", Ip(ip).c_str(), unsigned(ntohs(port)));
    else
        TammWriteLog(0, "tcp__%s:%u,%u\n", Ip(ip).c_str(), unsigned(ntohs(port)), unsigned(key.id));
    // No peer record exists after -1, so just the socket and the binding are taken back.
    if (tasks->AddOnePeer(hash, key, ip, port, true, uint8_t(natType), uint8_t(transport), id, peerKind) == -1) {
        dispatch->CloseConnection(key);
        m_links.pool->DelKeyHash(key);
        return -1;
    }
    bool connected;
    if (transport == TRANSPORT_TUDP) {
        // A task's reliable-UDP peers always speak the plain peer wire.
        connected = dispatch->AddTudpConnection(PROTOCOL_BT, key, uint8_t(natType), id, hash);
    } else {
        // A tcpProtocol of -1 stands for no usable protocol: nothing is connected, and the peer
        // just added is dropped below.
        connected = tcpProtocol != -1 && dispatch->AddTcpConnection(tcpProtocol, key);
    }
    if (!connected) {
        DropTaskPeer(hash, key);
        return -1;
    }
    return 0;
}

// The channel counterpart of AddTaskPeer, with the same sequence of steps. It differs in asking
// the hostIp link for the device address and in speaking PROTOCOL_TLIVE on both transports.
int CTrackHandle::AddOneTlivePeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, int natType,
                                  int versionFlag) {
    if (!idTail || !m_links.pool) return -1;
    if (IsOwnAddress(ip, port, m_links.hostIp ? m_links.hostIp() : 0)) {
        TammWriteLog(0, "AddOneTlivePeer local ip %s,Ignore\n", Ip(ip).c_str());
        return -1;
    }
    CChannelMgrInterface* channels = Channels();
    if (!channels->IsChannelExist(hash)) {
        TammWriteLog(0, "AddOneTlivePeer channel is no exist\n");
        return -1;
    }
    uint8_t id[20];
    TrackerPeerId(idTail, uint8_t(versionFlag), id);
    if (channels->IsPeerIdExist(hash, id)) {
        if (!IsPrivateIp(ip)) {
            TammWriteLog(0, "AddOneTlivePeer peer is exist\n");
            return -1;
        }
        AutoPtr<CChannel> channel;
        KEY old;
        // The && chain stops at a missing channel or peer group, which then counts as not found
        // and refuses the peer.
        const bool found = channels->FindChannel(hash, channel) && channel->GetPeerGroup() &&
                           channel->GetPeerGroup()->GetPeerKeyById(id, old);
        if (!found || IsPrivateIp(old.ip)) {
            TammWriteLog(0, "AddOneTlivePeer si lan ip?\n");
            return -1;
        }
        TammWriteLog(0, "Tlivepeer:Lan ip %s replaces public ip %s\n", Ip(ip).c_str(), Ip(old.ip).c_str());
        DropLivePeer(hash, old);
    }
    CDispatchMgrInterface* dispatch = Dispatch();
    const int transport = natType != 0 ? TRANSPORT_TUDP : TRANSPORT_TCP;
    KEY key;
    if (!OpenBoundSocket(hash, ip, port, transport,
                         transport == TRANSPORT_TUDP ? "AddOneTlivePeer insert key fail 2\n"
                                                     : "AddOneTlivePeer insert key fail\n",
                         key))
        return -1;
    channels->AddOnePeer(hash, key, ip, port, true, uint8_t(natType), uint8_t(transport), id);
    const bool connected = transport == TRANSPORT_TUDP
                               ? dispatch->AddTudpConnection(PROTOCOL_TLIVE, key, uint8_t(natType), id, hash)
                               : dispatch->AddTcpConnection(PROTOCOL_TLIVE, key);
    if (!connected) {
        DropLivePeer(hash, key);
        return -1;
    }
    return 0;
}

// --- stun notify --------------------------------------------------------------------------------

bool CTrackHandle::TakeStunConnect(const uint8_t tail[12]) {
    // Checks and counts under one lock, so a slot is taken before the connect is tried and a
    // failed connect keeps it. A refused notice uses no slot and does not restart the peer's wait.
    const uint64_t now = TammGetTickCount();
    const std::string peer(reinterpret_cast<const char*>(tail), 12);
    std::lock_guard<std::mutex> guard(m_stunLock);
    if (m_stunWindowStart == 0 || now - m_stunWindowStart >= 1000) {
        m_stunWindowStart = now;
        m_stunInWindow = 0;
    }
    if (m_stunInWindow >= kStunConnectsPerSecond) return false;
    auto it = m_stunLastByPeer.find(peer);
    if (it != m_stunLastByPeer.end() && now - it->second < kStunPeerMs) return false;
    if (m_stunLastByPeer.size() >= kMaxStunPeersKept) {
        for (auto e = m_stunLastByPeer.begin(); e != m_stunLastByPeer.end();)
            e = now - e->second >= kStunPeerMs ? m_stunLastByPeer.erase(e) : std::next(e);
        // Every kept peer is recent: at most kStunConnectsPerSecond * 10 of them can be, so
        // this only holds when the table is far larger than that.
        if (m_stunLastByPeer.size() >= kMaxStunPeersKept) return false;
    }
    ++m_stunInWindow;
    m_stunLastByPeer[peer] = now;
    return true;
}

// Reads the hash at 8, the id at 28, the address at 48, the port at 52 and the NAT type at 54,
// then either connects to the peer (NAT type 0 or 1) or at most sends it one datagram. Live
// channels are not looked up, so a notice for one is dropped.
void CTrackHandle::HdStunNotify(const uint8_t* reply, uint32_t length) {
    if (!reply || length < kTrkStunNotifyBytes) return;
    const HASH hash = HashAt(reply + 8);
    uint8_t id[20];
    std::memcpy(id, reply + 28, 20);
    // Overwrites the first four bytes, whatever the reply held, before the id is compared or its
    // version read.
    std::memcpy(id, "TAMM", 4);
    uint32_t ip;
    uint16_t port;
    std::memcpy(&ip, reply + 48, 4);
    std::memcpy(&port, reply + 52, 2);
    const int nat = reply[54];
    TammWriteLog(0, "tracker stun notify!!!\n");
    TammWriteLog(5, "tracker stun notify,%s:%d,nat:%d!!!\n", Ip(ip).c_str(), int(ntohs(port)), nat);
    uint8_t stored[20];
    GetStoredPeerId(stored);
    const int peerClass = StunPeerClass(PeerIdVersion(id), PeerIdVersion(stored));

    ITaskMgr* tasks = Tasks();
    // Tested before TakeStunConnect, so notices for unknown tasks or known peers use none of the
    // limit.
    if (!tasks->IsTaskExist(hash) || tasks->HasPeerId(hash, id)) return;
    if (!TakeStunConnect(id + 8)) {
        TammWriteLog(0, "tracker stun notify over the connect limit, dropped\n");
        return;
    }
    if (nat >= 2) {
        const int own = g_NATtype.load();
        const int fd = m_links.tracker ? m_links.tracker->GetUdpSocket() : -1;
        // An own type of 3 sends to peers of type 2 and 3 but not to 4 and above; types 2 and 7
        // send to all that get here.
        if (fd >= 0 && (own == 2 || (own == 3 && nat < 4) || own == 7)) {
            // Opens our NAT towards the peer, which then connects to us.
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = ip;
            to.sin_port = port;
            sendto(fd, "0", 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        return;
    }
    if (!m_links.pool) return;
    CDispatchMgrInterface* dispatch = Dispatch();
    // Just 0 and 1 get here: 0 takes TCP with the protocol of the peer class, 1 reliable UDP with
    // the plain peer wire.
    const int transport = nat == 0 ? TRANSPORT_TCP : TRANSPORT_TUDP;
    KEY key;
    if (!OpenBoundSocket(hash, ip, port, transport, nullptr, key)) return;
    bool connected = tasks->AddOnePeer(hash, key, ip, port, true, uint8_t(nat), uint8_t(transport), id, 1) != -1;
    if (connected) {
        connected = transport == TRANSPORT_TCP
                        ? dispatch->AddTcpConnection(StunClassProtocol(peerClass), key)
                        : dispatch->AddTudpConnection(PROTOCOL_BT, key, uint8_t(nat), id, hash);
    }
    if (!connected) DropTaskPeer(hash, key);
}

// The BitTorrent tracker steps are in TrackHandleBt.cpp.
