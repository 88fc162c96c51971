// fuzz-deps: p2p_core
// The vendor tracker's reply handlers over arbitrary replies, without sockets: a channel and a
// task exist for two hashes, connections are made by a dispatch stub. A reply must never read
// past its length, nor open more connections than it names peers (one for a stun notify).
// Input: the reply's bytes as the tracker thread gets them (its u16 length need not match).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/TrackHandle.h"
#include "p2p/core/peers/TrackerWire.h"

namespace {

HASH Filled(uint8_t b) {
    HASH h;
    std::memset(h.data, b, sizeof h.data);
    return h;
}

// Accepts a key registration and ignores the rest; SetTrackAnswered always reports false.
struct Pool : ITrackPool {
    bool InsertKeyHash(const KEY&, const HASH&) override { return true; }
    void DelKeyHash(const KEY&) override {}
    void ShareTask(const HASH&) override {}
    void ActiveAllTrack() override {}
    bool SetTrackAnswered(const HASH&, const char*, int32_t) override { return false; }
};

// One task exists, the hash filled with 0x11. It is reported as unfinished, without limits and
// with no peers. The other answers ignore the hash, so only IsTaskExist tells a known task from an
// unknown one.
struct Tasks : ITaskMgr {
    bool IsTaskExist(const HASH& hash) override { return hash == Filled(0x11); }
    bool IsUploadLimited(const HASH&) override { return false; }
    bool IsDownloadLimited(const HASH&) override { return false; }
    int GetTaskStatus(const HASH&) override { return 1; }
    bool IsTaskFinished(const HASH&) override { return false; }
    int GetTaskType(const HASH&) override { return 12; }
    int GetPeerCount(const HASH&, int) override { return 0; }
    int GetDownloadMode(const HASH&) override { return 0; }
    bool CheckNeedPeers(const HASH&) override { return false; }
    void SetPeersRequested(const HASH&, bool) override {}
    uint64_t GetNextDownPos(const HASH&) override { return 0; }
    void CancelPeerRequest(const HASH&, const KEY&, uint32_t, uint32_t, uint32_t) override {}
    void UpdateDownPacing(const HASH&, int32_t) override {}
    void UpdateUpPacing(const HASH&, int32_t) override {}
    int DelOnePeer(const HASH&, const KEY&) override { return -1; }
    int GetPeerStatus(const HASH&, const KEY&) override { return -1; }
    bool PeerNeedPiece(const HASH&, const KEY&, uint32_t) override { return false; }
    bool HasUpLimit(const HASH&) override { return false; }
    bool HasDownLimit(const HASH&) override { return false; }
    void OnTimer() override {}
    int AddOnePeer(const HASH&, const KEY&, uint32_t, uint16_t, bool, uint8_t, uint8_t, const uint8_t*, int) override {
        return 0;
    }
};

// Stands in for the network and counts the sockets asked for. The entry point compares that count
// with what the reply permits.
struct Dispatch : CDispatchMgrInterface {
    int opened = 0;
    void Start() override {}
    void Stop() override {}
    int CreateListenSock(int, uint16_t) override { return -1; }
    int CreateSock(int type, uint32_t, uint16_t) override {
        if (type != TRANSPORT_TCP && type != TRANSPORT_TUDP) abort();
        // Numbers start at 1000 and do not repeat within one input. The count goes up when the
        // socket is made, so an attempt still counts if adding the connection then fails.
        return 1000 + opened++;
    }
    bool AddListenSock(int) override { return false; }
    // TCP connections succeed for a positive protocol while the UDP and TUDP ones below are
    // refused, so handlers meet both outcomes.
    bool AddTcpConnection(int protocol, const KEY&) override { return protocol > 0; }
    bool AddUdpConnection(int, const KEY&) override { return false; }
    bool AddTudpConnection(int, const KEY&, uint8_t, const uint8_t*, const HASH&) override { return false; }
    bool CloseConnection(const KEY&) override { return false; }
    int SendData(DataMsg&) override { return -1; }
    bool RecvData(DataMsg*, int32_t*) override { return false; }
    bool RecvTudpData(DataMsg*, int32_t*) override { return false; }
};

// No channel gets a peer group, so the channel's side of a reply runs with a null one.
ILivePeerGroup* NoGroup(const HASH&) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and kept for the whole process, so channel state carries over between inputs. The
    // group factory is set before CreateChannel, so it is in place when the channel is made.
    static CChannelMgr* channels = [] {
        SetLivePeerGroupFactory(&NoGroup);
        auto* mgr = new CChannelMgr();
        mgr->CreateChannel(Filled(0x22), "http://live.example/a.flv", "tag");
        return mgr;
    }();
    // Replies up to 100 bytes over the datagram maximum are let through, so the handlers also meet
    // lengths above it.
    if (size > kTrkMaxDatagram + 100) return 0;
    // An exact copy, so reads past the end are caught.
    std::vector<uint8_t> reply(data, data + size);
    // These stubs are new for each input, so opened starts at 0. They are declared before the
    // handle and so outlive it, as links holds plain pointers to them.
    Pool pool;
    Tasks tasks;
    Dispatch dispatch;
    TrackHandleLinks links;
    links.pool = &pool;
    links.tasks = &tasks;
    links.channels = channels;
    links.dispatch = &dispatch;
    links.listenPort = [] { return uint16_t(7000); };
    CTrackHandle handle(links);
    const uint32_t n = uint32_t(size);
    const uint8_t* r = reply.data();
    // The command is read only when 4 bytes are present; a shorter reply is treated as command 0
    // and still goes through the switch.
    const uint16_t command = size >= 4 ? TrkCommand(r) : 0;
    // Stays 0 for the commands that name no peer, so a single socket opened by one of their
    // handlers aborts.
    int allowed = 0;
    switch (command) {
    case kTrkLogin: handle.HdTammTrackerLogin(r, n); break;
    case kTrkHeartBeat: handle.HdHeartBeat(r, n); break;
    case kTrkShare: handle.HdAddSource(r, n); break;
    case kTrkUnshare: handle.HdDelSource(r, n); break;
    case kTrkGetPeers:
        handle.HdGetPeers(r, n);
        // The comparison comes first because the subtraction is unsigned and would wrap for a
        // reply shorter than its fixed part. Division drops a partial entry: two and a half
        // entries allow 2 connections.
        allowed = n >= kTrkPeersReplyBytes ? int((n - kTrkPeersReplyBytes) / kTrkPeerEntryBytes) : 0;
        break;
    case kTrkStunNotify:
        handle.HdStunNotify(r, n);
        allowed = 1;
        break;
    case kTrkHandshakeFlags: handle.HdSetHandshakeFlags(r, n); break;
    // Any other command lands here, including the 0 given to short replies unless a case above has
    // that value.
    default: handle.HdTracker0307(r, n); break;
    }
    if (dispatch.opened > allowed) abort();
    return 0;
}
