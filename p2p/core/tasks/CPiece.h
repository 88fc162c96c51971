#pragma once
// One piece of a task being fetched from peers, held in memory while its 8192-byte blocks
// arrive: which blocks to ask for next, which requests have timed out, and the bytes once every
// block is held. No lock of its own: the task serialises the calls on one piece.
#include <cstdint>
#include <memory>
#include <vector>

#include "p2p/core/base/RefCountedObject.h"

class CPiece : public RefCountedObject {
public:
    enum BlockState : uint8_t { kMissing = 0, kHeld = 1, kRequested = 2 };

    CPiece(uint32_t length, int32_t index, uint32_t timeoutMs);
    ~CPiece() override;

    // Bytes newly stored; 0 when nothing was accepted. Only whole blocks are taken: the offset
    // is a block boundary and the data ends at a block boundary or at the piece's end.
    uint32_t WriteBlock(uint32_t offset, const uint8_t* data, uint32_t length);
    // Copies held bytes, stopping at the first block not held; nothing outside the piece.
    void ReadData(uint8_t* buffer, uint32_t offset, uint32_t length);
    uint32_t GetDownLength();
    bool IsFinished();
    bool IsAllRequested();
    bool ResetBlock(uint32_t block);
    // First block of the next request (its run marked requested now, `count` set to the run's
    // length), or -1; `lastRequest` is 1 when no other missing run is left.
    int32_t GetNextBlock(int32_t* lastRequest, int32_t* count);
    bool CheckTimeOut();
    uint32_t GetLength() const { return m_length; }
    int32_t GetIndex() const { return m_index; }
    uint32_t GetBlockCount() const { return m_blockCount; }
    BlockState GetBlockState(uint32_t block) const;

private:
    uint32_t BlockLength(uint32_t block) const;
    bool IsExpired(uint32_t block, uint64_t now) const;

    int32_t m_index;
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;  // null until first written
    std::vector<uint8_t> m_states;
    uint32_t m_length;
    uint32_t m_blockCount;
    std::vector<uint64_t> m_requestTimes;
    uint32_t m_timeoutMs;
};
