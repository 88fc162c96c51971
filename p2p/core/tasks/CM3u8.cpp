/*
 * Turns a playlist text into parallel lists of segment names, end offsets and durations, and
 * tracks which segments are held. Save and Load both pass their text through Init, which fills the
 * lists and finds segment files already on disk; WriteTs then adds files, bits and totals. Reads
 * of a segment go to its file when its bit is set and to the memory cache otherwise. Methods call
 * each other while holding m_lock, so it must allow the same thread to enter again. The two
 * playlist addresses have their own mutex.
 */
#include "p2p/core/tasks/CM3u8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/M3u8Offsets.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "p2p/core/tasks/TaskPath.h"

namespace {

// A plain decimal from `at` (leading blanks allowed) up to `stop` characters (or the end); false
// for no digits, a sign, or a value above `max`.
bool Number(const std::string& line, size_t at, const char* stop, int64_t max, int64_t& out) {
    while (at < line.size() && line[at] == ' ') ++at;
    size_t i = at;
    int64_t v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // Tested before multiplying, so v cannot overflow. With max = 65535 and v = 6553, a 5
        // passes (65530 / 10 = 6553) and a 6 is refused (65529 / 10 = 6552).
        if (v > (max - (line[i] - '0')) / 10) return false;
        v = v * 10 + (line[i] - '0');
        ++i;
    }
    if (i == at) return false;
    // With an empty `stop`, no ordinary character may follow the digits.
    if (i < line.size() && !std::strchr(stop, line[i])) return false;
    out = v;
    return true;
}

bool StartsWith(const std::string& line, const char* tag) { return line.compare(0, std::strlen(tag), tag) == 0; }

// Gives -1 for an empty path, a missing file or anything but a regular file. An empty file gives 0
// and so still counts as present.
int64_t FileSizeOf(const std::string& path) {
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

// At least 1, whatever the setting holds, so the play history has room for one request. It is read
// anew on each call, so a changed setting takes effect at once.
int32_t HistoryLength() { return std::max<int32_t>(1, g_iNoLimitSpeedPushDataTsNum.load()); }

}  // namespace

CM3u8::CM3u8(const std::string& fileStem, const std::string& segmentFolder, const HASH& hash)
    : m_hash(hash), m_stem(fileStem), m_folder(segmentFolder) {}

std::string CM3u8::Path() const { return TaskLinks::DataFolder() + m_stem + ".m3u8"; }

// Clears what came from the text and the download totals. The play position, play history,
// addresses and saved ranges stay, so m_current may lie past the end of a shorter new list;
// GetBufferedTsCount then counts 0.
void CM3u8::Reset() {
    CAutoLock lock(&m_lock);
    m_targetDuration = m_averageRate = 0;
    m_downBytes = 0;
    m_downDuration = 0;
    m_text.clear();
    m_ends.clear();
    m_durations.clear();
    m_names.clear();
    m_index.clear();
    m_bits.clear();
}

// Fills the members while parsing, so any failure part way has to end in Reset, or a half-read
// playlist would remain. The old playlist is gone as soon as this starts, even if the new text is
// refused.
bool CM3u8::Init(const char* text, size_t length) {
    CAutoLock lock(&m_lock);
    Reset();
    if (!text || length == 0 || length > kMaxTextBytes) return false;
    const std::string whole(text, length);
    // A playlist without the end tag is still growing and is refused, as the lists here are built
    // once for the whole text.
    if (whole.find("#EXT-X-ENDLIST") == std::string::npos || !M3u8UrisAllowed(text, length)) return false;
    bool ok = true;
    size_t pos = 0;
    while (ok && pos < length) {
        size_t lf = whole.find('\n', pos);
        if (lf == std::string::npos) lf = length;
        std::string line = whole.substr(pos, lf - pos);
        pos = lf + 1;
        // A CR LF line end is a line end: a lone "\r" is no segment and no name carries one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Looked for anywhere in the line and ahead of the other cases, so a line carrying it is
        // read as an end offset and nothing else.
        const size_t nx = line.find("#nxend=");
        int64_t v = 0;
        if (nx != std::string::npos) {
            // Ends are inclusive, and other methods add 1 to them, hence the limit of INT64_MAX -
            // 1. Strict increase keeps each size positive and lets FindTsByOffset search by
            // halves.
            if (!Number(line, nx + 7, "", INT64_MAX - 1, v) || (!m_ends.empty() && v <= m_ends.back())) ok = false;
            else m_ends.push_back(v);
        } else if (!line.empty() && line[0] != '#' && line[0] != ' ' && line[0] != '\t') {
            if (m_names.size() >= kMaxSegments) {
                ok = false;
                break;
            }
            // emplace does not replace an entry, so for a repeated name the index keeps the first
            // position, while m_names lists both.
            m_index.emplace(line, int32_t(m_names.size()));
            m_names.push_back(line);
        } else if (StartsWith(line, "#EXT-X-TARGETDURATION:")) {
            // 22 is the length of the tag, so reading starts right after the colon.
            if (!Number(line, 22, " \t", INT32_MAX, v)) ok = false;
            else m_targetDuration = int32_t(v);
            if (ok) TammWriteLog(0, "Init m3u8 duration = %d second\n", m_targetDuration);
        } else if (StartsWith(line, "#EXTINF:")) {
            // Whole seconds; a fraction or a title after the number is dropped.
            if (!Number(line, 8, ".,: \t", 65535, v)) ok = false;
            else if (v) m_durations.push_back(uint16_t(v));
        } else if (StartsWith(line, "#EXT-X-ENDLIST")) {
            break;
        }
    }
    // End offsets are optional as a whole, but a partial set would pair offsets with the wrong
    // segments.
    if (ok && !m_ends.empty() && m_ends.size() != m_names.size()) {
        TammWriteLog(4, "Init %s.m3u8 %d not match %d\n", m_stem.c_str(), int(m_ends.size()), int(m_names.size()));
        ok = false;
    }
    if (!ok || m_names.empty()) {
        Reset();
        return false;
    }
    m_text = whole;
    if (!m_ends.empty() && !m_durations.empty()) {
        int64_t sum = 0;
        for (uint16_t d : m_durations) sum += d;
        // Bits per second over the whole content: a last end of 999999 and 10 seconds give 799999.
        // The product is made in 128 bits, as eight times a large offset does not fit in 64.
        if (sum > 0) m_averageRate = int32_t(std::min<__int128>(INT32_MAX, __int128(8) * m_ends.back() / sum));
    }
    // One bit per segment, highest bit first: 10 segments take 2 bytes, and segment 9 is 0x40 in
    // byte 1.
    m_bits.assign((m_names.size() + 7) / 8, 0);
    for (size_t i = 0; i < m_names.size(); ++i) {
        // The held bits are not stored anywhere; they are rebuilt from the segment files on disk.
        // With no segment folder the path is empty, the size is -1 and no bit is set.
        const int64_t size = FileSizeOf(SegmentPathLocked(i));
        if (size < 0) continue;
        m_bits[i / 8] |= uint8_t(0x80 >> (i % 8));
        m_downBytes += size;
        if (i < m_durations.size()) m_downDuration += m_durations[i];
    }
    // Without end offsets the total size is unknown, so the rate is estimated from the segments
    // already on disk.
    if (m_ends.empty() && m_downBytes > 0 && m_downDuration > 0)
        m_averageRate = int32_t(std::min<int64_t>(INT32_MAX, 8 * m_downBytes / m_downDuration));
    TammWriteLog(0, "m3u8 total download = %lld,total download duration = %d,average rate = %d bps\n",
                 (long long)m_downBytes, m_downDuration, m_averageRate);
    return true;
}

// If the file is missing, unreadable or empty, the playlist in memory stays as it was. Once the
// text reaches Init, a refusal empties the store.
bool CM3u8::Load() {
    CAutoLock lock(&m_lock);
    const std::string path = Path();
    std::vector<uint8_t> text;
    const int r = TaskFileReplace::ReadWhole(path, kMaxTextBytes, text);
    if (r == -2) TammWriteLog(1, "CM3u8::Load can not find fn: %s\n", path.c_str());
    if (r != 0 || text.empty()) return false;
    return Init(reinterpret_cast<const char*>(text.data()), text.size());
}

// Tells whether the text was accepted, not whether a file was written. A null or empty text is
// turned away before Init and leaves the current playlist alone.
bool CM3u8::Save(const char* text, int32_t length, bool writeFile) {
    CAutoLock lock(&m_lock);
    if (!text || length < 1 || !Init(text, size_t(length))) return false;
    if (!writeFile) return true;
    // The playlist stays held in memory whatever happens to the file.
    int r = TaskFileReplace::Write(Path(), text, size_t(length));
    if (r != 0) TammWriteLog(4, "CM3u8::Save %s error = %d\n", Path().c_str(), r);
    return true;
}

// True for a playlist file that has not been parsed yet, so it does not mean that the segment
// lists are filled.
bool CM3u8::IsExist() {
    CAutoLock lock(&m_lock);
    return !m_text.empty() || access(Path().c_str(), F_OK) == 0;
}

// Works from the parsed names, so it has to run before Reset; afterwards it would find nothing to
// delete.
void CM3u8::DeleteSegmentFiles() {
    CAutoLock lock(&m_lock);
    for (size_t i = 0; i < m_names.size(); ++i) {
        const std::string path = SegmentPathLocked(i);
        if (path.empty() || unlink(path.c_str()) != 0) continue;
        // Folders the segment lines named go once empty, never the segment folder itself.
        std::string dir = path.substr(0, path.rfind('/'));
        while (dir.size() > m_folder.size() && dir.compare(0, m_folder.size(), m_folder) == 0) {
            // rmdir refuses a folder that still has something in it, which ends the climb.
            // Deleting the last file there lets the folder go.
            if (rmdir(dir.c_str()) != 0) break;
            dir = dir.substr(0, dir.rfind('/'));
        }
    }
}

bool CM3u8::DeleteM3u8File() {
    const std::string path = Path();
    return access(path.c_str(), F_OK) == 0 && unlink(path.c_str()) == 0;
}

// Measures the file on disk. A playlist saved with writeFile false is held in memory alone and
// gives 0 unless an older file is there.
int64_t CM3u8::GetM3u8Size() {
    CAutoLock lock(&m_lock);
    const int64_t size = FileSizeOf(Path());
    if (size < 0) return 0;
    TammWriteLog(0, "GetM3u8Size %s [%lld]\n", Path().c_str(), (long long)size);
    return size;
}

int32_t CM3u8::ReadM3u8(uint8_t* buffer, int32_t offset, int32_t length) {
    CAutoLock lock(&m_lock);
    if (!buffer || offset < 0 || length < 0) return -1;
    // An offset at or past the end of the held text falls through to the file, where pread gives 0
    // at the end; with no file the result is -1.
    if (!m_text.empty() && size_t(offset) < m_text.size()) {
        const size_t n = std::min(size_t(length), m_text.size() - size_t(offset));
        std::memcpy(buffer, m_text.data() + offset, n);
        return int32_t(n);
    }
    int fd = open(Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t r = pread(fd, buffer, size_t(length), off_t(offset));
    close(fd);
    return r < 0 ? -1 : int32_t(r);
}

// Callers must hold m_lock and treat an empty result as "no file".
std::string CM3u8::SegmentPathLocked(size_t index) const {
    if (m_folder.empty() || index >= m_names.size()) return std::string();
    std::string path;
    // A segment line becomes a file name only when it stays inside the segment folder.
    if (!TaskPath::JoinInside(m_folder, M3u8SegmentName(m_names[index]), path)) return std::string();
    return path;
}

bool CM3u8::HeldLocked(size_t index) const {
    return index < m_names.size() && index / 8 < m_bits.size() && (m_bits[index / 8] & (0x80 >> (index % 8)));
}

int32_t CM3u8::GetTsIndex(const std::string& name) {
    CAutoLock lock(&m_lock);
    auto it = m_index.find(name);
    return it == m_index.end() ? -1 : it->second;
}

// Marks the segment without touching the byte and duration totals, which WriteTs adds itself.
// Marking twice changes nothing.
bool CM3u8::SetTsDown(uint32_t index) {
    CAutoLock lock(&m_lock);
    if (index >= m_names.size() || m_bits.empty()) return false;
    m_bits[index / 8] |= uint8_t(0x80 >> (index % 8));
    return true;
}

bool CM3u8::IsTsDown(uint32_t index) {
    CAutoLock lock(&m_lock);
    return HeldLocked(index);
}

bool CM3u8::IsAllTsDown() {
    CAutoLock lock(&m_lock);
    // An empty playlist is not complete; without this test the loop below would run zero times and
    // report success.
    if (m_bits.empty() || m_names.empty()) return false;
    for (size_t i = 0; i < m_names.size(); ++i)
        if (!HeldLocked(i)) return false;
    return true;
}

int32_t CM3u8::WriteTs(uint32_t index, const uint8_t* data, int32_t length) {
    CAutoLock lock(&m_lock);
    if (index >= m_names.size() || !data || length <= 0) return -1;
    const std::string path = SegmentPathLocked(index);
    if (path.empty()) return -1;
    // A line with folders ("film/0.ts") gets them, below the segment folder (JoinInside).
    const std::string parent = path.substr(0, path.rfind('/'));
    if (access(parent.c_str(), F_OK) != 0) TammMkdir(parent.c_str());
    const int r = TaskFileReplace::Write(path, data, size_t(length));
    if (r != 0) {
        TammWriteLog(4, "%s_%d %u error = %d\n", "WriteTs", __LINE__, index, r);
        return r == -3 ? -3 : -1;
    }
    // The bit is set after the file is written, because ReadTs goes straight to the file once it
    // sees the bit.
    SetTsDown(index);
    m_downBytes += length;
    if (index < m_durations.size()) {
        m_downDuration += m_durations[index];
        // With end offsets the rate from Init stands. Without them it follows the downloads:
        // 3,000,000 bytes over 12 seconds give 2,000,000 bps.
        if (m_ends.empty() && m_downDuration > 0) {
            m_averageRate = int32_t(std::min<int64_t>(INT32_MAX, 8 * m_downBytes / m_downDuration));
            TammWriteLog(0, "Adjust m3u8 average rate %d bps\n", m_averageRate);
        }
    }
    return length;
}

int32_t CM3u8::FindSegmentLocked(const std::string& name) {
    const int32_t index = GetTsIndex(name);
    return index >= 0 ? index : int32_t(M3u8FindSegment(m_names, name));
}

// An unknown name or bad argument gives -1, while a valid but partial segment gives 0, so callers
// can tell a failure from data that was merely not stored.
int32_t CM3u8::WriteTs(const std::string& name, const uint8_t* data, int32_t offset, int32_t length, int32_t total) {
    CAutoLock lock(&m_lock);
    const int32_t index = FindSegmentLocked(name);
    if (index < 0 || !data || offset < 0 || length <= 0) return -1;
    if (offset != 0 || length != total) return 0;
    return WriteTs(uint32_t(index), data, length);
}

int32_t CM3u8::ReadTs(const std::string& name, uint8_t* buffer, int32_t offset, int32_t length) {
    CAutoLock lock(&m_lock);
    const int32_t index = FindSegmentLocked(name);
    if (index < 0 || !buffer || offset < 0 || length < 0) return -1;
    // A segment not yet on disk may be in the memory cache, which is keyed by the task's hash and
    // the segment's index.
    if (!HeldLocked(size_t(index)))
        return CCacheDataInMem::Instance()->ReadHlsTsData(m_hash, buffer, uint32_t(offset), uint32_t(length), index);
    const std::string path = SegmentPathLocked(size_t(index));
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t r = pread(fd, buffer, size_t(length), off_t(offset));
    close(fd);
    return r < 0 ? -1 : int32_t(r);
}

// Looks the name up by its whole line, without the looser match that ReadTs uses. Without end
// offsets the size comes from the file, then from the memory cache, and 0 means it is not known
// yet.
int64_t CM3u8::GetTsSize(const std::string& name) {
    CAutoLock lock(&m_lock);
    const int32_t index = GetTsIndex(name);
    if (index < 0) return 0;
    if (m_ends.empty()) {
        const int64_t size = FileSizeOf(SegmentPathLocked(size_t(index)));
        if (size >= 0) return size;
        const int32_t cached = CCacheDataInMem::Instance()->GetHlsTsSize(m_hash, index);
        return cached >= 1 ? cached : 0;
    }
    if (size_t(index) >= m_ends.size()) return 0;
    // Ends are inclusive, so the first segment needs the extra 1: ends 99 and 249 give sizes 100
    // and 150.
    return index == 0 ? m_ends[0] + 1 : m_ends[size_t(index)] - m_ends[size_t(index) - 1];
}

// A segment starts one past the previous end: with ends 99 and 249, segment 1 starts at 100. Gives
// -1 for a bad index or a playlist without end offsets.
int64_t CM3u8::GetTsStartPos(uint32_t index) {
    CAutoLock lock(&m_lock);
    if (index >= m_ends.size()) return -1;
    return index == 0 ? 0 : m_ends[index - 1] + 1;
}

int64_t CM3u8::GetTotalSize() {
    CAutoLock lock(&m_lock);
    return m_ends.empty() ? 0 : m_ends.back() + 1;
}

int32_t CM3u8::FindTsByOffset(int64_t offset) {
    CAutoLock lock(&m_lock);
    if (m_ends.empty() || offset > m_ends.back()) return -1;
    // The first segment whose end offset is at or past the offset.
    const auto it = std::lower_bound(m_ends.begin(), m_ends.end(), offset);
    TammWriteLog(0, "FindTsByOffset offset = %lld,TsOffset = %lld\n", (long long)offset, (long long)*it);
    return int32_t(it - m_ends.begin());
}

// Searches forward from `first` without wrapping to earlier segments. A segment in the memory
// cache counts as fetched. An empty string means nothing is left to fetch from there on.
std::string CM3u8::GetNextDownTs(uint32_t first) {
    CAutoLock lock(&m_lock);
    if (first >= m_names.size() || m_bits.empty()) return std::string();
    for (size_t i = first; i < m_names.size(); ++i)
        if (!HeldLocked(i) && !CCacheDataInMem::Instance()->HasHlsTsData(m_hash, int32_t(i))) return m_names[i];
    return std::string();
}

// Counts the unbroken run from the play position, on disk or in memory. At position 3 with
// segments 3, 4 and 6 present the answer is 2, as playback would stall at 5.
int32_t CM3u8::GetBufferedTsCount() {
    CAutoLock lock(&m_lock);
    if (m_bits.empty()) return 0;
    int32_t count = 0;
    for (size_t i = size_t(std::max(0, m_current)); i < m_names.size(); ++i) {
        if (!HeldLocked(i) && !CCacheDataInMem::Instance()->HasHlsTsData(m_hash, int32_t(i))) break;
        ++count;
    }
    return count;
}

// Trims the history before adding, so it ends up no longer than HistoryLength, even after the
// setting was lowered. An unknown name changes neither position nor history.
bool CM3u8::SetPlayTs(const std::string& name) {
    CAutoLock lock(&m_lock);
    const int32_t index = GetTsIndex(name);
    if (index < 0) return false;
    m_current = index;
    while (int32_t(m_history.size()) >= HistoryLength()) m_history.pop_front();
    m_history.push_back(index);
    return true;
}

// Needs a full history in which each request is one above the last. With a length of 3, 4-5-6
// passes, while 4-6-7, 5-5-6 and a history of just 4-5 do not.
bool CM3u8::IsPlayingSequential() {
    CAutoLock lock(&m_lock);
    if (int32_t(m_history.size()) < HistoryLength()) return false;
    for (size_t i = 1; i < m_history.size(); ++i)
        if (m_history[i] != m_history[i - 1] + 1) return false;
    return true;
}

// The play position stays. IsPlayingSequential answers false until the history has filled up
// again.
void CM3u8::ClearPlayHistory() {
    CAutoLock lock(&m_lock);
    m_history.clear();
}

// Returns a copy, so the caller can walk it without the lock while another thread replaces the
// playlist.
std::vector<std::string> CM3u8::SegmentNames() {
    CAutoLock lock(&m_lock);
    return m_names;
}

std::vector<int64_t> CM3u8::SegmentEnds() {
    CAutoLock lock(&m_lock);
    return m_ends;
}

int32_t CM3u8::GetCurrentIndex() {
    CAutoLock lock(&m_lock);
    return m_current;
}

int32_t CM3u8::GetTargetDuration() {
    CAutoLock lock(&m_lock);
    return m_targetDuration;
}

// Sums the segment files Init found on disk and the lengths WriteTs has stored since.
int64_t CM3u8::GetDownloadLen() {
    CAutoLock lock(&m_lock);
    return m_downBytes;
}

uint32_t CM3u8::GetAverageRate() {
    CAutoLock lock(&m_lock);
    return uint32_t(std::max(0, m_averageRate));
}

// Uses its own mutex, so setting an address does not wait behind m_lock, which is held during file
// reads and writes. A new address replaces one not yet taken.
void CM3u8::SetCdn(const std::string& url) {
    std::lock_guard<std::mutex> guard(m_cdnMutex);
    m_cdn = url;
}

void CM3u8::SetOrgCdn(const std::string& url) {
    std::lock_guard<std::mutex> guard(m_cdnMutex);
    m_orgCdn = url;
}

std::string CM3u8::TakePendingUrl() {
    std::lock_guard<std::mutex> guard(m_cdnMutex);
    // m_cdn goes first. The swap empties the slot before the check, so a rejected address is not
    // met again, and the loop moves on to m_orgCdn.
    for (std::string* url : {&m_cdn, &m_orgCdn}) {
        if (url->empty()) continue;
        std::string taken;
        taken.swap(*url);
        if (taken.compare(0, 7, "http://") == 0 || taken.compare(0, 8, "https://") == 0) return taken;
        TammWriteLog(4, "playlist address dropped: not http(s)\n");
    }
    return std::string();
}

// Empty once TakePendingUrl has taken the address.
std::string CM3u8::GetCdn() {
    std::lock_guard<std::mutex> guard(m_cdnMutex);
    return m_cdn;
}

std::string CM3u8::GetOrgCdn() {
    std::lock_guard<std::mutex> guard(m_cdnMutex);
    return m_orgCdn;
}
