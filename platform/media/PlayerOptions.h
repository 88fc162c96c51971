#pragma once
// The software engine's option set: FFmpeg format (demuxer/protocol) and codec options, plus
// the player's own buffering settings.
#include <cstdint>
#include <map>
#include <string>

namespace media {

class PlayerOptions {
public:
    // The player's own settings (setPlayerOptionInt):
    static constexpr const char* kBufferMs = "buffer_ms";             // media to buffer before playing on
    static constexpr const char* kMaxBufferBytes = "max_buffer_bytes";  // cap of the packet queues

    // Defaults for live streams: 500 ms of buffer, 16 MiB of queued packets, no frame-rate probe.
    static PlayerOptions defaultOptions();

    void setFormatOption(const std::string& key, const std::string& value) { format_[key] = value; }
    void setFormatOptionInt(const std::string& key, int64_t value) { format_[key] = std::to_string(value); }
    void setCodecOption(const std::string& key, const std::string& value) { codec_[key] = value; }
    void setCodecOptionInt(const std::string& key, int64_t value) { codec_[key] = std::to_string(value); }
    void setPlayerOptionInt(const std::string& key, int64_t value) { player_[key] = value; }

    const std::map<std::string, std::string>& formatOptions() const { return format_; }
    const std::map<std::string, std::string>& codecOptions() const { return codec_; }
    int64_t playerOptionInt(const std::string& key, int64_t fallback) const;

private:
    std::map<std::string, std::string> format_;
    std::map<std::string, std::string> codec_;
    std::map<std::string, int64_t> player_;
};

}  // namespace media
