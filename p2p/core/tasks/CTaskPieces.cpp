// A task's pieces fetched from peers: the choice of piece and blocks, the request slots of each
// peer, received blocks and time-outs.
#include <cstring>
#include <cstdlib>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/CTask.h"
#include "p2p/core/tasks/TaskLimits.h"

namespace {
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
bool bitOf(const uint8_t* bits, uint32_t length, uint32_t i) { return i / 8 < length && (bits[i / 8] & (0x80u >> (i % 8))); }
constexpr uint32_t kBlock = 8192;
// A requested block becomes missing again; a held one stays held.
void giveBack(CPiece* piece, uint32_t block) {
    if (piece->GetBlockState(block) == CPiece::kRequested) piece->ResetBlock(block);
}
}  // namespace

bool CTask::FillChoice(const TaskPeerView& peer, TaskSchedule::PieceChoice& c, std::vector<uint8_t>& have,
                       std::vector<uint8_t>& requested) {
    if (!m_mem || !m_seed) return false;
    const uint32_t length = m_mem->GetBitfieldLength();
    if (length != peer.bitsLength) {
        if (peer.bitsLength != 0) TammWriteLog(4, "GetNextIndex bitfield length err,%d %d!!\n", int(length), int(peer.bitsLength));
        return false;
    }
    const uint32_t n = uint32_t(TaskLimits::PieceCountOf(m_seed->GetFileLength(), m_seed->GetPieceLength()));
    if (n == 0) return false;
    have.assign(length, 0);
    for (uint32_t i = 0; i < n && i / 8 < length; ++i)
        if (m_mem->HasPiece(i)) have[i / 8] |= uint8_t(0x80u >> (i % 8));
    {
        CAutoLock guard(&m_pieceLock);
        requested = m_requestBits;
    }
    if (requested.size() != length) return false;
    c.peerBits = peer.bits;
    c.haveBits = have.data();
    c.requestedBits = requested.data();
    c.bitfieldLength = length;
    c.pieceCount = n;
    c.peerKind = peer.kind;
    return true;
}

int32_t CTask::GetNextIndex(const TaskPeerView& peer, const TaskPlayView& view) {
    const uint8_t type = GetType();
    TaskSchedule::PieceChoice c;
    std::vector<uint8_t> have, requested;
    if (!FillChoice(peer, c, have, requested) || (type != 13 && type != 15)) return -1;
    c.mode = m_mode.load();
    const uint32_t P = m_seed->GetPieceLength();
    c.startPiece = c.mode == 4 ? uint32_t(random()) % c.pieceCount : (P ? uint32_t(view.playPos / P) : 0);
    GetHttpRange(c.rangeFirst, c.rangeLast);
    c.agentDownloading = AgentDownloading();
    return TaskSchedule::ChooseNextPiece(c);
}

int32_t CTask::GetFirstIndex(const TaskPeerView& peer) {
    TaskSchedule::PieceChoice c;
    std::vector<uint8_t> have, requested;
    if (!FillChoice(peer, c, have, requested)) return -1;
    return TaskSchedule::ChooseFirstPiece(c);
}

AutoPtr<CPiece> CTask::StartPiece(int32_t index, uint32_t timeout, bool& memoryFull) {
    memoryFull = false;
    const uint32_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t L = m_seed ? m_seed->GetFileLength() : 0;
    if (P == 0 || index < 0) return AutoPtr<CPiece>();
    CAutoLock guard(&m_pieceLock);
    auto it = m_pieces.find(index);
    if (it != m_pieces.end()) return it->second;
    if (GetPiecesMemSize() >= kPiecesMemLimit) {
        memoryFull = true;
        return AutoPtr<CPiece>();
    }
    const uint32_t length = uint32_t(TaskLimits::PieceLengthOf(L, P, uint64_t(index)));
    if (length == 0) return AutoPtr<CPiece>();
    // Found and inserted under one lock: two peers starting the same piece share it.
    AutoPtr<CPiece> piece(new CPiece(length, index, timeout));
    m_pieces[index] = piece;
    return piece;
}

int32_t CTask::FindStartedPiece(const TaskPeerView& peer) {
    if (!peer.bits) return -1;
    CAutoLock guard(&m_pieceLock);
    for (auto& entry : m_pieces) {
        if (!bitOf(peer.bits, peer.bitsLength, uint32_t(entry.first))) continue;
        CPiece* piece = entry.second.Get();
        for (uint32_t b = 0; b < piece->GetBlockCount(); ++b)
            if (piece->GetBlockState(b) == CPiece::kMissing) return entry.first;
    }
    return -1;
}

uint64_t CTask::GetPiecesMemSize() {
    CAutoLock guard(&m_pieceLock);
    uint64_t total = 0;
    for (auto& entry : m_pieces) total += entry.second->GetDownLength();
    return total;
}

int CTask::DownNextPiece(TaskPeerView& peer, const TaskPlayView& view, uint8_t request[17]) {
    const uint8_t type = GetType();
    int32_t index = -1;
    if (view.keepRunning || !view.playing || type == 13 || type == 15) index = FindStartedPiece(peer);
    if (index < 0) {
        index = GetNextIndex(peer, view);
        if (index < 0) return index;
    }
    const uint32_t timeout = (!view.playing || m_mode.load() == 4) ? 20000 : 10000;
    bool memoryFull = false;
    AutoPtr<CPiece> piece = StartPiece(index, timeout, memoryFull);
    if (memoryFull) {
        TammWriteLog(4, "%s_%d memsize = %d\n", "DownNextPiece", 1, int(GetPiecesMemSize()));
        return -2;
    }
    if (!piece) return -1;
    int32_t lastRequest = 0, count = peer.multiBlock ? 8 : 1;
    int32_t block;
    {
        CAutoLock guard(&m_pieceLock);
        block = piece->GetNextBlock(&lastRequest, &count);
    }
    if (block < 0) {
        TammWriteLog(5, "########### no exist piece to download\n");
        return -2;
    }
    if (lastRequest) SetPieceRequested(uint32_t(index));
    const uint32_t offset = uint32_t(block) * kBlock;
    const uint32_t rest = piece->GetLength() - offset;
    const uint32_t length = std::min<uint32_t>(uint32_t(count) * kBlock, rest);
    putBe32(request, 13);
    request[4] = 6;
    putBe32(request + 5, uint32_t(index));
    putBe32(request + 9, offset);
    putBe32(request + 13, length);
    AddPeerRequest(peer, index, offset);
    return 0;
}

bool CTask::DownNextRange(TaskPeerView& peer, const TaskPlayView& view, TaskByteRange& out) {
    const int32_t index = GetFirstIndex(peer);
    if (index < 0) return false;
    bool memoryFull = false;
    AutoPtr<CPiece> piece = StartPiece(index, view.playing ? 10000 : 20000, memoryFull);
    if (!piece) return false;
    int32_t lastRequest = 0, count = peer.multiBlock ? 8 : 1;
    int32_t block;
    {
        CAutoLock guard(&m_pieceLock);
        block = piece->GetNextBlock(&lastRequest, &count);
    }
    if (lastRequest) SetPieceRequested(uint32_t(index));
    if (block < 0) return false;
    const uint32_t offset = uint32_t(block) * kBlock;
    out.offset = uint64_t(index) * m_seed->GetPieceLength() + offset;
    out.length = std::min<uint64_t>(uint64_t(count) * kBlock, piece->GetLength() - offset);
    AddPeerRequest(peer, index, offset);
    return true;
}

template <typename Fn>
bool CTask::WithPeer(const KEY& key, Fn fn) {
    AutoPtr<CPeer> peer;
    if (!m_peers->FindPeer(key, peer)) return false;
    const std::vector<uint8_t> bits = peer->GetBitField();
    TaskPeerView view;
    view.bits = bits.empty() ? nullptr : bits.data();
    view.bitsLength = uint32_t(bits.size());
    view.kind = peer->GetPeerKind();
    view.multiBlock = peer->HasZeroVersion() && peer->GetNatType() == 0;
    CAutoLock guard(&m_requestLock);
    CPeer::RequestSlots& slots = peer->Slots();
    for (int s = 0; s < 2; ++s) {
        view.slotIndex[s] = slots.index[s];
        view.slotOffset[s] = slots.offset[s];
    }
    view.slotCount = slots.count;
    const int status = peer->GetStatus();
    view.status = status;
    fn(*peer, view);
    for (int s = 0; s < 2; ++s) {
        slots.index[s] = view.slotIndex[s];
        slots.offset[s] = view.slotOffset[s];
    }
    slots.count = view.slotCount;
    // Only a change of the slots moves the status; the handler sets it otherwise.
    if (view.status != status) peer->SetStatus(view.status);
    return true;
}

bool CTask::SetPeerFullBitField(const KEY& key) {
    const uint32_t n = m_mem ? m_mem->GetBitfieldLength() : 0;
    const uint64_t count = m_seed ? TaskLimits::PieceCountOf(m_seed->GetFileLength(), m_seed->GetPieceLength()) : 0;
    if (n == 0 || count == 0) return false;
    AutoPtr<CPeer> peer;
    if (!m_peers->FindPeer(key, peer)) return false;
    std::vector<uint8_t> bits(n, 0xFF);
    // Only the real pieces' bits: a bit past the last piece is never a piece to ask for.
    if (count % 8) bits[n - 1] = uint8_t(0xFF << (8 - count % 8));
    peer->SetBitField(bits.data(), int32_t(n));
    peer->SetStatus(2);
    return true;
}

int CTask::DownNextPiece(const KEY& key, const TaskPlayView& view, uint8_t request[17], uint64_t nowMs) {
    int r = -1;
    WithPeer(key, [&](CPeer& peer, TaskPeerView& v) {
        r = DownNextPiece(v, view, request);
        if (r == 0) peer.Slots().lastMs = nowMs;
    });
    return r;
}

bool CTask::DownNextRange(const KEY& key, const TaskPlayView& view, TaskByteRange& out, uint64_t nowMs) {
    bool r = false;
    WithPeer(key, [&](CPeer& peer, TaskPeerView& v) {
        r = DownNextRange(v, view, out);
        if (r) peer.Slots().lastMs = nowMs;
    });
    return r;
}

bool CTask::RemoveReceivedRequest(const KEY& key, int32_t index, uint32_t offset, uint32_t length, uint64_t nowMs) {
    bool r = false;
    WithPeer(key, [&](CPeer& peer, TaskPeerView& v) {
        r = RemoveReceivedRequest(v, index, offset, length);
        if (r) peer.Slots().lastMs = nowMs;
    });
    return r;
}

bool CTask::CancelRequest(const KEY& key, int32_t index, uint32_t offset, uint32_t length) {
    bool r = false;
    WithPeer(key, [&](CPeer&, TaskPeerView& v) { r = CancelRequest(v, index, offset, length); });
    return r;
}

bool CTask::RemovePeerRequest(const KEY& key, int32_t index, uint32_t offset) {
    bool r = false;
    WithPeer(key, [&](CPeer&, TaskPeerView& v) { r = RemovePeerRequest(v, index, offset); });
    return r;
}

bool CTask::ReleasePeerRequests(const KEY& key) {
    return WithPeer(key, [&](CPeer&, TaskPeerView& v) {
        while (v.slotCount > 0) {
            const int s = v.slotCount - 1;
            const int32_t index = v.slotIndex[s];
            const uint32_t offset = v.slotOffset[s];
            // Every block the request asked for goes back, not only its first.
            if (!CancelRequest(v, index, offset, v.multiBlock ? 8 * kBlock : kBlock)) {
                RemovePeerRequest(v, index, offset);
                ClearPieceRequested(uint32_t(index));
            }
        }
    });
}

int CTask::ReleaseStaleRequests(uint64_t nowMs, uint64_t timeoutMs) {
    std::vector<KEY> stale;
    {
        CAutoLock guard(&m_requestLock);
        m_peers->ForEach([&](const KEY& key, CPeer& peer) {
            const CPeer::RequestSlots& s = peer.Slots();
            if (s.count > 0 && nowMs - s.lastMs >= timeoutMs) stale.push_back(key);
        });
    }
    for (const KEY& key : stale) {
        TammWriteLog(3, "block requests of a peer timed out, task %s\n", HashToHex(m_cfg.hash).c_str());
        ReleasePeerRequests(key);
    }
    return int(stale.size());
}

int CTask::GetPeerRequestCount(const KEY& key) {
    int count = 0;
    WithPeer(key, [&](CPeer&, TaskPeerView& v) { count = v.slotCount; });
    return count;
}

int CTask::WriteBlock(const uint8_t* data, uint32_t length, int32_t index, uint32_t offset) {
    if (!data || index < 0 || (m_mem && m_mem->HasPiece(uint32_t(index)))) return 0;
    AutoPtr<CPiece> piece = GetPiece(index);
    if (!piece) return 0;
    std::vector<uint8_t> bytes;
    {
        CAutoLock guard(&m_pieceLock);
        if (piece->IsFinished()) return 0;
        piece->WriteBlock(offset, data, length);
        if (!piece->IsFinished()) return 0;
        bytes.resize(piece->GetLength());
        piece->ReadData(bytes.data(), 0, piece->GetLength());
    }
    TammWriteLog(0, "one piece downloaded index %d\n", index);
    const int r = WriteData(bytes.data(), uint32_t(bytes.size()), uint32_t(index), 0);
    SetDownloadPos(m_downloadCursor.load());  // past the pieces now complete
    RemovePiece(index);
    return r;
}

int CTask::CheckTimeStamp() {
    CAutoLock guard(&m_pieceLock);
    if (m_pieces.empty()) return 1;
    for (auto it = m_pieces.begin(); it != m_pieces.end();) {
        if (m_mem && m_mem->HasPiece(uint32_t(it->first))) {
            TammWriteLog(0, "%s_%d release downloaded piece %d\n", "CheckTimeStamp", 1, it->first);
            it = m_pieces.erase(it);
            continue;
        }
        if (!it->second->IsFinished() && it->second->CheckTimeOut()) {
            const uint32_t i = uint32_t(it->first);
            if (i / 8 < m_requestBits.size()) m_requestBits[i / 8] &= uint8_t(~(0x80u >> (i % 8)));
        }
        ++it;
    }
    return 0;
}

void CTask::AddPeerRequest(TaskPeerView& peer, int32_t index, uint32_t offset) {
    CAutoLock guard(&m_requestLock);
    if (peer.slotCount < 2) ++peer.slotCount;
    peer.slotIndex[peer.slotCount - 1] = index;
    peer.slotOffset[peer.slotCount - 1] = offset;
    if (peer.slotCount == 2) peer.status = 3;
}

bool CTask::RemovePeerRequest(TaskPeerView& peer, int32_t index, uint32_t offset) {
    CAutoLock guard(&m_requestLock);
    for (int s = 0; s < peer.slotCount; ++s) {
        if (peer.slotIndex[s] != index || peer.slotOffset[s] != offset) continue;
        const int lastSlot = peer.slotCount - 1;
        if (s != lastSlot) {
            peer.slotIndex[s] = peer.slotIndex[lastSlot];
            peer.slotOffset[s] = peer.slotOffset[lastSlot];
        }
        peer.slotIndex[lastSlot] = -1;
        peer.slotOffset[lastSlot] = 0;
        --peer.slotCount;
        peer.status = 2;
        return true;
    }
    return false;
}

bool CTask::RemoveReceivedRequest(TaskPeerView& peer, int32_t index, uint32_t offset, uint32_t length) {
    const int64_t n = m_seed ? int64_t(TaskLimits::PieceCountOf(m_seed->GetFileLength(), m_seed->GetPieceLength())) : 0;
    if (index != n - 1 && length % kBlock != 0) return false;
    return RemovePeerRequest(peer, index, offset);
}

bool CTask::CancelRequest(TaskPeerView& peer, int32_t index, uint32_t offset, uint32_t length) {
    AutoPtr<CPiece> piece = GetPiece(index);
    if (!piece) return false;
    {
        CAutoLock guard(&m_pieceLock);
        const uint32_t blocks = (length + kBlock - 1) / kBlock;
        for (uint32_t k = 0; k < blocks; ++k) giveBack(piece.Get(), (offset + k * kBlock) / kBlock);
    }
    ClearPieceRequested(uint32_t(index));
    RemovePeerRequest(peer, index, offset);
    return true;
}

bool CTask::ResetPeerRequests(TaskPeerView& peer) {
    CAutoLock guard(&m_requestLock);
    for (int s = 0; s < 2; ++s) {
        if (peer.slotIndex[s] < 0) continue;
        AutoPtr<CPiece> piece = GetPiece(peer.slotIndex[s]);
        if (!piece) continue;
        {
            CAutoLock pieces(&m_pieceLock);
            giveBack(piece.Get(), peer.slotOffset[s] / kBlock);
        }
        ClearPieceRequested(uint32_t(peer.slotIndex[s]));
    }
    return true;
}
