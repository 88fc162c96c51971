// FLV container pieces: the file header and tags, read incrementally and written back.
// Shared by the live FLV endpoint, the HLS cutter and engine tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::flv {

constexpr uint8_t kAudioTag = 8;
constexpr uint8_t kVideoTag = 9;
constexpr uint8_t kScriptTag = 18;
constexpr size_t kFileHeaderSize = 9;   // "FLV", version, flags, header length
constexpr size_t kTagHeaderSize = 11;
constexpr size_t kMaxTagData = 0xFFFFFF;  // 24-bit length field

struct Tag {
    uint8_t type = 0;
    uint32_t timestampMs = 0;  // 24 bits + 8 extension bits on the wire
    std::string data;          // the tag body (codec header byte(s) + payload)

    bool isVideo() const { return type == kVideoTag; }
    bool isAudio() const { return type == kAudioTag; }
    bool isKeyFrame() const;        // video frame type 1
    bool isSequenceHeader() const;  // AVC decoder configuration or AAC AudioSpecificConfig
};

// The 9-byte header followed by PreviousTagSize0 (4 zero bytes).
std::string fileHeader(bool hasAudio, bool hasVideo);
// Tag header + body + PreviousTagSize.
std::string encodeTag(const Tag& tag);

// Incremental reader: feed bytes as they come, take whole tags out.
class Reader {
public:
    void feed(const void* data, size_t size);
    // True and a tag when one is complete; false when more bytes are needed or on failure().
    bool next(Tag& out);
    bool headerSeen() const { return headerSeen_; }
    bool hasAudio() const { return flags_ & 0x04; }
    bool hasVideo() const { return flags_ & 0x01; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    size_t buffered() const { return buffer_.size() - offset_; }

private:
    void compact();

    std::string buffer_;
    size_t offset_ = 0;
    bool headerSeen_ = false;
    uint8_t flags_ = 0;
    std::string error_;
};

// Reads a whole FLV file; false with a reason on a bad or truncated file.
bool readFile(const std::string& path, std::vector<Tag>& tags, std::string& error, bool* hasAudio = nullptr,
              bool* hasVideo = nullptr);

}  // namespace standin::flv
