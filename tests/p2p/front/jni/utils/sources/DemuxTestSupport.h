#pragma once
// Reads the named pipe with FFmpeg as the player would, for the sources' "FFmpeg reads it" tests.

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <string>

namespace front::flvtest {

// Demuxes `path` as `format` ("flv", "mpegts") until a few packets past the first video key
// frame. 0 when that was reached; -1 open, -2 stream information, -3 read, -4 no video.
inline int demuxPastFirstKeyFrame(const std::string& path, const char* format, int timeoutMs, int* keyFrames) {
  struct Deadline {
    std::chrono::steady_clock::time_point at;
  } deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
  AVFormatContext* ctx = avformat_alloc_context();
  ctx->interrupt_callback.callback = [](void* arg) {
    return std::chrono::steady_clock::now() > static_cast<Deadline*>(arg)->at ? 1 : 0;
  };
  ctx->interrupt_callback.opaque = &deadline;
  const AVInputFormat* input = av_find_input_format(format);
  if (avformat_open_input(&ctx, path.c_str(), input, nullptr) != 0) return -1;
  int rc = avformat_find_stream_info(ctx, nullptr) < 0 ? -2 : 0;
  int video = rc == 0 ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  AVPacket* packet = av_packet_alloc();
  int afterKey = 0;
  while (rc == 0 && video >= 0 && afterKey < 5) {
    if (av_read_frame(ctx, packet) < 0) {
      rc = -3;
      break;
    }
    if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY)) ++*keyFrames;
    if (*keyFrames > 0) ++afterKey;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&ctx);
  return video < 0 ? -4 : rc;
}

}  // namespace front::flvtest
