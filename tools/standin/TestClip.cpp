/*
 * Makes a test clip by running ffmpeg, caches it on disk and sorts its FLV tags for streaming.
 * loadTestClip first calls ensureTestClip for a path, which returns the cached file or encodes a
 * new one through runQuietly. Failures travel back as an empty path or false, with the reason in
 * error.
 */
#include "tools/standin/TestClip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

extern char** environ;

namespace standin {

namespace {
// Runs argv quietly; returns the exit status (or -1 when it could not start).
int runQuietly(const std::vector<std::string>& args) {
    // The pointers lead into the strings of args, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdin and stdout are redirected; stderr is inherited, so ffmpeg's error messages still
    // show.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that the child is reaped and
    // status is filled in.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

std::string ensureTestClip(const std::string& cacheDir, const TestClipSpec& spec, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(cacheDir, ec);
    // The name is the cache key: the default spec gives clip-h264-aac-320x240-25fps-4s-live.flv.
    // Changing the ffmpeg arguments without changing the name would keep serving clips already
    // cached.
    std::string name = "clip-h264-aac-" + std::to_string(spec.width) + "x" + std::to_string(spec.height) + "-" +
                       std::to_string(spec.fps) + "fps-" + std::to_string(spec.seconds) + "s-live.flv";
    std::string path = cacheDir + "/" + name;
    // An empty file counts as missing and is made again.
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return path;

    // The temporary file sits beside the final one, so the rename stays within one file system and
    // readers never see a half-written clip.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    std::string video = "testsrc=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                        ":rate=" + std::to_string(spec.fps);
    // Baseline profile: no B-frames, so decode order is presentation order.
    std::vector<std::string> base = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-f", "lavfi", "-i", video,
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                     "-t", std::to_string(spec.seconds), "-pix_fmt", "yuv420p",
                                     "-g", std::to_string(spec.fps), "-keyint_min", std::to_string(spec.fps),
                                     "-sc_threshold", "0", "-bf", "0"};
    // Tried in order: the second entry lets ffmpeg choose its own H.264 encoder when libx264
    // fails.
    std::vector<std::vector<std::string>> encoders = {
        {"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline"},
        {"-c:v", "h264"},
    };
    for (auto& encoder : encoders) {
        std::vector<std::string> args = base;
        args.insert(args.end(), encoder.begin(), encoder.end());
        // No duration in onMetaData: players must take the stream as live.
        for (const char* a : {"-c:a", "aac", "-b:a", "64k", "-ac", "1", "-flvflags", "no_duration_filesize", "-f", "flv"}) args.push_back(a);
        args.push_back(temp);
        int status = runQuietly(args);
        if (status == 0 && fs::exists(temp, ec) && fs::file_size(temp, ec) > 0) {
            fs::rename(temp, path, ec);
            if (ec) {
                error = "cannot store the clip: " + ec.message();
                fs::remove(temp, ec);
                return "";
            }
            return path;
        }
        fs::remove(temp, ec);
        // A negative status ends the loop, since the next encoder would run the same tool.
        if (status < 0) {
            error = "the ffmpeg tool is not installed";
            return "";
        }
    }
    error = "ffmpeg could not make an H.264/AAC clip (no H.264 encoder?)";
    return "";
}

bool loadTestClip(const std::string& cacheDir, const TestClipSpec& spec, TestClipTags& out, std::string& error) {
    std::string path = ensureTestClip(cacheDir, spec, error);
    if (path.empty()) return false;
    std::vector<flv::Tag> tags;
    if (!flv::readFile(path, tags, error, &out.hasAudio, &out.hasVideo)) return false;
    uint32_t last = 0;
    // Tags are appended to out, which is not cleared here, so pass a fresh one.
    for (auto& tag : tags) {
        if (tag.type == flv::kScriptTag || tag.isSequenceHeader()) {
            out.header.push_back(std::move(tag));
        } else {
            // The highest timestamp is kept, so the result does not depend on which tag comes last
            // in the file.
            last = std::max(last, tag.timestampMs);
            out.media.push_back(std::move(tag));
        }
    }
    if (out.media.empty()) {
        error = "the clip has no media";
        return false;
    }
    // At 25 fps a last tag at 3960 ms gives 3960 + 40 = 4000. The division drops fractions (30 fps
    // adds 33), and fps must not be 0.
    out.loopMs = last + 1000 / spec.fps;
    return true;
}

}  // namespace standin
