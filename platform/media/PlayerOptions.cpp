#include "platform/media/PlayerOptions.h"

namespace media {

PlayerOptions PlayerOptions::defaultOptions() {
    PlayerOptions options;
    options.setPlayerOptionInt(kBufferMs, 500);
    // The player never uses the probed frame rate; probing it waits ~1 s on a live stream.
    options.setFormatOptionInt("fpsprobesize", 0);
    options.setPlayerOptionInt(kMaxBufferBytes, 16 << 20);
    return options;
}

int64_t PlayerOptions::playerOptionInt(const std::string& key, int64_t fallback) const {
    auto it = player_.find(key);
    return it == player_.end() ? fallback : it->second;
}

}  // namespace media
