#pragma once
// The segment source of the external playlist stream: asks ThirdM3U8Protocol for one segment URL
// at a time, downloads it with the transfer engine and appends its bytes to a chunk chain that
// the stream's pump reads in whole blocks. Eleven failed segments in a row report a source switch
// (reason 6) and end the downloads. Loop thread only, but the chain may be read from any thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/ThirdM3U8Protocol.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {

// Bytes in chunks of 204,800, read from the oldest on. The chain holds at most `maxChunks`
// chunks: a reader that stops reading makes the oldest chunk go (counted), so memory stays bounded.
class ChunkChain {
 public:
  static constexpr size_t kChunkBytes = 204800;
  static constexpr size_t kDefaultMaxChunks = 48;  // about 9.4 MiB
  static constexpr size_t kMaxSpare = 2;

  explicit ChunkChain(size_t maxChunks = kDefaultMaxChunks) : maxChunks_(maxChunks < 1 ? 1 : maxChunks) {}
  ChunkChain(const ChunkChain&) = delete;
  ChunkChain& operator=(const ChunkChain&) = delete;

  void append(const uint8_t* data, size_t length);
  // 0 when fewer than n bytes are buffered, else n bytes copied out and n.
  size_t read(uint8_t* out, size_t n);

  size_t buffered() const;
  size_t chunks() const;          // in the chain and spare
  uint64_t droppedChunks() const;
  uint64_t droppedBytes() const;
  uint64_t appendedBytes() const;
  size_t maxChunks() const { return maxChunks_; }

 private:
  struct Chunk {
    std::vector<uint8_t> data;
    size_t fill = 0;
    size_t readPos = 0;
  };
  std::unique_ptr<Chunk> takeChunkLocked();

  const size_t maxChunks_;
  mutable std::mutex lock_;
  std::deque<std::unique_ptr<Chunk>> chain_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  size_t buffered_ = 0;
  uint64_t droppedChunks_ = 0;
  uint64_t droppedBytes_ = 0;
  uint64_t appended_ = 0;
};

class M3u8TSSource {
 public:
  static constexpr int kMaxFailures = 10;
  static constexpr int kSwitchReason = 6;

  using SwitchFn = std::function<void(int reason)>;

  // None while another source exists (one at a time in the process). The first ask goes out at once.
  static std::unique_ptr<M3u8TSSource> create(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                              ThirdM3U8Protocol& protocol, ChunkChain& chain, SwitchFn sourceSwitch,
                                              ExternalTiming timing = {});
  ~M3u8TSSource();
  M3u8TSSource(const M3u8TSSource&) = delete;
  M3u8TSSource& operator=(const M3u8TSSource&) = delete;

  // --- state, for tests ---
  int consecutiveFailures() const { return failures_.load(); }
  int completed() const { return completed_.load(); }
  uint64_t bytesReceived() const { return received_.load(); }
  bool gaveUp() const { return gaveUp_.load(); }

 private:
  M3u8TSSource(LibEventTaskScheduler& scheduler, TransferEngine& engine, ThirdM3U8Protocol& protocol,
               ChunkChain& chain, SwitchFn sourceSwitch, ExternalTiming timing);
  void ask();
  void scheduleAsk(int ms);
  void segmentUrl(const std::string& url);
  void done(bool ok);
  static void askTask(void* self);
  static size_t onBytes(char* data, size_t size, size_t nmemb, void* userdata);

  static std::atomic<int> instances_;

  LibEventTaskScheduler& scheduler_;
  TransferEngine& engine_;
  ThirdM3U8Protocol& protocol_;
  ChunkChain& chain_;
  SwitchFn sourceSwitch_;
  ExternalTiming timing_;
  TransferRecord record_;
  TaskToken retry_ = 0;
  bool firstBytes_ = true;
  std::atomic<int> failures_{0};
  std::atomic<int> completed_{0};
  std::atomic<uint64_t> received_{0};
  std::atomic<bool> gaveUp_{false};
};

}  // namespace front
