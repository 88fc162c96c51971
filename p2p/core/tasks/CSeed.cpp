/*
 * Loads a torrent file into m_buffer, walks its bencoded tree and serves the values found. Read or
 * SetBuffer fills the buffer, then Parse collects everything in a temporary Parsed and moves it
 * into the members only after all checks pass. The digests and the info dictionary are not copied:
 * m_piecesAt and m_infoAt are offsets into m_buffer, usable only while m_parsed is true. So
 * whatever replaces the buffer must clear that flag. SetFileLength instead derives a geometry from
 * a length alone, without any metainfo.
 */
#include "p2p/core/tasks/CSeed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/Bencode.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

using bencode::Value;

// Working state of one Parse call. buf points into the seed's m_buffer, so it must not outlive
// that call or a change of the buffer.
struct CSeed::Parsed {
    const uint8_t* buf = nullptr;
    int32_t encoding = kGbk;
    std::vector<FileEntry> files;
    std::vector<std::string> trackers;
    std::string name;
    std::string announce;
    uint64_t length = 0;
    int64_t pieceLength = 0;
    size_t piecesAt = 0;
    size_t piecesLength = 0;
    size_t infoAt = 0;
    size_t infoLength = 0;

    // Copies by length, so bytes of any value, zeros included, survive.
    std::string Text(const Value& v) const { return std::string(reinterpret_cast<const char*>(buf + v.begin), v.length); }

    // The engine's UTF-8 conversion when the names are UTF-8; false when the result is too long.
    bool Convert(const Value& v, size_t limit, std::string& out) const {
        if (encoding != kUtf8) {
            out = Text(v);
        } else {
            std::string converted(v.length, '\0');
            int n = 0;
            Utf8ToUcs2(buf + v.begin, int(v.length), reinterpret_cast<unsigned char*>(&converted[0]), &n);
            converted.resize(size_t(n));
            out.swap(converted);
        }
        // The limit applies to the text after conversion, not to the raw value.
        return out.size() <= limit;
    }

    bool SetName(const Value& v, size_t limit) {
        std::string converted;
        if (!Convert(v, limit, converted)) return false;
        // Replaces path separators and other reserved characters with spaces, so "a/b:c" becomes
        // "a b c". strchr also finds the terminator of its search string, hence the separate test
        // that leaves zero bytes alone.
        for (char& c : converted)
            if (std::strchr("?/\\|:*<>\"", c) && c != '\0') c = ' ';
        name.swap(converted);
        return true;
    }

    // Tests before adding, so file lengths whose sum passes 64 bits refuse the metainfo instead of
    // wrapping to a small total.
    bool AddLength(uint64_t n) {
        if (n > UINT64_MAX - length) return false;
        length += n;
        return true;
    }

    bool Dict(const Value& dict);
    bool Files(const Value& list);
    bool FileEntry_(const Value& entry);
    bool AnnounceList(const Value& list);
    bool SkipList(const Value& list);
};

// Recurses into nested dictionaries with the same key tests, so a key such as "pieces" is
// recognised at any depth, not just inside "info". Order matters too: "encoding" affects only the
// names and paths that come after it. Unknown keys are passed over, though their lists and
// dictionaries are still walked.
bool CSeed::Parsed::Dict(const Value& dict) {
    for (size_t i = 0; i < dict.keys.size(); ++i) {
        const std::string& key = dict.keys[i];
        const Value& v = dict.items[i];
        switch (v.type) {
            case Value::kDict:
                if (key == "info") {
                    // Remembers the raw span so that GetInfoData can return the exact original
                    // bytes; encoding the values again might not reproduce them.
                    infoAt = v.begin;
                    infoLength = v.length;
                }
                if (!Dict(v)) return false;
                break;
            case Value::kList:
                if (key == "files") {
                    if (!Files(v)) return false;
                } else if (key == "announce-list") {
                    if (!AnnounceList(v)) return false;
                } else if (!SkipList(v)) {
                    return false;
                }
                break;
            case Value::kInteger:
                if (key == "piece length") {
                    pieceLength = v.integer;
                } else if (key == "length") {
                    if (v.integer < 0) return false;
                    // A total may already be present from the "files" list; a "length" that
                    // follows must then repeat it exactly.
                    if (length != 0 && length != uint64_t(v.integer)) return false;
                    length = uint64_t(v.integer);
                }
                break;
            case Value::kString:
                if (key == "pieces") {
                    // Whole digests only: the task hash is the SHA-1 of exactly these bytes.
                    if (v.length < 20 || v.length % 20 != 0) return false;
                    piecesAt = v.begin;
                    piecesLength = v.length;
                } else if (key == "announce") {
                    // The announce address is kept by itself and also joins the trackers. Entries
                    // of "announce-list" are appended without removing duplicates.
                    announce = Text(v);
                    trackers.push_back(announce);
                } else if (key == "encoding") {
                    const std::string e = Text(v);
                    // An unrecognised encoding name leaves the current setting in force.
                    if (e == "UTF-8") encoding = kUtf8;
                    else if (e == "Big5") encoding = kBig5;
                    else if (e == "GBK") encoding = kGbk;
                } else if (key == "name") {
                    if (!SetName(v, kMaxNameBytes)) return false;
                } else if (key == "name.utf-8") {
                    // Replaces a name read earlier, but only if the encoding so far is not kGbk,
                    // which is also the default. It has a larger limit than "name".
                    if (encoding != kGbk && !SetName(v, 1023)) return false;
                }
                break;
        }
    }
    return true;
}

bool CSeed::Parsed::Files(const Value& list) {
    for (const Value& entry : list.items)
        if (entry.type != Value::kDict || !FileEntry_(entry)) return false;
    return files.size() <= TaskLimits::kMaxFileCount;
}

// Reads one entry of the "files" list and adds its length to the total. An empty string value or a
// nested dictionary refuses the whole metainfo, whereas an unknown integer is ignored.
bool CSeed::Parsed::FileEntry_(const Value& entry) {
    CSeed::FileEntry file;
    for (size_t i = 0; i < entry.keys.size(); ++i) {
        const std::string& key = entry.keys[i];
        const Value& v = entry.items[i];
        if (v.type == Value::kList) {
            if (key != "path") {
                if (!SkipList(v)) return false;
                continue;
            }
            std::string joined;
            for (const Value& part : v.items) {
                if (part.type != Value::kString || part.length == 0) return false;
                // The elements "a" and "b.txt" become "/a/b.txt"; the leading slash lets the
                // getters append the path directly to the seed name.
                joined += "/" + Text(part);
            }
            if (encoding == kUtf8) {
                std::string converted(joined.size(), '\0');
                int n = 0;
                Utf8ToUcs2(reinterpret_cast<const unsigned char*>(joined.data()), int(joined.size()),
                           reinterpret_cast<unsigned char*>(&converted[0]), &n);
                converted.resize(size_t(n));
                joined.swap(converted);
            }
            if (joined.size() > kMaxPathBytes) return false;
            file.path = joined;
        } else if (v.type == Value::kInteger) {
            if (key != "length") continue;
            if (v.integer < 0 || !AddLength(uint64_t(v.integer))) return false;
            file.length = uint64_t(v.integer);
        } else if (v.type == Value::kString) {
            if (v.length == 0) return false;
        } else {
            return false;
        }
    }
    files.push_back(file);
    return true;
}

// Accepts both a flat list and the usual list of tiers, flattening the tiers in order. Anything
// but a list or a non-empty string refuses the metainfo.
bool CSeed::Parsed::AnnounceList(const Value& list) {
    for (const Value& item : list.items) {
        if (item.type == Value::kList) {
            if (!AnnounceList(item)) return false;
        } else if (item.type == Value::kString && item.length > 0) {
            trackers.push_back(Text(item));
        } else {
            return false;
        }
    }
    return true;
}

// Ignores the list's own values but still checks its structure. Dictionaries inside go through
// Dict, so known keys in them take effect; an empty string is refused.
bool CSeed::Parsed::SkipList(const Value& list) {
    for (const Value& item : list.items) {
        if (item.type == Value::kList && !SkipList(item)) return false;
        if (item.type == Value::kDict && !Dict(item)) return false;
        if (item.type == Value::kString && item.length == 0) return false;
    }
    return true;
}

CSeed::CSeed(const std::string& name) : m_name(name) {}

std::string CSeed::Path() const { return TaskLinks::DataFolder() + m_name + ".torrent"; }

bool CSeed::Read() {
    CAutoLock lock(&m_lock);
    const std::string path = Path();
    std::vector<uint8_t> bytes;
    // Reads into a local vector, so a missing, oversized or empty file leaves the current buffer
    // and values in place.
    const int r = TaskFileReplace::ReadWhole(path, kMaxFileBytes, bytes);
    if (r == -2) TammWriteLog(1, "CSeed::Read can not find fn: %s\n", path.c_str());
    if (r != 0 || bytes.empty()) return false;
    // Has to precede the swap, because it empties m_buffer and would otherwise discard the bytes
    // just read.
    ClearLocked();
    m_buffer.swap(bytes);
    m_hasBuffer = true;
    return true;
}

bool CSeed::Parse() {
    CAutoLock lock(&m_lock);
    if (!m_hasBuffer) return false;
    Value root;
    std::string why;
    if (!bencode::Parse(m_buffer.data(), m_buffer.size(), root, bencode::Limits(), &why) || root.type != Value::kDict) {
        TammWriteLog(4, "%s.torrent refused: %s\n", m_name.c_str(), why.empty() ? "not a dictionary" : why.c_str());
        return false;
    }
    Parsed p;
    p.buf = m_buffer.data();
    // The walk starts from the current encoding, and an "encoding" key may change it.
    p.encoding = m_encoding;
    if (!p.Dict(root) || p.piecesLength == 0) {
        TammWriteLog(4, "%s.torrent refused: bad keys or no pieces\n", m_name.c_str());
        return false;
    }
    // The digest table must describe exactly the content the lengths give.
    const uint64_t count = p.pieceLength > 0 && p.pieceLength <= INT32_MAX
                               ? TaskLimits::PieceCountOf(p.length, uint64_t(p.pieceLength))
                               : 0;
    // Ties the three values together: an 80-byte "pieces" value holds 4 digests, so the lengths
    // must give 4 pieces. Later code then finds the table's size as m_pieceCount * 20. A count of
    // 0 stands for an unusable geometry.
    if (count == 0 || count != p.piecesLength / 20) {
        TammWriteLog(4, "%s.torrent refused: length %llu, piece length %lld, %zu digests\n", m_name.c_str(),
                     (unsigned long long)p.length, (long long)p.pieceLength, p.piecesLength / 20);
        return false;
    }
    // No refusal is possible from here on, so the members never hold a mix of old and new
    // metainfo.
    m_encoding = p.encoding;
    m_files.swap(p.files);
    m_trackers.swap(p.trackers);
    m_seedName.swap(p.name);
    m_announce.swap(p.announce);
    m_length = p.length;
    m_pieceLength = uint32_t(p.pieceLength);
    m_pieceCount = uint32_t(count);
    m_piecesAt = p.piecesAt;
    m_infoAt = p.infoAt;
    m_infoLength = p.infoLength;
    m_parsed = true;
    return true;
}

// Read and Parse take m_lock again while it is held here, so CLock has to allow re-entry by the
// same thread. Holding it across both keeps another thread from changing the buffer in between.
bool CSeed::Load() {
    CAutoLock lock(&m_lock);
    if (Read() && Parse()) return true;
    TammWriteLog(0, "CSeed::Load false\n");
    return false;
}

bool CSeed::SetBuffer(const uint8_t* bytes, size_t length) {
    CAutoLock lock(&m_lock);
    if (!bytes || length == 0 || length > kMaxFileBytes) return false;
    // Metainfo of another size is accepted only after Clear.
    if (m_hasBuffer && m_buffer.size() != length) return false;
    m_buffer.assign(bytes, bytes + length);
    m_hasBuffer = true;
    // The offsets still describe the old bytes, so digests and info data stay unavailable until
    // Parse succeeds on the new ones.
    m_parsed = false;
    return true;
}

// Needs raw bytes only, not a successful Parse; SaveData relies on this by saving first and
// parsing afterwards.
bool CSeed::Save() {
    CAutoLock lock(&m_lock);
    if (!m_hasBuffer) return false;
    const std::string path = Path();
    TammWriteLog(0, "torrent save path: %s\n", path.c_str());
    if (TaskFileReplace::Write(path, m_buffer.data(), m_buffer.size()) != 0) {
        TammWriteLog(0, "%s(%d)-%s: fopen error: %d\n", "Seed", 176, "Save", errno);
        return false;
    }
    TammWriteLog(0, "torrent m_torrentlen = %d\n", int(m_buffer.size()));
    return true;
}

bool CSeed::Exists() { return access(Path().c_str(), F_OK) == 0; }

// Removes the file alone; the buffer and parsed values stay usable. No lock is needed, as the path
// depends on the constant m_name. A file that does not exist gives false.
bool CSeed::Delete() {
    const std::string path = Path();
    return access(path.c_str(), F_OK) == 0 && unlink(path.c_str()) == 0;
}

void CSeed::ClearLocked() {
    // Swapping with a temporary releases the memory, which clear() would keep allocated.
    std::vector<uint8_t>().swap(m_buffer);
    m_hasBuffer = false;
    m_length = 0;
    m_pieceCount = 0;
    m_pieceLength = 0;
    m_piecesAt = m_infoAt = m_infoLength = 0;
    m_trackers.clear();
    m_parsed = false;
}

void CSeed::Clear() {
    CAutoLock lock(&m_lock);
    ClearLocked();
}

std::vector<uint8_t> CSeed::GetBuffer() {
    CAutoLock lock(&m_lock);
    return m_buffer;
}

std::string CSeed::GetName() {
    CAutoLock lock(&m_lock);
    return m_seedName;
}

int32_t CSeed::GetEncoding() {
    CAutoLock lock(&m_lock);
    return m_encoding;
}

std::vector<std::string> CSeed::GetTrackers() {
    CAutoLock lock(&m_lock);
    return m_trackers;
}

// Differs from GetFilePathAt only past the list, where that one returns an empty string. For the
// name "show" and the entry "/a/b.mkv" both give "show/a/b.mkv".
std::string CSeed::GetFilePath(uint32_t index) {
    CAutoLock lock(&m_lock);
    return index < m_files.size() ? m_seedName + m_files[index].path : m_seedName;
}

HASH CSeed::GetPiecesHash() {
    CAutoLock lock(&m_lock);
    HASH hash;
    if (m_parsed) CSHA1::HashBuffer(m_buffer.data() + m_piecesAt, size_t(m_pieceCount) * 20, hash.data);
    return hash;
}

uint64_t CSeed::GetFileLength() {
    CAutoLock lock(&m_lock);
    return m_length;
}

uint32_t CSeed::GetPieceLength() {
    CAutoLock lock(&m_lock);
    return m_pieceLength;
}

int32_t CSeed::GetPieceCount() {
    CAutoLock lock(&m_lock);
    return int32_t(m_pieceCount);
}

std::vector<uint8_t> CSeed::GetPieceHashes() {
    CAutoLock lock(&m_lock);
    if (!m_parsed) return {};
    const uint8_t* at = m_buffer.data() + m_piecesAt;
    return std::vector<uint8_t>(at, at + size_t(m_pieceCount) * 20);
}

bool CSeed::CheckPieceHash(uint32_t index, const uint8_t digest[20]) {
    CAutoLock lock(&m_lock);
    if (!m_parsed || !digest || index >= m_pieceCount) return false;
    return std::memcmp(m_buffer.data() + m_piecesAt + size_t(index) * 20, digest, 20) == 0;
}

void CSeed::SetFileLength(uint64_t length) {
    CAutoLock lock(&m_lock);
    m_length = length;
    // GetPieceSize takes a signed length, so larger values are capped first.
    m_pieceLength = GetPieceSize(int64_t(length > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : length));
    // Rounds up by testing the remainder, since adding to the length could wrap: 2500 bytes in
    // pieces of 1000 give 2 + 1 = 3. A piece length of 0 gives no pieces instead of a division by
    // zero.
    m_pieceCount = m_pieceLength ? uint32_t(length / m_pieceLength + (length % m_pieceLength ? 1 : 0)) : 0;
    TammWriteLog(0, "SetFileLength %lld,piecesize = %d,piecenum = %d\n", (long long)length, int(m_pieceLength),
                 int(m_pieceCount));
}

// Empty both before a successful Parse and when the metainfo has no "info" dictionary.
std::vector<uint8_t> CSeed::GetInfoData() {
    CAutoLock lock(&m_lock);
    if (!m_parsed || m_infoLength == 0) return {};
    const uint8_t* at = m_buffer.data() + m_infoAt;
    return std::vector<uint8_t>(at, at + m_infoLength);
}

std::string CSeed::GetAnnounce() {
    CAutoLock lock(&m_lock);
    return m_announce;
}

uint32_t CSeed::GetFileCount() {
    CAutoLock lock(&m_lock);
    return uint32_t(m_files.size());
}

std::string CSeed::GetFilePathAt(uint32_t index) {
    CAutoLock lock(&m_lock);
    if (index >= m_files.size()) return std::string();
    return m_seedName + m_files[index].path;
}

int64_t CSeed::GetFileLengthAt(uint32_t index) {
    CAutoLock lock(&m_lock);
    const uint64_t n = index < m_files.size() ? m_files[index].length : m_length;
    // A length that does not fit the signed result is reported as -1 rather than as some other
    // negative number.
    return n > uint64_t(INT64_MAX) ? -1 : int64_t(n);
}
