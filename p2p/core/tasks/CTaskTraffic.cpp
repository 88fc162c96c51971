// A task's traffic counters, limits and statistics heartbeat.
#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/tasks/CTask.h"

void CTask::AddDownloadBytes(int32_t n, bool peerKnown, int kind, bool cdn) {
    TaskTraffic::Source source = TaskTraffic::kOtherPeer;
    if (peerKnown)
        source = kind == 2 ? TaskTraffic::kMiner : TaskTraffic::kOtherPeer;
    else if (cdn)
        source = TaskTraffic::kCdn;
    m_traffic.AddDownload(n, source, m_mode.load() == 4, peerKnown);
    if (peerKnown) m_traffic.AddKindBytes(kind, n);
}

void CTask::SetDownSpeed(uint32_t limit) {
    if (!m_traffic.SetDownLimit(limit)) return;
    TammWriteLog(0, "Task %s SetDownSpeed %d\n", HashToHex(m_cfg.hash).c_str(), int(limit));
}

void CTask::SetTaskText(const char text[32]) { std::memcpy(m_taskText, text, sizeof m_taskText); }

void CTask::SendHeartbeat(int minerPeers, int trackerPeers) {
    TaskTraffic::Beat beat;
    if (!m_traffic.TakeHeartbeat(GetStatus(), beat)) return;
    auto* item = new ImmediateLogHeartbeat();
    item->sequence = beat.sequence;
    item->state = GetStatus();
    std::string hex = HashToHex(m_cfg.hash);
    for (char& ch : hex) ch = char(toupper(static_cast<unsigned char>(ch)));
    SetLogHashText(item->hashText, hex.c_str());
    item->playId.assign(m_taskText, strnlen(m_taskText, sizeof m_taskText));
    const int32_t values[9] = {int32_t(beat.cdn >> 10), minerPeers, int32_t(beat.miner >> 10), 0, 0, 0, trackerPeers,
                               int32_t(beat.other >> 10), int32_t(beat.upload >> 10)};
    std::memcpy(item->counters, values, sizeof values);
    ChannelLinks::AddOneImmediateLog(item);
}
