#include "p2p/core/api/LivePeerInstall.h"

#include <memory>
#include <mutex>

#include "p2p/core/api/MsgPool.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/peers/LivePeerHandler.h"

namespace {

// The pool's services as the live-peer handlers see them.
class PoolForLivePeers : public ILivePeerPool {
public:
    explicit PoolForLivePeers(CMsgPool* pool) : m_pool(pool) {}
    bool IsKeyExist(const KEY& key) override { return m_pool->IsKeyExist(key); }
    bool GetHashByKey(const KEY& key, HASH& out) override { return m_pool->GetHashByKey(key, out); }
    bool InsertKeyHash(const KEY& key, const HASH& hash) override { return m_pool->InsertKeyHash(key, hash); }
    void DelKeyHash(const KEY& key) override { m_pool->DelKeyHash(key); }
    bool IsUpLimit(const HASH& hash) override { return m_pool->IsUpLimit(hash); }
    bool IsDownLimit(const HASH& hash) override { return m_pool->IsDownLimit(hash); }
    bool IsFirstState255() override { return m_pool->IsFirstState255(); }
    void AddDownBytes(int32_t n) override { m_pool->AddDownBytes(n); }
    void AddUpBytes(int32_t n) override { m_pool->AddUpBytes(n); }

private:
    CMsgPool* m_pool;
};

struct Installed {
    std::unique_ptr<PoolForLivePeers> pool;
    std::unique_ptr<CLivePeerHandle> handler;
};

std::mutex g_mutex;
Installed g_installed;

}  // namespace

void InstallLivePeers(CMsgPool* pool) {
    InstallLivePeerGroups();
    if (!pool) return;
    std::lock_guard<std::mutex> guard(g_mutex);
    Installed next;
    next.pool.reset(new PoolForLivePeers(pool));
    LivePeerLinks links;
    links.pool = next.pool.get();
    links.cdn = pool->GetLiveHandle();
    next.handler.reset(new CLivePeerHandle(links));
    pool->SetLivePeerHandler(next.handler.get());
    // The handlers of an earlier run belonged to a pool that is gone.
    g_installed = std::move(next);
}
