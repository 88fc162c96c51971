// A task's pieces fetched from peers: the choice of piece and blocks, the request slots of each
// peer, received blocks and time-outs.
#include <cstring>
#include <cstdlib>

#include "p2p/core/base/tamm_log.h"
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

int32_t CTask::GetNextIndex(const TaskPeerView& peer, const TaskPlayView& view) {
    const uint8_t type = GetType();
    if (!m_mem || !m_seed) return -1;
    const uint32_t length = m_mem->GetBitfieldLength();
    if (length != peer.bitsLength) {
        if (peer.bitsLength != 0) TammWriteLog(4, "GetNextIndex bitfield length err,%d %d!!\n", int(length), int(peer.bitsLength));
        return -1;
    }
    const uint32_t n = uint32_t(TaskLimits::PieceCountOf(m_seed->GetFileLength(), m_seed->GetPieceLength()));
    if (n == 0 || (type != 13 && type != 15)) return -1;
    std::vector<uint8_t> have(length, 0), requested;
    for (uint32_t i = 0; i < n && i / 8 < length; ++i)
        if (m_mem->HasPiece(i)) have[i / 8] |= uint8_t(0x80u >> (i % 8));
    {
        CAutoLock guard(&m_pieceLock);
        requested = m_requestBits;
    }
    if (requested.size() != length) return -1;
    TaskSchedule::PieceChoice c;
    c.peerBits = peer.bits;
    c.haveBits = have.data();
    c.requestedBits = requested.data();
    c.bitfieldLength = length;
    c.pieceCount = n;
    c.mode = m_mode.load();
    c.peerKind = peer.kind;
    const uint32_t P = m_seed->GetPieceLength();
    c.startPiece = c.mode == 4 ? uint32_t(random()) % n : (P ? uint32_t(view.playPos / P) : 0);
    GetHttpRange(c.rangeFirst, c.rangeLast);
    c.agentDownloading = AgentDownloading();
    return TaskSchedule::ChooseNextPiece(c);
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
    const uint32_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t L = m_seed ? m_seed->GetFileLength() : 0;
    if (P == 0) return -1;
    AutoPtr<CPiece> piece = GetPiece(index);
    if (!piece) {
        const uint64_t size = GetPiecesMemSize();
        if (size >= kPiecesMemLimit) {
            TammWriteLog(4, "%s_%d memsize = %d\n", "DownNextPiece", 1, int(size));
            return -2;
        }
        const uint32_t length = uint32_t(TaskLimits::PieceLengthOf(L, P, uint64_t(index)));
        if (length == 0) return -1;
        const uint32_t timeout = (!view.playing || m_mode.load() == 4) ? 20000 : 10000;
        AddPiece(new CPiece(length, index, timeout));
        piece = GetPiece(index);
        if (!piece) return -1;
    }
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
