// A task's traffic counters, limits and statistics heartbeat.
#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/tasks/CTask.h"

void CTask::AddDownloadBytes(int32_t n, const KEY& key) {
    AutoPtr<CPeer> peer;
    const bool known = m_peers->FindPeer(key, peer);
    TaskTraffic::Source source = TaskTraffic::kOtherPeer;
    if (known) {
        peer->AddDownloadBytes(n);
        // A peer that told its miner user id is a miner from then on.
        if (peer->GetPeerKind() == 2) source = TaskTraffic::kMiner;
    } else if (key == KEY()) {
        source = TaskTraffic::kCdn;
    }
    m_traffic.AddDownload(n, source, m_mode.load() == 4, known);
}

void CTask::AddUploadBytes(int32_t n, const KEY& key) {
    AutoPtr<CPeer> peer;
    if (m_peers->FindPeer(key, peer)) peer->AddUploadBytes(n);
    m_traffic.AddUpload(n);
}

void CTask::SetDownSpeed(uint32_t limit) {
    if (!m_traffic.SetDownLimit(limit)) return;
    TammWriteLog(0, "Task %s SetDownSpeed %d\n", HashToHex(m_cfg.hash).c_str(), int(limit));
}

void CTask::SetTaskText(const char text[32]) { std::memcpy(m_taskText, text, sizeof m_taskText); }

void CTask::SendHeartbeat() {
    TaskTraffic::Beat beat;
    if (!m_traffic.TakeHeartbeat(GetStatus(), beat)) return;
    const int minerPeers = m_peers->GetPeerCount(2), trackerPeers = m_peers->GetPeerCount(1);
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
