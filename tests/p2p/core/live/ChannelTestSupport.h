// Recording neighbours and a per-test world for the live-channel tests: a manual engine clock,
// recorded events and statistics records, a scripted agent and message pool, and a live peer
// table that keeps its peers in memory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/core/live/Channel.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/base/thread.h"
#include "tests/support/FlvRecords.h"

namespace channeltest {

struct Event {
    int32_t id;
    int32_t result;
    std::string text;
};

class RecordingEvents : public IChannelEvents {
public:
    void Push(int32_t id, int32_t result, const char* text) override {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back({id, result, text ? text : ""});
    }
    std::vector<Event> take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Event> out;
        out.swap(events);
        return out;
    }
    std::mutex mutex;
    std::vector<Event> events;
};

class RecordingStatis : public IChannelStatis {
public:
    bool AddOneImmediateLog(ImmediateLogItem* item) override {
        std::lock_guard<std::mutex> guard(mutex);
        if (!accept) return false;
        items.emplace_back(item);
        return true;
    }
    template <class T>
    std::vector<T*> of(uint32_t type) {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<T*> out;
        for (auto& item : items)
            if (item->type == type) out.push_back(static_cast<T*>(item.get()));
        return out;
    }
    std::mutex mutex;
    bool accept = true;
    std::vector<std::unique_ptr<ImmediateLogItem>> items;
};

class ScriptedAgent : public IChannelHttpAgent {
public:
    bool IsDownloading(const HASH&) override { return downloading; }
    std::atomic<bool> downloading{false};
};

class RecordingPool : public IChannelMsgPool {
public:
    void CacheOneLiveHttpReq(const HASH& hash) override {
        std::lock_guard<std::mutex> guard(mutex);
        queued.push_back(hash);
    }
    void DelOneTask(const HASH& hash) override {
        std::lock_guard<std::mutex> guard(mutex);
        deleted.push_back(hash);
    }
    std::mutex mutex;
    std::vector<HASH> queued;
    std::vector<HASH> deleted;
};

// A peer that remembers what it was told.
class MemoryPeer : public ILivePeer {
public:
    void SetPeerId(const uint8_t id[20]) override {
        std::lock_guard<std::mutex> g(m);
        std::memcpy(peerId, id, 20);
    }
    int GetStatus() override {
        std::lock_guard<std::mutex> g(m);
        return status;
    }
    bool SetStatus(int s) override {
        std::lock_guard<std::mutex> g(m);
        status = s;
        return true;
    }
    void SetBitField(const uint8_t map[kLiveMapBytes]) override {
        std::lock_guard<std::mutex> g(m);
        std::memcpy(bits, map, kLiveMapBytes);
    }
    void UpdateBitField(const uint8_t* map, int32_t s, int32_t mx, uint32_t, int32_t up) override {
        std::lock_guard<std::mutex> g(m);
        if (map)
            std::memcpy(bits, map, kLiveMapBytes);
        else
            std::memset(bits, 0xFF, kLiveMapBytes);
        start = s;
        max = mx;
        startup = up;
    }
    void GetPieceInfo(uint8_t map[kLiveMapBytes], int32_t& s, int32_t& mx, int32_t& up) override {
        std::lock_guard<std::mutex> g(m);
        std::memcpy(map, bits, kLiveMapBytes);
        s = start;
        mx = max;
        up = startup;
    }
    void ChangeRequestCount(bool add) override {
        std::lock_guard<std::mutex> g(m);
        outstanding += add ? 1 : -1;
        if (outstanding < 0) outstanding = 0;
    }
    int GetFreeRequestCount() override {
        std::lock_guard<std::mutex> g(m);
        return outstanding >= 8 ? 0 : 8 - outstanding;
    }
    void AddDownloadBytes(int32_t b) override {
        std::lock_guard<std::mutex> g(m);
        downloaded += b;
    }
    void AddUploadBytes(int32_t b) override {
        std::lock_guard<std::mutex> g(m);
        uploaded += b;
    }
    bool HasZeroVersion() override { return std::memcmp(peerId + 4, "000", 3) == 0; }
    int GetVersion() override {
        int v = 0;
        for (int i = 4; i < 8; ++i) v = v * 10 + (peerId[i] >= '0' && peerId[i] <= '9' ? peerId[i] - '0' : 0);
        return v;
    }

    std::mutex m;
    uint8_t peerId[20] = {};
    int status = 0;
    uint8_t bits[kLiveMapBytes] = {};
    int32_t start = 0, max = 0, startup = 0;
    int outstanding = 0;
    int64_t downloaded = 0, uploaded = 0;
};

class MemoryPeerGroup : public ILivePeerGroup {
public:
    void AddOnePeer(const KEY& key, uint32_t, uint16_t, bool, uint8_t, uint8_t, const uint8_t id[20]) override {
        std::lock_guard<std::mutex> g(m);
        auto* peer = new MemoryPeer();
        peer->SetPeerId(id);
        peers[key] = AutoPtr<MemoryPeer>(peer);
    }
    int DelOnePeer(const KEY& key, uint32_t&, uint32_t&) override {
        std::lock_guard<std::mutex> g(m);
        return peers.erase(key) ? 0 : -1;
    }
    bool FindPeer(const KEY& key, AutoPtr<ILivePeer>& out) override {
        std::lock_guard<std::mutex> g(m);
        auto it = peers.find(key);
        if (it == peers.end()) return false;
        it->second->AddRef();
        out = it->second.Get();
        return true;
    }
    bool FindPeerById(const uint8_t id[20], AutoPtr<ILivePeer>& out) override {
        std::lock_guard<std::mutex> g(m);
        for (auto& [key, peer] : peers)
            if (std::memcmp(peer->peerId + 8, id + 8, 12) == 0) {
                peer->AddRef();
                out = peer.Get();
                return true;
            }
        return false;
    }
    bool GetPeerKeyById(const uint8_t id[20], KEY& out) override {
        std::lock_guard<std::mutex> g(m);
        for (auto& [key, peer] : peers)
            if (std::memcmp(peer->peerId + 8, id + 8, 12) == 0) {
                out = key;
                return true;
            }
        return false;
    }
    bool PeerExists(const KEY& key) override {
        std::lock_guard<std::mutex> g(m);
        for (auto& [k, peer] : peers)
            if (k.ip == key.ip && k.port == key.port) return true;
        return false;
    }
    int GetPeerCount() override {
        std::lock_guard<std::mutex> g(m);
        return int(peers.size());
    }
    int GetPeerCountUnlocked() override { return GetPeerCount(); }
    int SendHeartBeat(const uint8_t*, int32_t start, int32_t max, uint32_t, int32_t startup) override {
        std::lock_guard<std::mutex> g(m);
        heartbeats.push_back({start, max, startup});
        return 0;
    }
    MemoryPeer* peer(const KEY& key) {
        std::lock_guard<std::mutex> g(m);
        auto it = peers.find(key);
        return it == peers.end() ? nullptr : it->second.Get();
    }

    struct Beat {
        int32_t start, max, startup;
    };
    std::mutex m;
    std::map<KEY, AutoPtr<MemoryPeer>> peers;
    std::vector<Beat> heartbeats;
};

inline long g_randomValue = 80;  // r >= 70: the 20-second delay
inline long FixedRandom() { return g_randomValue; }
inline ILivePeerGroup* MakeMemoryGroup(const HASH&) { return new MemoryPeerGroup(); }

constexpr uint64_t kStartTick = 1000000;

// Installs the recording neighbours and a manual clock for one test.
class ChannelWorld : public ::testing::Test {
protected:
    void SetUp() override {
        TammUseManualTick(kStartTick);
        saved = CEngineSettings::Get();
        CEngineSettings s = saved;
        s.liveFirstChannelRestart = false;
        CEngineSettings::Set(s);
        CChannel::ResetOneShotRestart();
        g_randomValue = 80;
        ChannelLinks::SetRandom(&FixedRandom);
        ChannelLinks::SetEvents(&events);
        ChannelLinks::SetStatis(&statis);
        ChannelLinks::SetHttpAgent(&agent);
        ChannelLinks::SetMsgPool(&pool);
        ChannelLinks::SetLocalHttpPort(5123);
        SetLivePeerGroupFactory(&MakeMemoryGroup);
        hash.data[0] = 0xAB;
        hash.data[19] = 0x01;
    }
    void TearDown() override {
        SetLivePeerGroupFactory(nullptr);
        ChannelLinks::SetRandom(nullptr);
        ChannelLinks::SetEvents(nullptr);
        ChannelLinks::SetStatis(nullptr);
        ChannelLinks::SetHttpAgent(nullptr);
        ChannelLinks::SetMsgPool(nullptr);
        ChannelLinks::SetLocalHttpPort(0);
        CEngineSettings::Set(saved);
        TammSetTickSource(nullptr);
    }

    const testsupport::FlvRecords& clip() {
        const auto& c = testsupport::FlvRecords::clip();
        if (!c.ok()) ADD_FAILURE() << "test clip: " << c.error();
        return c;
    }
    AutoPtr<CChannel> makeChannel(const char* url = "http://live.example/stream.flv?sign=1", const char* tag = "tag") {
        auto* channel = new CChannel(hash, url, tag);
        channel->SetState(1);
        return AutoPtr<CChannel>(channel);
    }
    // Stores the clip's header and starts the stream window as the CDN's header answer does.
    void startStream(CChannel& channel, int32_t startup, int32_t start, int32_t max) {
        std::string header = clip().header();
        int32_t len = int32_t(header.size());
        ASSERT_EQ(0, channel.SetMetaData(reinterpret_cast<const uint8_t*>(header.data()), &len));
        channel.SetMaxIdx(max);
        ASSERT_EQ(1, channel.UpdateBitField(0, startup, start, max, true, true));
    }
    bool writeClipPiece(CChannel& channel, int32_t index) {
        std::string piece = clip().piece(index);
        auto sha = clip().sha1(index);
        return channel.WritePiece(index, sha.data(), reinterpret_cast<const uint8_t*>(piece.data()));
    }
    std::vector<int32_t> eventIds() {
        std::vector<int32_t> ids;
        for (auto& e : events.take()) ids.push_back(e.id);
        return ids;
    }

    CEngineSettings saved;
    RecordingEvents events;
    RecordingStatis statis;
    ScriptedAgent agent;
    RecordingPool pool;
    HASH hash;
};

}  // namespace channeltest
