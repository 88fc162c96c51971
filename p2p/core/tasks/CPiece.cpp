/*
 * Tracks one piece as a row of blocks, each missing, requested or held, with a buffer and a
 * request time per block. GetNextBlock turns missing blocks into requested ones, WriteBlock makes
 * them held, and CheckTimeOut returns overdue requests to missing. The three vectors share the
 * block index and keep the size set in the constructor. Public methods that take a block or byte
 * range check it, while the private helpers rely on a block index below m_blockCount.
 */
#include "p2p/core/tasks/CPiece.h"

#include <cstring>

#include "p2p/core/base/thread.h"
#include "p2p/core/tasks/TaskLimits.h"

using TaskLimits::kBlockSize;

CPiece::CPiece(uint32_t length, int32_t index, uint32_t timeoutMs)
    : m_index(index),
      m_length(length),
      // 64-bit so that a length near 4 GiB does not wrap to a handful of blocks.
      m_blockCount(uint32_t((uint64_t(length) + kBlockSize - 1) / kBlockSize)),
      m_timeoutMs(timeoutMs) {
    m_blocks.resize(m_blockCount);
    m_states.assign(m_blockCount, kMissing);
    m_requestTimes.assign(m_blockCount, 0);
}

CPiece::~CPiece() = default;

// The last block may be short: a 20000-byte piece has 3 blocks, the last of 20000 - 16384 = 3616
// bytes. A block past the end would make the subtraction wrap.
uint32_t CPiece::BlockLength(uint32_t block) const {
    uint64_t start = uint64_t(block) * kBlockSize;
    uint64_t rest = m_length - start;
    return rest < kBlockSize ? uint32_t(rest) : kBlockSize;
}

// The limit itself is still in time: a request made at 1000 with a timeout of 500 expires at 1501.
// Held and missing blocks never expire.
bool CPiece::IsExpired(uint32_t block, uint64_t now) const {
    return m_states[block] == kRequested && now > m_requestTimes[block] + m_timeoutMs;
}

CPiece::BlockState CPiece::GetBlockState(uint32_t block) const {
    return block < m_blockCount ? BlockState(m_states[block]) : kMissing;
}

// The block's state is not consulted, so data arriving after its request timed out is still
// accepted. A block delivered twice adds nothing to the returned total.
uint32_t CPiece::WriteBlock(uint32_t offset, const uint8_t* data, uint32_t length) {
    const uint64_t end = uint64_t(offset) + length;
    if (!data || end > m_length) return 0;
    // A block is stored at its full length or not at all, so reads never pass a short buffer.
    if (offset % kBlockSize != 0 || (end % kBlockSize != 0 && end != m_length)) return 0;
    uint32_t block = offset / kBlockSize;
    uint32_t stored = 0;
    for (uint64_t pos = offset; pos < end; pos += kBlockSize, ++block) {
        uint32_t n = BlockLength(block);
        if (!m_blocks[block]) {
            m_blocks[block].reset(new uint8_t[n]);
            std::memcpy(m_blocks[block].get(), data + (pos - offset), n);
            stored += n;
        }
        m_states[block] = kHeld;
    }
    return stored;
}

// Gives no sign of a short copy, so callers need to know beforehand that the range is held.
// Reading 400 bytes at offset 8000 takes 192 from block 0 and 208 from block 1.
void CPiece::ReadData(uint8_t* buffer, uint32_t offset, uint32_t length) {
    const uint64_t end = uint64_t(offset) + length;
    if (!buffer || end > m_length) return;
    uint64_t pos = offset;
    while (pos < end) {
        uint32_t block = uint32_t(pos / kBlockSize);
        if (!m_blocks[block]) return;
        uint64_t inBlock = pos % kBlockSize;
        uint64_t n = BlockLength(block) - inBlock;
        if (n > end - pos) n = end - pos;
        std::memcpy(buffer + (pos - offset), m_blocks[block].get() + inBlock, size_t(n));
        pos += n;
    }
}

uint32_t CPiece::GetDownLength() {
    uint32_t held = 0;
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        if (m_states[i] == kHeld) held += BlockLength(i);
    }
    return held;
}

bool CPiece::IsFinished() {
    for (uint8_t s : m_states)
        if (s != kHeld) return false;
    return true;
}

// Overdue requests still count as requested here until CheckTimeOut turns them back to missing.
bool CPiece::IsAllRequested() {
    for (uint8_t s : m_states)
        if (s == kMissing) return false;
    return true;
}

bool CPiece::ResetBlock(uint32_t block) {
    if (block >= m_blockCount || m_states[block] == kMissing) return false;
    m_states[block] = kMissing;
    return true;
}

int32_t CPiece::GetNextBlock(int32_t* lastRequest, int32_t* count) {
    if (!lastRequest || !count) return -1;
    const uint64_t now = TammGetTickCount();
    const uint32_t want = *count > 0 ? uint32_t(*count) : 1;
    *lastRequest = 0;
    uint32_t bestStart = 0, bestLength = 0, runs = 0;
    for (uint32_t i = 0; i < m_blockCount;) {
        if (m_states[i] != kMissing) {
            ++i;
            continue;
        }
        ++runs;
        uint32_t start = i, length = 0;
        // A run begins at a missing block but may continue through overdue ones. It is cut at
        // `want`, so 4 missing blocks with a want of 3 make two runs, and lastRequest stays 0.
        while (length < want && i < m_blockCount && (m_states[i] == kMissing || IsExpired(i, now))) {
            ++length;
            ++i;
        }
        // The strict comparison keeps the earliest of equally long runs.
        if (length > bestLength) {
            bestStart = start;
            bestLength = length;
        }
    }
    if (bestLength > 0) {
        *count = int32_t(bestLength);
        for (uint32_t i = bestStart; i < bestStart + bestLength; ++i) {
            m_states[i] = kRequested;
            m_requestTimes[i] = now;
        }
        if (runs == 1) *lastRequest = 1;
        return int32_t(bestStart);
    }
    *lastRequest = 1;
    // With no missing block left, the first overdue request is renewed by restarting its time;
    // lastRequest drops to 0 if another overdue one follows.
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        if (!IsExpired(i, now)) continue;
        m_requestTimes[i] = now;
        for (uint32_t j = i + 1; j < m_blockCount; ++j) {
            if (IsExpired(j, now)) {
                *lastRequest = 0;
                break;
            }
        }
        return int32_t(i);
    }
    return -1;
}

bool CPiece::CheckTimeOut() {
    const uint64_t now = TammGetTickCount();
    bool changed = false;
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        if (IsExpired(i, now)) {
            m_states[i] = kMissing;
            changed = true;
        }
    }
    return changed;
}
