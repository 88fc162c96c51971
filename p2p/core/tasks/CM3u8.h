#pragma once
// The local playlist of a playlist task (types 14 and 15): the text the player is served, its
// segments, their byte ranges in the task's data file ("#nxend=" lines, type 15) or their own
// files in the segment folder (type 14), the segments held, the player's recent requests, and
// the saved data ranges. The file is "<data folder><hash hex>.m3u8". A text is taken only as a
// whole and only when every value in it checks out (see Init).
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/tasks/M3u8SavedRanges.h"
#include "p2p/core/tasks/TaskFiles.h"

class CM3u8 : public ITaskPlaylist {
public:
    static constexpr size_t kMaxTextBytes = 4u << 20;
    static constexpr size_t kMaxSegments = 1u << 16;

    // `segmentFolder` empty: a reference store, whose segments have no files.
    CM3u8(const std::string& fileStem, const std::string& segmentFolder, const HASH& hash);

    std::string Path() const;
    // Parses a text: it must hold "#EXT-X-ENDLIST" and at least one segment, pass
    // M3u8UrisAllowed, stay within the bounds above, give every number in its tags as a plain
    // decimal in range, and, with "#nxend=" lines, have one strictly increasing end offset per
    // segment. A refused text leaves the store empty.
    bool Init(const char* text, size_t length);
    void Reset();
    bool DeleteM3u8File();
    void DeleteSegmentFiles();
    int32_t GetTsIndex(const std::string& name);
    bool SetTsDown(uint32_t index);
    bool IsTsDown(uint32_t index);
    bool IsAllTsDown();
    // Stores a whole segment as its own file: the length, -1 failure, -3 full disk.
    int32_t WriteTs(uint32_t index, const uint8_t* data, int32_t length);
    int64_t GetTsStartPos(uint32_t index);
    int64_t GetTotalSize();
    int32_t FindTsByOffset(int64_t offset);
    std::string GetNextDownTs(uint32_t first);
    int32_t GetBufferedTsCount();
    int32_t GetCurrentIndex();
    int32_t GetTargetDuration() override;
    std::string GetCdn();
    std::string GetOrgCdn();
    void SaveM3u8Data(M3u8Data data) { m_saved.AddM3u8Data(std::move(data)); }
    void ClearM3u8TsData() { m_saved.ClearM3u8TsData(); }

    // ITaskPlaylist
    bool IsExist() override;
    bool Load() override;
    void Clear() override { Reset(); }
    // The playlist file and the segment files this store wrote.
    void DeleteFile() override {
        DeleteSegmentFiles();
        DeleteM3u8File();
    }
    bool IsComplete() override { return IsAllTsDown(); }
    M3u8SavedRanges& SavedRanges() override { return m_saved; }
    bool Save(const char* text, int32_t length, bool writeFile) override;
    std::vector<std::string> SegmentNames() override;
    std::vector<int64_t> SegmentEnds() override;
    void SetCdn(const std::string& url) override;
    void SetOrgCdn(const std::string& url) override;
    // Each address is asked once; one that is not http(s) is dropped unasked.
    std::string TakePendingUrl() override;
    int64_t GetDownloadLen() override;
    uint32_t GetAverageRate() override;
    // Only a whole segment (offset 0, length = total) is stored; anything else stores nothing (0).
    int32_t WriteTs(const std::string& name, const uint8_t* data, int32_t offset, int32_t length,
                    int32_t total) override;
    int32_t ReadTs(const std::string& name, uint8_t* buffer, int32_t offset, int32_t length) override;
    int32_t ReadM3u8(uint8_t* buffer, int32_t offset, int32_t length) override;
    int64_t GetM3u8Size() override;
    int64_t GetTsSize(const std::string& name) override;
    bool SetPlayTs(const std::string& name) override;
    bool IsPlayingSequential() override;
    void ClearPlayHistory() override;
    // What the fetch planning asks: the segment the player asked for last, and whether a
    // segment is stored (without these the planner saw nothing held and fetched one segment
    // again and again).
    int32_t GetPlayIndex() override { return GetCurrentIndex(); }
    bool HasTs(int32_t index) override { return index >= 0 && IsTsDown(uint32_t(index)); }

private:
    // The segment's file, or "" when it has none (reference store, unsafe name).
    std::string SegmentPathLocked(size_t index) const;
    bool HeldLocked(size_t index) const;
    // The segment a name stands for: the whole line first, then M3u8FindSegment's rule.
    int32_t FindSegmentLocked(const std::string& name);

    const HASH m_hash;
    const std::string m_stem;
    const std::string m_folder;
    CLock m_lock;
    std::string m_text;
    std::vector<int64_t> m_ends;
    std::vector<std::string> m_names;
    std::vector<uint16_t> m_durations;
    std::map<std::string, int32_t> m_index;
    std::vector<uint8_t> m_bits;
    int32_t m_current = 0;
    std::deque<int32_t> m_history;
    int32_t m_targetDuration = 0;
    int32_t m_averageRate = 0;
    int64_t m_downBytes = 0;
    int32_t m_downDuration = 0;
    std::mutex m_cdnMutex;
    std::string m_cdn;
    std::string m_orgCdn;
    M3u8SavedRanges m_saved;
};
