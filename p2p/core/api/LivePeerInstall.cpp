/*
 * Hands the live-peer handler a narrow view of the message pool and registers that handler with
 * the pool, once the channels' peer tables are set up.
 */
#include "p2p/core/api/LivePeerInstall.h"

#include "p2p/core/api/PoolHandlerInstall.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/peers/LivePeerHandler.h"

namespace {

// The pool's services as the live-peer handlers see them.
class PoolForLivePeers : public PoolServicesFor<ILivePeerPool> {
public:
    using PoolServicesFor::PoolServicesFor;
    bool IsKeyExist(const KEY& key) override { return m_pool->IsKeyExist(key); }
    bool IsFirstState255() override { return m_pool->IsFirstState255(); }
};

HandlerSlot<PoolForLivePeers, CLivePeerHandle> g_installed;

}  // namespace

void InstallLivePeers(CMsgPool* pool) {
    InstallLivePeerGroups();
    if (!pool) return;
    g_installed.Install(pool, [pool](PoolForLivePeers* services) {
        LivePeerLinks links;
        links.pool = services;
        links.cdn = pool->GetLiveHandle();
        std::unique_ptr<CLivePeerHandle> handler(new CLivePeerHandle(links));
        // The pool gets a raw pointer, while the owning pointer goes back to g_installed; the
        // handler must outlive the pool's use of it.
        pool->SetLivePeerHandler(handler.get());
        return handler;
    });
}
