/*
 * Gives pool tests objects that log the calls made to them and return answers chosen by the test.
 * Each double derives from an interface and from Recorder, so an override turns its arguments into
 * one Call in the list it inherits. A test hands the double to the code under test, runs it, then
 * reads the log back through calls(), names() or count(). Control flows the other way through
 * public fields and queues, such as a result code, a task map or a reply, which the test fills
 * before the call that uses them.
 */
#pragma once
// Recording stand-ins for the parts the message pool calls that this engine does not hold yet:
// the peer-wire and live-peer handlers, the tracker agent and its reply handler, the task
// manager, the miner tracker, the LAN search and the UPnP client. Each records its calls as text
// ("HdHave", "PostMsg urgent", ...) with the bytes it was given.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/core/base/tamm_event.h"
#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/LivePeerHandler.h"
#include "p2p/core/net/NetServiceLinks.h"
#include "p2p/core/peers/PeerLinks.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

namespace pooltest {

// One logged call. The bytes are an owned copy, so they stay readable after the caller's buffer is
// gone. A call that has no key or number to report leaves a default KEY and 0 here.
struct Call {
    std::string name;
    KEY key;
    std::string bytes;
    int a = 0;
};

// The log that the doubles share by inheritance. Its mutex covers both writing and reading, so
// calls may arrive from several threads while the test looks at the list.
class Recorder {
public:
    // With null bytes the logged string is empty and n is ignored. Otherwise exactly n bytes are
    // copied, zero bytes included, so n must not exceed the buffer.
    void record(const std::string& name, const KEY& key = KEY(), const uint8_t* bytes = nullptr, size_t n = 0,
                int a = 0) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back({name, key, bytes ? std::string(reinterpret_cast<const char*>(bytes), n) : "", a});
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Takes no lock here: calls() locks for itself, and std::mutex must not be locked twice by
        // one thread.
        for (const Call& c : calls()) out.push_back(c.name);
        return out;
    }
    // Compares whole names, so counting "PostMsg" leaves out calls logged as "PostMsg urgent".
    size_t count(const std::string& name) {
        size_t n = 0;
        for (const Call& c : calls()) n += c.name == name;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

class RecordingPeerWire : public IPeerWireHandler, public Recorder {
public:
    void on(const char* name, const DataMsg& m) { record(name, m.key, m.data, size_t(m.length)); }
    // The flag is folded into the logged name, so a test tells the two cases apart by name alone;
    // HdRequest does the same with its limit flag.
    void HdHandShake(const DataMsg& m, bool oursFirst) override {
        record(oursFirst ? "HdHandShake ours first" : "HdHandShake", m.key, m.data, size_t(m.length));
    }
    void HdChoke(const DataMsg& m) override { on("HdChoke", m); }
    void HdUnChoke(const DataMsg& m) override { on("HdUnChoke", m); }
    void HdInterested(const DataMsg& m) override { on("HdInterested", m); }
    void HdNotInterested(const DataMsg& m) override { on("HdNotInterested", m); }
    void HdHave(const DataMsg& m) override { on("HdHave", m); }
    void HdBitField(const DataMsg& m) override { on("HdBitField", m); }
    void HdRequest(const DataMsg& m, bool useLimit) override { on(useLimit ? "HdRequest limit" : "HdRequest now", m); }
    void HdPiece(const DataMsg& m) override { on("HdPiece", m); }
    void HdCancel(const DataMsg& m) override { on("HdCancel", m); }
    void HdMetafileReq(const DataMsg& m) override { on("HdMetafileReq", m); }
    void HdMetafileRsp(const DataMsg& m) override { on("HdMetafileRsp", m); }
    void HdReqTimeout(const DataMsg& m) override { on("HdReqTimeout", m); }
    void HdUnHave(const DataMsg& m) override { on("HdUnHave", m); }
    void HdConnected(const DataMsg& m) override { on("HdConnected", m); }
    void HdDisConnected(const DataMsg& m) override { on("HdDisConnected", m); }
    void HdMinerUserId(const DataMsg& m) override { on("HdMinerUserId", m); }
    void HdCmdDeclare(const DataMsg& m) override { on("HdCmdDeclare", m); }
    void HdFixCmd(const DataMsg& m) override { on("HdFixCmd", m); }
    void HdNotifyPeers(const DataMsg& m) override { on("HdNotifyPeers", m); }
    // The reason lands in Call::a. The answer is fixed at 0, unlike DownNextPieceAction, whose
    // answer the test sets through downNextResult.
    int TryDownNextPiece(const KEY& key, int reason) override {
        record("TryDownNextPiece", key, nullptr, 0, reason);
        return 0;
    }
    int DownNextPieceAction(const KEY& key, int reason) override {
        record("DownNextPieceAction", key, nullptr, 0, reason);
        return downNextResult;
    }
    int downNextResult = 0;
};

// The task side's handler of the agent's task records.
class RecordingTaskAgent : public ITaskAgentData, public Recorder {
public:
    // The order matters: record() copies the message first, and only then is the buffer handed to
    // AgentFreeBuffer. The log therefore never refers to the released buffer, and the caller must
    // not use msg afterwards.
    void agent(const char* name, const uint8_t* msg, int32_t length) {
        record(name, KEY(), msg, size_t(length));
        AgentFreeBuffer(AgentMsgBuffer(msg, size_t(length)));
    }
    void HdAgentM3u8(const uint8_t* msg, int32_t length) override { agent("HdAgentM3u8", msg, length); }
    void HdAgentM3u8Ts(const uint8_t* msg, int32_t length) override { agent("HdAgentM3u8Ts", msg, length); }
    void HdAgentRange(const uint8_t* msg, int32_t length) override { agent("HdAgentRange", msg, length); }
};

class RecordingLivePeers : public ILivePeerHandler, public Recorder {
public:
    void on(const char* name, const DataMsg& m) { record(name, m.key, m.data, size_t(m.length)); }
    void HdConnected(const DataMsg& m) override { on("HdConnected", m); }
    void HdDisConnected(const DataMsg& m) override { on("HdDisConnected", m); }
    void HdHandShake(const DataMsg& m) override { on("HdHandShake", m); }
    void HdBitfield(const DataMsg& m) override { on("HdBitfield", m); }
    void HdRequest(const DataMsg& m, bool useLimit) override { on(useLimit ? "HdRequest limit" : "HdRequest now", m); }
    void HdPieceResp(const DataMsg& m) override { on("HdPieceResp", m); }
    void HdPieceTimeOut(const DataMsg& m) override { on("HdPieceTimeOut", m); }
    void HdKeyFrameRsp(const DataMsg& m) override { on("HdKeyFrameRsp", m); }
    int DownNextPiece(const KEY& key, int reason) override {
        record("DownNextPiece", key, nullptr, 0, reason);
        return 0;
    }
};

class RecordingTrackHandle : public ITrackHandle, public Recorder {
public:
    void reply(const char* name, const uint8_t* r, uint32_t n) { record(name, KEY(), r, n); }
    void HdTammTrackerLogin(const uint8_t* r, uint32_t n) override { reply("HdTammTrackerLogin", r, n); }
    void HdHeartBeat(const uint8_t* r, uint32_t n) override { reply("HdHeartBeat", r, n); }
    void HdAddSource(const uint8_t* r, uint32_t n) override { reply("HdAddSource", r, n); }
    void HdDelSource(const uint8_t* r, uint32_t n) override { reply("HdDelSource", r, n); }
    void HdGetPeers(const uint8_t* r, uint32_t n) override { reply("HdGetPeers", r, n); }
    void HdTracker0307(const uint8_t* r, uint32_t n) override { reply("HdTracker0307", r, n); }
    void HdStunNotify(const uint8_t* r, uint32_t n) override { reply("HdStunNotify", r, n); }
    void HdSetHandshakeFlags(const uint8_t* r, uint32_t n) override { reply("HdSetHandshakeFlags", r, n); }
    // For these DataMsg calls only the key is logged; the message's data is not kept.
    void HdBtTrackerPeers(const DataMsg& m) override { record("HdBtTrackerPeers", m.key); }
    void SendBtHttpAnnounce(const DataMsg& m) override { record("SendBtHttpAnnounce", m.key); }
    void SendBtUdpConnect(const DataMsg& m) override { record("SendBtUdpConnect", m.key); }
    void SendBtUdpAnnounce(const DataMsg& m) override { record("SendBtUdpAnnounce", m.key); }
    // Packs the arguments into 41 bytes that a test can compare: hash at 0, idTail at 20, ip at
    // 32, port at 36, then one byte each for transport, versionClass and sourceFlag at 38, 39 and
    // 40. The ip and port keep the byte order they came in, and the last three are cut to their
    // low 8 bits.
    int AddOneTammPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, int transport,
                       int versionClass, int sourceFlag) override {
        uint8_t args[20 + 12 + 4 + 2 + 3];
        std::memcpy(args, hash.data, 20);
        std::memcpy(args + 20, idTail, 12);
        std::memcpy(args + 32, &ip, 4);
        std::memcpy(args + 36, &port, 2);
        args[38] = uint8_t(transport);
        args[39] = uint8_t(versionClass);
        args[40] = uint8_t(sourceFlag);
        record("AddOneTammPeer", KEY(), args, sizeof args);
        if (addResults.empty()) return 0;
        int r = addResults.front();
        addResults.pop_front();
        return r;
    }
    // Answers for AddOneTammPeer, used up one per call from the front. With {1, -1} queued, three
    // calls return 1, -1 and then 0, the answer for an empty queue.
    std::deque<int> addResults;
};

class RecordingTracker : public ITrackerAgent, public Recorder {
public:
    void GetPeerId(uint8_t out[20]) override { std::memcpy(out, peerId, 20); }
    bool IsLogin() override { return loggedIn; }
    bool loggedIn = true;
    uint32_t GetTrackerIp() override { return 0x0100007F; }
    void Login() override { record("Login"); }
    void PostMsg(const uint8_t* msg, bool urgent) override {
        // The message carries its own length in its first two bytes, high byte first, and that
        // length includes those two bytes: 01 2C means 300 bytes are copied from msg.
        size_t n = size_t(msg[0]) << 8 | msg[1];
        record(urgent ? "PostMsg urgent" : "PostMsg", KEY(), msg, n);
    }
    // On entry size is the room in buffer, on success the length of the reply. A reply larger than
    // the room stays at the front of the queue, with size untouched and false returned, so a call
    // with a bigger buffer can still fetch it.
    bool PopMsg(uint8_t* buffer, uint32_t& size) override {
        std::lock_guard<std::mutex> guard(m_replyMutex);
        if (m_replies.empty() || m_replies.front().size() > size) return false;
        std::memcpy(buffer, m_replies.front().data(), m_replies.front().size());
        size = uint32_t(m_replies.front().size());
        m_replies.pop_front();
        return true;
    }
    // Returns 0 at once when a reply is already queued. The lock is released before the wait,
    // because queueReply needs the same mutex to deliver the reply being waited for.
    int WaitMsg(unsigned int timeoutMs) override {
        {
            std::lock_guard<std::mutex> guard(m_replyMutex);
            if (!m_replies.empty()) return 0;
        }
        return m_event.Wait(timeoutMs);
    }
    void queueReply(const std::string& reply) {
        {
            std::lock_guard<std::mutex> guard(m_replyMutex);
            m_replies.push_back(reply);
        }
        // Set only after the push, so a thread woken by the event finds the reply in the queue.
        m_event.Set();
    }
    uint8_t peerId[20] = {'T', 'A', 'M', 'M', '0', '1', '2', '1', 'A', 'B', 'C', 'D', 1, 2, 3, 4, 5, 6, 7, 8};

private:
    std::mutex m_replyMutex;
    std::deque<std::string> m_replies;
    CThreadEvent m_event;
};

// A task manager with tasks and peers set up by the test (tasks have no peer tables yet);
// HASHes it does not hold get the task manager's answers for a missing task.
class ScriptedTasks : public ITaskMgr, public Recorder {
public:
    struct Task {
        int status = 1;
        int type = 13;
        bool finished = false;
        int peers = 0;
        int minerPeers = 0;
        int mode = 1;
        // A one-time flag: CheckNeedPeers returns true once and clears it, so the test must set it
        // again for another true.
        bool needPeers = false;
        uint64_t nextPos = 0;
        std::map<KEY, int> peerStatus;
        std::map<KEY, bool> needPiece;
    };
    std::map<HASH, Task> tasks;

    // The pointer goes into the map itself, so changes made through it persist. It stays valid
    // until that task is erased, even if others are added.
    Task* find(const HASH& h) {
        auto it = tasks.find(h);
        return it == tasks.end() ? nullptr : &it->second;
    }
    bool IsTaskExist(const HASH& h) override { return find(h) != nullptr; }
    int GetTaskStatus(const HASH& h) override { return find(h) ? find(h)->status : -1; }
    bool IsTaskFinished(const HASH& h) override { return find(h) && find(h)->finished; }
    int GetTaskType(const HASH& h) override { return find(h) ? find(h)->type : 0; }
    // Kind 2 selects minerPeers; any other kind gives peers.
    int GetPeerCount(const HASH& h, int kind) override {
        return find(h) ? (kind == 2 ? find(h)->minerPeers : find(h)->peers) : 0;
    }
    int GetDownloadMode(const HASH& h) override { return find(h) ? find(h)->mode : 0; }
    bool CheckNeedPeers(const HASH& h) override {
        Task* t = find(h);
        if (!t || !t->needPeers) return false;
        t->needPeers = false;
        return true;
    }
    // The hash is logged as the call's bytes and the flag as 0 or 1 in Call::a. The task's
    // needPeers is not changed.
    void SetPeersRequested(const HASH& h, bool r) override { record("SetPeersRequested", KEY(), h.data, 20, r); }
    uint64_t GetNextDownPos(const HASH& h) override { return find(h) ? find(h)->nextPos : 0; }
    void CancelPeerRequest(const HASH& /*h*/, const KEY& key, uint32_t index, uint32_t begin,
                           uint32_t length) override {
        // Logged as 12 bytes in host byte order, with begin at offset 4 and length at offset 8.
        uint32_t args[3] = {index, begin, length};
        record("CancelPeerRequest", key, reinterpret_cast<uint8_t*>(args), sizeof args);
    }
    void UpdateDownPacing(const HASH& /*h*/, int32_t size) override { record("UpdateDownPacing", KEY(), nullptr, 0, size); }
    void UpdateUpPacing(const HASH& /*h*/, int32_t size) override { record("UpdateUpPacing", KEY(), nullptr, 0, size); }
    // Only logs and answers; the key stays in peerStatus, so GetPeerStatus still finds it
    // afterwards.
    int DelOnePeer(const HASH& h, const KEY& key) override {
        record("DelOnePeer", key, h.data, 20);
        return find(h) ? 0 : -1;
    }
    int GetPeerStatus(const HASH& h, const KEY& key) override {
        Task* t = find(h);
        if (!t) return -1;
        auto it = t->peerStatus.find(key);
        return it == t->peerStatus.end() ? -1 : it->second;
    }
    bool PeerNeedPiece(const HASH& h, const KEY& key, uint32_t /*index*/) override {
        Task* t = find(h);
        // The count() test comes first because operator[] would insert a false entry for an
        // unknown key.
        return t && t->needPiece.count(key) && t->needPiece[key];
    }
    bool HasUpLimit(const HASH&) override { return false; }
    bool HasDownLimit(const HASH&) override { return false; }
    void OnTimer() override {}
    bool IsUploadLimited(const HASH&) override { return false; }
    bool IsDownloadLimited(const HASH&) override { return false; }
};

class RecordingMiner : public IMinerTracker, public Recorder {
public:
    void OnTimer() override { record("OnTimer"); }
    bool Idle() override { return idle; }
    bool idle = false;
    void QueryMiner(const HASH& h, uint64_t position, uint32_t length) override {
        // The length is widened to 64 bits so that both values fit one array: 16 bytes, position
        // first. The hash is not logged.
        uint64_t args[2] = {position, length};
        record("QueryMiner", KEY(), reinterpret_cast<uint8_t*>(args), sizeof args);
        (void)h;
    }
    // Unlike the tracker's PopMsg, this cuts a reply that is too long: with length 40, a 100-byte
    // reply yields its first 40 bytes, and the rest is lost because the reply has already left the
    // queue.
    bool PopMinerReply(uint8_t* buffer, uint32_t& length) override {
        if (replies.empty()) return false;
        std::string r = replies.front();
        replies.pop_front();
        length = uint32_t(std::min<size_t>(r.size(), length));
        std::memcpy(buffer, r.data(), length);
        return true;
    }
    std::deque<std::string> replies;
};

class RecordingLan : public ILanSearch, public Recorder {
public:
    void Start() override { record("Start"); }
    void Close() override { record("Close"); }
    void Search(const HASH& h) override { record("Search", KEY(), h.data, 20); }
    void OnTimer() override { record("OnTimer"); }
};

class RecordingUpnp : public IUpnpClient, public Recorder {
public:
    // The description becomes part of the name, so a test must look for "Init " followed by that
    // text.
    void Init(uint32_t /*ip*/, const char* description, bool /*strict*/) override { record(std::string("Init ") + description); }
    int MapPorts(uint16_t internal, uint16_t external) override {
        // Call::a holds the port when both sides are equal and -1 when they differ, so one number
        // shows whether the same port was asked for outside.
        record("MapPorts", KEY(), nullptr, 0, external == internal ? external : -1);
        return mapResult;
    }
    int mapResult = 0;
};

}  // namespace pooltest
