#include "p2p/core/live/ILivePeerGroup.h"

#include <atomic>

namespace {
std::atomic<LivePeerGroupFactory> g_factory{nullptr};
}

void SetLivePeerGroupFactory(LivePeerGroupFactory factory) { g_factory.store(factory); }

ILivePeerGroup* CreateLivePeerGroup(const HASH& channel) {
    LivePeerGroupFactory factory = g_factory.load();
    return factory ? factory(channel) : nullptr;
}
