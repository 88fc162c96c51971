#pragma once
// Plays stream type 3: an outside HLS stream named by a stream-information URL ("m3u8://",
// "m3u8proxy://", "xproxy://" or plain "http://"). The constructor resolves that URL once, on the
// caller's thread, into a media playlist URL and the request header lines to send; start() runs a
// loop thread on which ThirdM3U8Protocol polls the playlist and M3u8TSSource downloads the
// segments into a bounded chunk chain; the pump thread writes the chain into the named pipe in
// whole 16 KiB blocks. No peers for this type. Destroying the stream stops and joins both threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/sources/StreamSource.h"
#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/M3u8TSSource.h"
#include "p2p/front/jni/utils/sources/ThirdM3U8Protocol.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {

struct ExternalStreamOptions {
  ExternalTiming timing;
  size_t maxChunks = ChunkChain::kDefaultMaxChunks;
  uint32_t randomSeed = 0;  // 0: the time
  // IPv4 addresses of a host name; none: getaddrinfo.
  std::function<std::vector<std::string>(const std::string& host)> resolveHost;
};

class ExternalPlaylistStream : public StreamSource {
 public:
  static constexpr const char* kUnusable = "streamInfo unuse";
  static constexpr const char* kDefaultUserAgent = "User-Agent: korvel";
  static constexpr size_t kBlockBytes = 16384;
  static constexpr size_t kMaxInfoBody = 1 << 20;
  static constexpr size_t kMaxTextWidth = 2047;
  static constexpr int kNoPipe = -100;
  static constexpr int kNoReader = -99;

  using Options = ExternalStreamOptions;
  using ReadFn = std::function<size_t(uint8_t* out, size_t n)>;

  // Resolves the stream information (synchronously, up to 3 s per fetch). `userAgent` is the
  // session's complete User-Agent line.
  ExternalPlaylistStream(const std::string& infoUrl, int pipeFd, const std::string& userAgent, Options options = {});
  ~ExternalPlaylistStream() override;
  ExternalPlaylistStream(const ExternalPlaylistStream&) = delete;
  ExternalPlaylistStream& operator=(const ExternalPlaylistStream&) = delete;

  // The session's way in: constructed, started and its pump started; null when it cannot play.
  static std::unique_ptr<ExternalPlaylistStream> open(const std::string& infoUrl, int pipeFd,
                                                      const std::string& userAgent, Options options = {});

  // 0, or -1 when the stream is unusable or stopped (then nothing runs).
  int start();
  // kNoPipe without a pipe, kNoReader without a read function, else 0 once the pump runs.
  int startPump(int pipeFd, ReadFn read);
  // The pump's usual read function: whole blocks from the chain.
  size_t read(uint8_t* out, size_t n) { return chain_.read(out, n); }

  // --- state, for the session and tests ---
  int state() const { return state_.load(); }
  bool usable() const { return !streamInfo_.empty() && streamInfo_ != kUnusable; }
  const std::string& streamUrl() const { return streamUrl_; }
  const std::string& streamInfo() const { return streamInfo_; }
  const std::vector<std::string>& headerLines() const { return headerLines_; }
  size_t refusedHeaderLines() const { return refusedHeaders_; }
  const ChunkChain& chain() const { return chain_; }
  uint64_t pumpedBytes() const { return pumped_.load(); }
  bool loopBuilt() const { return built_.load(); }
  bool sourceGaveUp() const { return gaveUp_.load(); }

 private:
  void resolve(const std::string& infoUrl, const std::string& userAgent);
  std::string pickVariant(const std::vector<std::string>& urls);
  void loop();
  void pump(ReadFn read);
  void teardown();

  Options options_;
  uint32_t random_ = 1;
  std::string streamUrl_;
  std::string streamInfo_;
  std::vector<std::string> headerLines_;
  size_t refusedHeaders_ = 0;
  int pipeFd_ = -1;
  std::atomic<int> state_{0};

  ChunkChain chain_;
  std::mutex buildLock_;
  std::unique_ptr<LibEventTaskScheduler> scheduler_;
  std::unique_ptr<TransferEngine> engine_;
  std::unique_ptr<ThirdM3U8Protocol> protocol_;
  std::unique_ptr<M3u8TSSource> source_;
  std::atomic<bool> built_{false};
  std::atomic<bool> gaveUp_{false};
  std::thread loop_;

  std::atomic<bool> pumpStop_{false};
  std::atomic<uint64_t> pumped_{0};
  std::thread pump_;
};

}  // namespace front
