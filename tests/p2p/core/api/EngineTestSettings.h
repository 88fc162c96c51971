// The engine settings of a test that runs the whole engine against the stand-in on loopback.
#pragma once

#include <arpa/inet.h>

#include <string>

#include "p2p/core/base/EngineSettings.h"
#include "support/LanSearchPort.h"

namespace enginetest {

// `base` with the stand-in's live CDN as redirect service, the first-channel restart off, peers
// on loopback, and statistics and configuration refused at once (nothing listens on port 9).
inline CEngineSettings LoopbackSettings(CEngineSettings base, int liveCdnPort) {
    base.liveRedirectHost = "127.0.0.1:" + std::to_string(liveCdnPort);
    base.agentAllowPrivateTargets = true;  // the CDN is on loopback
    base.liveFirstChannelRestart = false;
    base.cloudCfgPort = 9;
    base.statisLogPort = 9;
    base.statisPort = 9;
    base.liveCdnDnsPort = 9;
    base.peerListenIp = inet_addr("127.0.0.1");
    base.lanSearchPort = testsupport::FreeLanSearchPort();
    return base;
}

}  // namespace enginetest
