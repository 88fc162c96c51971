/*
 * Serves one H.264 test clip as HLS, both as an endless live channel and as a finite recorded
 * programme. prepare loads the clip once and cuts it at key frames into pieces; segment numbers
 * count on through the loops of these pieces in both forms. Live requests read a per-name stream
 * clock to decide which numbers exist, and segment muxes the one asked for to MPEG-TS. The
 * recorded programme is built whole on first use and kept. mutex_ guards the setup, streams and
 * counters; vodMutex guards the programme and is taken before mutex_ where both are held.
 */
#include "tools/standin/Hls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/standin/Files.h"
#include "tools/standin/TestClip.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace standin {
namespace {

constexpr const char* kHlsPrefix = "/hls/";
constexpr const char* kVodPrefix = "/hlsvod/";

// Making the programme takes a while; other requests go on meanwhile.
std::mutex& vodMutex() {
    static std::mutex mutex;
    return mutex;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Text that std::atoi cannot read counts as 0 and is then lifted to the lower bound, so
// hls.segmentMs=abc gives 200.
int flagInt(Service& service, const char* name, const char* fallback, int low, int high) {
    return std::clamp(std::atoi(service.flag(name, fallback).c_str()), low, high);
}

// Signed 24-bit composition time offset of an AVC video tag.
int32_t compositionTime(const std::string& data) {
    if (data.size() < 5) return 0;
    int32_t v = (uint8_t(data[2]) << 16) | (uint8_t(data[3]) << 8) | uint8_t(data[4]);
    if (v & 0x800000) v -= 0x1000000;
    return v;
}

bool setExtradata(AVCodecParameters* parameters, const std::string& bytes) {
    parameters->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) return false;
    std::copy(bytes.begin(), bytes.end(), parameters->extradata);
    parameters->extradata_size = static_cast<int>(bytes.size());
    return true;
}

// Sample rate and channel count from an AAC AudioSpecificConfig (defaults when unreadable).
void readAudioConfig(const std::string& config, int& rate, int& channels) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    rate = 44100;
    channels = 1;
    if (config.size() < 2) return;
    // The first two bytes hold 5 bits of object type, 4 of rate index and 4 of channel layout. Hex
    // 12 10 gives index 4 and layout 2, so 44100 Hz stereo; an index of 13 or more keeps the
    // default rate.
    const unsigned bits = (uint8_t(config[0]) << 8) | uint8_t(config[1]);
    const unsigned index = (bits >> 7) & 0x0F;
    const unsigned layout = (bits >> 3) & 0x0F;
    if (index < 13) rate = rates[index];
    if (layout >= 1 && layout <= 7) channels = static_cast<int>(layout);
}

}  // namespace

Hls::Hls(Service& service) : service_(service) {
    segmentMs_ = flagInt(service, "hls.segmentMs", "1000", 200, 10000);
    window_ = flagInt(service, "hls.window", "4", 2, 20);
}

// Does its work on the first call and afterwards repeats that outcome, so a failed load is not
// tried again. After success the tags, pieces_ and loopMs_ stay unchanged, which lets segment read
// them without the lock.
bool Hls::prepare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (prepared_) return error_.empty();
    prepared_ = true;
    TestClipSpec spec;
    spec.seconds = flagInt(service_, "cdn.clipSeconds", "4", 1, 60);
    width_ = spec.width;
    height_ = spec.height;
    TestClipTags clip;
    if (!loadTestClip(service_.cacheDir(), spec, clip, error_)) return false;
    for (const auto& tag : clip.header) {
        if (!tag.isSequenceHeader()) continue;
        if (tag.isVideo() && tag.data.size() > 5) avcConfig_ = tag.data.substr(5);
        if (tag.isAudio() && tag.data.size() > 2) aacConfig_ = tag.data.substr(2);
    }
    uint32_t last = 0;
    for (auto& tag : clip.media) {
        if (tag.isVideo() || tag.isAudio()) {
            // Only coded frames (packet type 1); the clip ends with an empty end-of-sequence tag.
            const size_t headerSize = tag.isVideo() ? 5 : 2;
            if (tag.data.size() <= headerSize || tag.data[1] != 1) continue;
            last = std::max(last, tag.timestampMs);
            mediaTags_.push_back(std::move(tag));
        }
    }
    if (mediaTags_.empty() || avcConfig_.empty()) {
        error_ = "the clip has no H.264 video";
        return false;
    }
    // The last frame needs its own duration as well, or the next loop would start on its
    // timestamp. At 25 fps a last stamp of 3960 ms gives a loop of 4000 ms.
    loopMs_ = last + 1000 / spec.fps;
    // Segments start at key frames at least segmentMs_ apart.
    Piece current;
    for (size_t i = 0; i < mediaTags_.size(); ++i) {
        const flv::Tag& tag = mediaTags_[i];
        // A piece must open on a key frame to be decodable alone, so segmentMs_ is a least
        // distance and not an exact length. With 1000, a key frame 500 ms into the piece stays
        // inside and one at 1000 ms starts the next.
        if (tag.isKeyFrame() && i > current.begin && tag.timestampMs >= current.startMs + uint32_t(segmentMs_)) {
            current.end = i;
            current.endMs = tag.timestampMs;
            pieces_.push_back(current);
            current = Piece{i, 0, tag.timestampMs, 0};
        }
    }
    current.end = mediaTags_.size();
    current.endMs = loopMs_;
    pieces_.push_back(current);
    return true;
}

std::string Hls::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string Hls::playlistUrl(const std::string& name) const { return service_.baseUrl() + "hls/" + name + ".m3u8"; }

void Hls::pause(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Stream& stream = streams_[name];
    if (stream.paused) return;
    // The clock is read before paused is set, because clockOf returns the stored value for a
    // paused stream and the time since sinceMs would be lost.
    stream.clockMs = clockOf(stream, steadyMs());
    stream.paused = true;
}

void Hls::resume(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Stream& stream = streams_[name];
    if (!stream.paused) return;
    stream.paused = false;
    stream.sinceMs = steadyMs();
}

void Hls::setMissing(const std::string& name, bool missing) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_[name].missing = missing;
}

void Hls::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.clear();
}

// Gives -1 until the first playlist request has started the stream. That check also keeps
// lastCompleteSequence from dividing by the size of an empty pieces_, since handle starts streams
// after prepare has succeeded.
int64_t Hls::latestSequence(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    if (it == streams_.end() || !it->second.started) return -1;
    Stream copy = it->second;
    return lastCompleteSequence(clockOf(copy, steadyMs()));
}

int Hls::playlistRequests(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    return it == streams_.end() ? 0 : it->second.playlistRequests;
}

int Hls::segmentRequests(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    return it == streams_.end() ? 0 : it->second.segmentRequests;
}

// Stream time is a stored base plus the steady time since sinceMs. With clockMs 4000, sinceMs
// 10000 and nowMs 10500 it is 4500.
int64_t Hls::clockOf(Stream& stream, int64_t nowMs) const {
    if (stream.paused || !stream.started) return stream.clockMs;
    return stream.clockMs + (nowMs - stream.sinceMs);
}

// Whole loops passed times loopMs_, plus the start inside the loop. With four pieces of 1000 ms,
// segment 6 is piece 2 of the second loop and starts at 4000 + 2000 = 6000 ms. pieces_ must not be
// empty.
int64_t Hls::segmentStartMs(int64_t sequence) const {
    const int64_t n = static_cast<int64_t>(pieces_.size());
    return (sequence / n) * loopMs_ + pieces_[size_t(sequence % n)].startMs;
}

int64_t Hls::segmentEndMs(int64_t sequence) const {
    const int64_t n = static_cast<int64_t>(pieces_.size());
    return (sequence / n) * loopMs_ + pieces_[size_t(sequence % n)].endMs;
}

// Number of the newest segment that has ended by clockMs, or -1 when none has. With four pieces of
// 1000 ms and a clock of 5500 the search starts at 8 and steps down to 4, whose end is 5000;
// segment 5 ends at 6000 and is not listed yet.
int64_t Hls::lastCompleteSequence(int64_t clockMs) const {
    const int64_t n = static_cast<int64_t>(pieces_.size());
    int64_t sequence = (clockMs / loopMs_) * n + n;  // past every candidate in this loop
    while (sequence >= 0 && segmentEndMs(sequence) > clockMs) --sequence;
    return sequence;
}

std::string Hls::playlistAt(int64_t clockMs, const std::string& name) const {
    const int64_t last = lastCompleteSequence(clockMs);
    // With window_ 4 and last 10 the list is 7 to 10. When fewer than window_ segments exist, the
    // first number is held at 0.
    const int64_t first = std::max<int64_t>(0, last - window_ + 1);
    double longest = 0;
    for (int64_t s = first; s <= last; ++s) longest = std::max(longest, (segmentEndMs(s) - segmentStartMs(s)) / 1000.0);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n";
    text += "#EXT-X-TARGETDURATION:" + std::to_string(static_cast<int>(std::ceil(std::max(longest, 1.0)))) + "\n";
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    char line[64];
    for (int64_t s = first; s <= last; ++s) {
        std::snprintf(line, sizeof line, "#EXTINF:%.3f,\n", (segmentEndMs(s) - segmentStartMs(s)) / 1000.0);
        text += line;
        text += name + "/" + std::to_string(s) + ".ts\n";  // relative to /hls/<name>.m3u8
    }
    return text;
}

// Muxes one piece into memory and returns its MPEG-TS bytes, or an empty string with error set.
// Once the context exists, the steps share ok, so a failure skips the rest of the muxing but still
// reaches the cleanup. prepare must have succeeded before.
std::string Hls::segment(int64_t sequence, std::string& error) const {
    if (sequence < 0 || pieces_.empty()) {
        error = "no such segment";
        return "";
    }
    const Piece& piece = pieces_[size_t(sequence % int64_t(pieces_.size()))];
    const int64_t offset = (sequence / int64_t(pieces_.size())) * loopMs_;

    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mpegts", nullptr) < 0 || !out) {
        error = "no MPEG-TS muxer";
        return "";
    }
    std::string bytes;
    bool ok = avio_open_dyn_buf(&out->pb) >= 0;
    AVStream* video = ok ? avformat_new_stream(out, nullptr) : nullptr;
    AVStream* audio = nullptr;
    ok = ok && video && setExtradata(video->codecpar, avcConfig_);
    if (ok) {
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_H264;
        video->codecpar->width = width_;
        video->codecpar->height = height_;
        video->time_base = {1, 1000};
    }
    if (ok && !aacConfig_.empty()) {
        audio = avformat_new_stream(out, nullptr);
        ok = audio && setExtradata(audio->codecpar, aacConfig_);
        if (ok) {
            int rate = 0, channels = 0;
            readAudioConfig(aacConfig_, rate, channels);
            audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            audio->codecpar->codec_id = AV_CODEC_ID_AAC;
            audio->codecpar->sample_rate = rate;
            av_channel_layout_default(&audio->codecpar->ch_layout, channels);
            audio->time_base = {1, 1000};
        }
    }
    // Each segment starts with its own tables; timestamps continue across segments and loops.
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    AVPacket* packet = ok ? av_packet_alloc() : nullptr;
    for (size_t i = piece.begin; ok && i < piece.end; ++i) {
        const flv::Tag& tag = mediaTags_[i];
        if (tag.isAudio() && !audio) continue;
        const size_t skip = tag.isVideo() ? 5 : 2;
        if (av_new_packet(packet, static_cast<int>(tag.data.size() - skip)) < 0) {
            ok = false;
            break;
        }
        std::copy(tag.data.begin() + long(skip), tag.data.end(), packet->data);
        packet->stream_index = tag.isVideo() ? video->index : audio->index;
        // The loop offset keeps time rising when the clip repeats: with a 4000 ms loop, a tag at
        // 40 ms has dts 4040 in the second loop.
        packet->dts = offset + tag.timestampMs;
        packet->pts = packet->dts + (tag.isVideo() ? compositionTime(tag.data) : 0);
        if (tag.isKeyFrame() || tag.isAudio()) packet->flags |= AV_PKT_FLAG_KEY;
        packet->time_base = {1, 1000};
        // The muxer may replace the stream's time base in avformat_write_header, so the stamps are
        // converted to the one in force; for MPEG-TS at 90 kHz, 40 ms becomes 3600.
        av_packet_rescale_ts(packet, {1, 1000}, out->streams[packet->stream_index]->time_base);
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_unref(packet);
    }
    if (ok) ok = av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    if (out->pb) {
        uint8_t* buffer = nullptr;
        // Closing the dynamic buffer frees the I/O context and hands over its memory, which must
        // be freed here even when the muxing failed. pb is cleared so that nothing uses the freed
        // context.
        const int size = avio_close_dyn_buf(out->pb, &buffer);
        out->pb = nullptr;
        if (ok && size > 0) bytes.assign(reinterpret_cast<char*>(buffer), size_t(size));
        av_free(buffer);
    }
    avformat_free_context(out);
    if (bytes.empty()) error = "cannot cut segment " + std::to_string(sequence);
    return bytes;
}

Reply Hls::handle(const Request& request) {
    const std::string rest = request.path.substr(std::string(kHlsPrefix).size());
    if (!prepare()) return Reply::text("stand-in HLS has no clip: " + lastError() + "\n", 503);
    // Read after prepare, since loading the clip can take time and a stream started now must not
    // count it.
    const int64_t now = steadyMs();
    const auto endsWith = [&](const std::string& suffix) {
        return rest.size() > suffix.size() && rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".m3u8") && rest.find('/') == std::string::npos) {
        const std::string name = rest.substr(0, rest.size() - 5);
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Stream& stream = streams_[name];
            ++stream.playlistRequests;
            if (stream.missing) return Reply::text("no such stream\n", 404);
            if (!stream.started) {
                // A channel that has been live for a while: a full window from the start.
                stream.started = true;
                stream.clockMs = segmentEndMs(window_ - 1);
                stream.sinceMs = now;
            }
            text = playlistAt(clockOf(stream, now), name);
        }
        return Reply::bytes(text, "application/vnd.apple.mpegurl").header("Cache-Control", "no-cache");
    }
    const size_t slash = rest.find('/');
    if (slash != std::string::npos && endsWith(".ts")) {
        const std::string name = rest.substr(0, slash);
        const std::string number = rest.substr(slash + 1, rest.size() - slash - 1 - 3);
        if (number.empty() || number.size() > 15 || number.find_first_not_of("0123456789") != std::string::npos)
            return Reply::text("no such segment\n", 404);
        const int64_t sequence = std::stoll(number);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = streams_.find(name);
            if (it == streams_.end() || !it->second.started || it->second.missing) return Reply::text("no such stream\n", 404);
            ++it->second.segmentRequests;
            const int64_t last = lastCompleteSequence(clockOf(it->second, now));
            // Segments that have left the playlist can still be fetched for a while: with window_
            // 4 and last 10, the list holds 7 to 10 but 2 to 10 are served. Later numbers do not
            // exist yet.
            if (sequence > last || sequence < last - 2 * window_) return Reply::text("no such segment\n", 404);
        }
        std::string error;
        std::string bytes = segment(sequence, error);
        if (bytes.empty()) return Reply::text(error + "\n", 500);
        return Reply::bytes(std::move(bytes), "video/mp2t");
    }
    return Reply::text("not found\n", 404);
}

// The first caller builds the programme under vodMutex and others wait for it. vod_ is set at the
// end, so a failed build leaves it empty and the next request comes back here. The shared pointer
// lets replies use the programme without the lock.
std::shared_ptr<const Hls::Vod> Hls::vod(std::string& error) {
    std::lock_guard<std::mutex> lock(vodMutex());
    if (vod_) return vod_;
    if (!prepare()) {
        error = lastError();
        return nullptr;
    }
    auto made = std::make_shared<Vod>();
    const int count = flagInt(service_, "hlsvod.segments", "6", 1, 1000);
    // Numbers beyond the clip's pieces repeat it with later timestamps, so the programme can be
    // longer than the clip. segments and joined hold the same bytes, which makes ranges of the
    // joined file match the single segments.
    for (int64_t i = 0; i < count; ++i) {
        std::string bytes = segment(i, error);
        if (bytes.empty()) return nullptr;
        made->segments.push_back(bytes);
        made->seconds.push_back(double(segmentEndMs(i) - segmentStartMs(i)) / 1000.0);
        made->joined += bytes;
    }
    vod_ = made;
    return vod_;
}

std::string Hls::vodPlaylist(const std::string& name, const Vod& vod, bool offsets, bool byteRange) const {
    double longest = 1;
    for (double s : vod.seconds) longest = std::max(longest, s);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:" + std::string(byteRange ? "4" : "3") +
                       "\n#EXT-X-TARGETDURATION:" + std::to_string(int(std::ceil(longest))) +
                       "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    // Offset of the segment in the joined file. Sizes 1000 and 500 give the inclusive offsets 0 to
    // 999 and 1000 to 1499, and the byte ranges 1000@0 and 500@1000.
    uint64_t start = 0;
    for (size_t i = 0; i < vod.segments.size(); ++i) {
        char duration[32];
        snprintf(duration, sizeof duration, "%.3f", vod.seconds[i]);
        const uint64_t size = vod.segments[i].size();
        text += "#EXTINF:" + std::string(duration) + ",\n";
        if (offsets)
            text += "#nxstart=" + std::to_string(start) + "\n#nxend=" + std::to_string(start + size - 1) + "\n";
        if (byteRange)
            text += "#EXT-X-BYTERANGE:" + std::to_string(size) + "@" + std::to_string(start) + "\n" + name + ".ts\n";
        else
            text += name + "/" + std::to_string(i) + ".ts\n";
        start += size;
    }
    return text + "#EXT-X-ENDLIST\n";
}

int Hls::vodRequests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = vodRequests_.find(path);
    return it == vodRequests_.end() ? 0 : it->second;
}

Reply Hls::handleVod(const Request& request) {
    const std::string rest = request.path.substr(std::string(kVodPrefix).size());
    {
        // Counted by full path before the path is judged, so requests answered 404 or 503 count
        // too. The lock is released before vod runs, because prepare takes this same mutex inside
        // it and would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        ++vodRequests_[request.path];
    }
    std::string error;
    std::shared_ptr<const Vod> programme = vod(error);
    if (!programme) return Reply::text("stand-in HLS has no clip: " + error + "\n", 503);
    const auto cut = [&](const std::string& suffix, std::string& stem) {
        if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        stem = rest.substr(0, rest.size() - suffix.size());
        return stem.find('/') == std::string::npos;
    };
    std::string name;
    const char* kPlaylist = "application/vnd.apple.mpegurl";
    // The longer suffixes are tried first, because name.offsets.m3u8 also ends in .m3u8 and would
    // be taken for a plain playlist.
    if (cut(".offsets.m3u8", name)) return Reply::bytes(vodPlaylist(name, *programme, true, false), kPlaylist);
    if (cut(".byterange.m3u8", name)) return Reply::bytes(vodPlaylist(name, *programme, false, true), kPlaylist);
    if (cut(".m3u8", name)) return Reply::bytes(vodPlaylist(name, *programme, false, false), kPlaylist);
    if (cut(".ts", name)) return byteRangeReply(request, programme->joined, "video/mp2t");
    const size_t slash = rest.find('/');
    if (slash != std::string::npos && rest.size() > 3 && rest.compare(rest.size() - 3, 3, ".ts") == 0) {
        // Just the number picks the segment here; the name before the slash is free. Fewer than
        // six digits keep std::stoul in range, and the size check turns away numbers past the end.
        const std::string number = rest.substr(slash + 1, rest.size() - slash - 4);
        if (!number.empty() && number.size() < 6 && number.find_first_not_of("0123456789") == std::string::npos) {
            const size_t i = size_t(std::stoul(number));
            if (i < programme->segments.size()) return byteRangeReply(request, programme->segments[i], "video/mp2t");
        }
    }
    return Reply::text("not found\n", 404);
}

namespace {
void installHls(Service& service) {
    // One Hls serves both prefixes, so live and recorded playlists share the clip; the handlers
    // and the feature state hold it together.
    auto hls = std::make_shared<Hls>(service);
    service.addHttpHandler(kHlsPrefix, [hls](const Request& request) { return hls->handle(request); });
    service.addHttpHandler(kVodPrefix, [hls](const Request& request) { return hls->handleVod(request); });
    service.setFeatureState("hls", hls);
}
}  // namespace

STANDIN_FEATURE(hls, installHls)

}  // namespace standin
