#pragma once
// The data ranges a shared playlist task keeps in memory (fragments of HTTP data that are not
// whole pieces), at most ten, never overlapping: new ranges are merged with them first.
#include <cstdint>
#include <list>
#include <vector>

#include "p2p/core/base/Lock.h"

// One saved range of the task's content: a copy of its bytes and where they start.
struct M3u8Data {
    std::vector<uint8_t> data;  // length = data.size() (at most INT32_MAX)
    uint64_t start = 0;
};

class M3u8SavedRanges {
public:
    M3u8SavedRanges() = default;
    M3u8SavedRanges(const M3u8SavedRanges&) = delete;
    M3u8SavedRanges& operator=(const M3u8SavedRanges&) = delete;

    // A range being written, merged with what is saved. `bytes` points either at the caller's
    // data or at `merged`, which owns the bytes once a merge happened.
    struct Range {
        const uint8_t* bytes = nullptr;
        uint64_t start = 0;
        uint64_t length = 0;
        std::vector<uint8_t> merged;
    };
    // Merges `range` with the saved ranges it overlaps or touches (they are taken out of the
    // list). False when the range is already saved in full (nothing to write).
    bool Merge(Range& range);
    // Appends a copy, dropping the oldest entries while the list is full.
    void AddM3u8Data(M3u8Data data);
    // Frees every saved range.
    void ClearM3u8TsData();
    // Copies saved bytes from content offset `position` on, at most up to `end`, from the first
    // saved range holding `position`. The bytes copied (0 when none holds it).
    uint64_t Read(uint64_t position, uint64_t end, uint8_t* buffer);
    // `position` moved past each saved range that holds it, in list order: where the bytes still
    // missing from `position` on begin.
    uint64_t SkipSaved(uint64_t position);
    size_t Count();
    // A copy of the list, oldest first (for tests and logs).
    std::vector<M3u8Data> Snapshot();

private:
    CLock m_lock;
    std::list<M3u8Data> m_ranges;
};
