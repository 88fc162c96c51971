// The short H.264/AAC clip the CDN serves, made with the ffmpeg tool on first use and
// cached (moving test pattern + 440 Hz tone, a key frame every second).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/standin/FlvTag.h"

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

// The clip read back as the stream servers use it: what opens a stream (the script tag and the
// sequence headers) apart from the media tags, each in file order, timestamps as in the file.
struct TestClipTags {
    std::vector<flv::Tag> header;
    std::vector<flv::Tag> media;
    bool hasAudio = true;
    bool hasVideo = true;
    uint32_t loopMs = 0;  // the last media tag's time plus one frame: where a looped clip starts again
};

// Makes (or finds) the clip and reads it; false with a reason when that fails or it holds no media.
bool loadTestClip(const std::string& cacheDir, const TestClipSpec& spec, TestClipTags& out, std::string& error);

}  // namespace standin
