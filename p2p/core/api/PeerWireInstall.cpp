#include "p2p/core/api/PeerWireInstall.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/TaskPeerSide.h"
#include "p2p/core/peers/MsgHandle.h"
#include "p2p/core/peers/TrackHandle.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskAdmission.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {

// The pool's services as the peer-wire handler sees them.
class PoolForPeerWire : public IPeerWirePool {
public:
    explicit PoolForPeerWire(CMsgPool* pool) : m_pool(pool) {}
    bool GetHashByKey(const KEY& key, HASH& out) override { return m_pool->GetHashByKey(key, out); }
    bool InsertKeyHash(const KEY& key, const HASH& hash) override { return m_pool->InsertKeyHash(key, hash); }
    void DelKeyHash(const KEY& key) override { m_pool->DelKeyHash(key); }
    void AddDownBytes(int32_t n) override { m_pool->AddDownBytes(n); }
    void AddUpBytes(int32_t n) override { m_pool->AddUpBytes(n); }
    void SendHaveToPeers(const HASH& hash, uint32_t index) override { m_pool->SendHaveToPeers(hash, index); }
    bool IsUploadPaused() override { return m_pool->IsUploadPaused(); }
    void AddTimeoutKey(const KEY& key, uint8_t kind) override { m_pool->AddTimeoutKey(key, kind); }
    void AddWaitPieceKey(const KEY& key) override { m_pool->AddWaitPieceKey(key); }
    bool IsUpLimit(const HASH& hash) override { return m_pool->IsUpLimit(hash); }
    bool IsDownLimit(const HASH& hash) override { return m_pool->IsDownLimit(hash); }

private:
    CMsgPool* m_pool;
};

struct Installed {
    std::unique_ptr<PoolForPeerWire> pool;
    std::unique_ptr<CMsgHandle> handler;
};

std::mutex g_mutex;
Installed g_installed;

}  // namespace

CTaskPeerSide* EngineTaskPeerSide() {
    static CTaskPeerSide side;
    return &side;
}

void InstallPeerWire(CMsgPool* pool, std::function<uint16_t()> listenPort) {
    if (!pool) return;
    std::lock_guard<std::mutex> guard(g_mutex);
    Installed next;
    next.pool.reset(new PoolForPeerWire(pool));
    PeerWireLinks links;
    links.pool = next.pool.get();
    links.tasks = EngineTaskPeerSide();
    links.ownId = [](uint8_t out[20]) { CTrackerAgent::Instance()->GetPeerId(out); };
    links.handshakeFlags = [](uint8_t out[4]) { GetHandshakeFlags(out); };
    links.listenPort = std::move(listenPort);
    links.uploadOn = [] { return g_bUpload.load(); };
    links.p2pDownloadOn = [] { return g_bP2pDownload.load(); };
    links.freeSpace = [](const HASH& hash) { return DeleteOldTaskExceptHash(hash, nullptr) == 0; };
    links.metainfoKey = CEngineSettings::Get().metainfoScrambleKey;
    links.nowMs = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    next.handler.reset(new CMsgHandle(links));
    MsgPoolLinks poolLinks = pool->GetLinks();
    poolLinks.peerWire = next.handler.get();
    poolLinks.tasks = EngineTaskPeerSide();
    pool->SetLinks(poolLinks);
    // The handler of an earlier run belonged to a pool that is gone.
    g_installed = std::move(next);
}
