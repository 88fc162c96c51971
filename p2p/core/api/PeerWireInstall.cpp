#include "p2p/core/api/PeerWireInstall.h"

#include <chrono>
#include <memory>

#include "p2p/core/api/PoolHandlerInstall.h"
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
class PoolForPeerWire : public PoolServicesFor<IPeerWirePool> {
public:
    using PoolServicesFor::PoolServicesFor;
    void SendHaveToPeers(const HASH& hash, uint32_t index) override { m_pool->SendHaveToPeers(hash, index); }
    bool IsUploadPaused() override { return m_pool->IsUploadPaused(); }
    void AddTimeoutKey(const KEY& key, uint8_t kind) override { m_pool->AddTimeoutKey(key, kind); }
    void AddWaitPieceKey(const KEY& key) override { m_pool->AddWaitPieceKey(key); }
};

HandlerSlot<PoolForPeerWire, CMsgHandle> g_installed;

}  // namespace

CTaskPeerSide* EngineTaskPeerSide() {
    static CTaskPeerSide side;
    return &side;
}

void InstallPeerWire(CMsgPool* pool, std::function<uint16_t()> listenPort) {
    if (!pool) return;
    g_installed.Install(pool, [pool, &listenPort](PoolForPeerWire* services) {
        PeerWireLinks links;
        links.pool = services;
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
        std::unique_ptr<CMsgHandle> handler(new CMsgHandle(links));
        MsgPoolLinks poolLinks = pool->GetLinks();
        poolLinks.peerWire = handler.get();
        poolLinks.tasks = EngineTaskPeerSide();
        pool->SetLinks(poolLinks);
        return handler;
    });
}
