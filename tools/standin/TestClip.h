// The short H.264/AAC clip the CDN serves, made with the ffmpeg tool on first use and
// cached (moving test pattern + 440 Hz tone, a key frame every second).
#pragma once

#include <string>

namespace standin {

struct TestClipSpec {
    int seconds = 4;
    int width = 320;
    int height = 240;
    int fps = 25;
};

// Path of the cached FLV clip, made when missing; "" with a reason on failure.
// Safe when several processes race: each writes its own temporary file and renames it.
std::string ensureTestClip(const std::string& cacheDir, const TestClipSpec& spec, std::string& error);

}  // namespace standin
