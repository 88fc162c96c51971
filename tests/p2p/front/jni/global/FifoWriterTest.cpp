#include "p2p/front/jni/global/FifoWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "tests/p2p/front/jni/global/FifoTestSupport.h"

namespace front {
namespace {

using namespace fifotest;
using Clock = std::chrono::steady_clock;

template <class Pred>
bool waitFor(Pred pred, int ms = 5000) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Pieces the test hands to the writer, by id; missing ids answer nothing.
class PieceSource {
 public:
  void put(uint32_t id, Bytes bytes) {
    std::lock_guard<std::mutex> g(lock_);
    pieces_[id] = std::move(bytes);
  }
  void putEverything(size_t size) {
    std::lock_guard<std::mutex> g(lock_);
    everySize_ = size;
  }
  FifoWriter::PieceGetter getter() {
    return [this](uint32_t id) -> PieceNode* {
      std::lock_guard<std::mutex> g(lock_);
      ++asked_[id];
      if (int64_t(id) > maxAsked_) maxAsked_ = id;
      Bytes bytes;
      if (auto it = pieces_.find(id); it != pieces_.end()) bytes = it->second;
      else if (everySize_) bytes.assign(everySize_, uint8_t(id));
      else return nullptr;
      PieceNode view{};
      view.id = id;
      view.length = int32_t(bytes.size());
      view.data = bytes.data();
      return PieceNode::copy(view);
    };
  }
  int64_t maxAsked() {
    std::lock_guard<std::mutex> g(lock_);
    return maxAsked_;
  }
  int asked(uint32_t id) {
    std::lock_guard<std::mutex> g(lock_);
    return asked_[id];
  }

 private:
  std::mutex lock_;
  std::map<uint32_t, Bytes> pieces_;
  std::map<uint32_t, int> asked_;
  size_t everySize_ = 0;
  int64_t maxAsked_ = -1;
};

class FifoWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvel-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    FifoWriter::setDocumentsDir(dir);
    ClientHooks::Sinks sinks;
    sinks.statusEvent = [this](int code) {
      std::lock_guard<std::mutex> g(lock);
      events.push_back(code);
      return 0;
    };
    sinks.countStall = [this] { ++stalls; };
    sinks.statAdd = [this](const char* key, long long n) {
      std::lock_guard<std::mutex> g(lock);
      stats[key] += n;
    };
    ClientHooks::install(sinks);
  }
  void TearDown() override {
    ClientHooks::reset();
    FifoWriter::setDocumentsDir("");
    for (int fd : fds) close(fd);
    std::filesystem::remove_all(dir);
  }

  // The pipe as the entry class makes it, and the player's end of it.
  void openPipe() {
    writeFd = FifoWriter::createFifo(FifoWriter::playFilePath());
    ASSERT_GE(writeFd, 0);
    readFd = open(FifoWriter::playFilePath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readFd, 0);
    fds = {writeFd, readFd};
  }

  // Reads exactly n bytes (or fails after the deadline).
  Bytes readBytes(size_t n, int ms = 5000) {
    Bytes out;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && Clock::now() < deadline) {
      pollfd p{readFd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[4096];
      ssize_t got = read(readFd, buf, std::min(sizeof buf, n - out.size()));
      if (got > 0) out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  size_t drain() {
    size_t total = 0;
    uint8_t buf[4096];
    for (ssize_t got; (got = read(readFd, buf, sizeof buf)) > 0;) total += size_t(got);
    return total;
  }

  std::vector<int> eventsSeen() {
    std::lock_guard<std::mutex> g(lock);
    return events;
  }
  long long stat(const char* key) {
    std::lock_guard<std::mutex> g(lock);
    return stats[key];
  }

  std::string dir;
  int writeFd = -1;
  int readFd = -1;
  std::vector<int> fds;
  std::mutex lock;
  std::vector<int> events;
  std::map<std::string, long long> stats;
  std::atomic<int> stalls{0};
  PieceSource source;
};

TEST_F(FifoWriterTest, PipeIsAFifoInTheDocumentsFolder) {
  openPipe();
  struct stat st {};
  ASSERT_EQ(::stat(FifoWriter::playFilePath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FifoWriter::playFilePath(), dir + "/PlayFile");
  EXPECT_EQ(FifoWriter::createFifo(FifoWriter::playFilePath() + "/below"), -1);  // not a folder
}

TEST_F(FifoWriterTest, HeaderOncePiecesInIdOrderDryAndResumeEvents) {
  openPipe();
  const Bytes header = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  Bytes video = flvTag(9, 285, 1);
  Bytes script = flvTag(18, 40), avcSeq = flvTag(9, 30, 0), aacSeq = flvTag(8, 5, 0);
  Bytes frame = flvTag(9, 64, 1), audio = flvTag(8, 16, 1);
  // The start piece is written from its script tag on.
  source.put(10, piece(join({video, script, avcSeq, aacSeq})));
  source.put(11, piece(join({avcSeq, frame})));
  source.put(13, piece(join({aacSeq, audio})));

  FifoWriter writer;
  ASSERT_EQ(writer.setHeader(header.data(), header.size()), 0);
  ASSERT_EQ(writer.start(writeFd, source.getter(), 10, FifoWriter::kModeFlv), 0);

  Bytes expected = join({header, script, avcSeq, aacSeq, frame});
  EXPECT_EQ(readBytes(expected.size()), expected);
  // Piece 12 is missing: the writer runs dry and never jumps to 13.
  ASSERT_TRUE(waitFor([&] { return eventsSeen().size() >= 2; }));
  EXPECT_EQ(eventsSeen(), (std::vector<int>{109, 108}));
  EXPECT_EQ(stalls.load(), 1);
  EXPECT_TRUE(readBytes(1, 100).empty());
  EXPECT_DOUBLE_EQ(writer.playTime(), 12.0);
  EXPECT_DOUBLE_EQ(writer.currentPlayTime(), 10.0);

  source.put(12, piece(join({frame})));
  Bytes rest = join({frame, audio});
  EXPECT_EQ(readBytes(rest.size()), rest);
  ASSERT_TRUE(waitFor([&] { return eventsSeen().size() >= 4; }));
  EXPECT_EQ(eventsSeen(), (std::vector<int>{109, 108, 109, 108}));
  EXPECT_EQ(stat("fifo"), (long long)(expected.size() + rest.size() - header.size()));
  EXPECT_EQ(stat("write_fi"), 1);
  EXPECT_EQ(stat("write_se"), 1);
  EXPECT_EQ(stat("write_fo"), 1);
  writer.stop();
  EXPECT_DOUBLE_EQ(writer.playTime(), 0.0);
}

TEST_F(FifoWriterTest, NeverMoreThanTenSecondsAheadOfThePlayer) {
  openPipe();
  std::atomic<double> position{5.0};
  source.putEverything(100);
  FifoWriter writer;
  writer.setPositionSource([&] { return position.load(); });
  ASSERT_EQ(writer.start(writeFd, source.getter(), 0, FifoWriter::kModeTs), 0);

  // Pieces of 100 bytes: once piece 15 is out, play time is 16 and 16 - 0 - 5 > 10, so the writer
  // neither fetches nor writes until the player moves on.
  size_t written = 0;
  bool settled = waitFor([&] {
    written += drain();
    return written == 1600 && writer.playTime() == 16.0;
  });
  ASSERT_TRUE(settled) << written << " " << writer.playTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(drain(), 0u);
  EXPECT_LE(source.maxAsked(), 18);  // at most three pieces wait in the queue

  position = 6.0;
  ASSERT_TRUE(waitFor([&] {
    written += drain();
    return written == 1700;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(drain(), 0u);
  EXPECT_DOUBLE_EQ(writer.playTime(), 17.0);

  position = -1.0;  // no position from the player: no limit
  EXPECT_TRUE(waitFor([&] {
    written += drain();
    return written >= 5000;
  }));
}

TEST_F(FifoWriterTest, NoStallWhileQueuedPiecesWaitForAFullPipe) {
  openPipe();
  Bytes filler(4096, 0);
  while (write(writeFd, filler.data(), filler.size()) > 0) {
  }
  source.put(0, Bytes(3000, 1));
  source.put(1, Bytes(3000, 2));
  FifoWriter writer;
  ASSERT_EQ(writer.start(writeFd, source.getter(), 0, FifoWriter::kModeTs), 0);
  ASSERT_TRUE(waitFor([&] { return source.asked(2) >= 5; }));
  EXPECT_EQ(eventsSeen(), std::vector<int>{109});

  // The player reads again: both pieces go out, the queue empties, and only then 108.
  size_t got = 0;
  ASSERT_TRUE(waitFor([&] {
    got += drain();
    return got >= 64 * 1024 + 6000 - 4096 && eventsSeen().size() >= 2;
  }));
  EXPECT_EQ(eventsSeen(), (std::vector<int>{109, 108}));
}

TEST_F(FifoWriterTest, PlayTimeCountsThePartOfAPieceAlreadyWritten) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  fds = {p[0], p[1]};
  ASSERT_GT(fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(p[1], F_GETPIPE_SZ), 4096);
  source.put(100, Bytes(8192, 7));
  FifoWriter writer;
  ASSERT_EQ(writer.start(p[1], source.getter(), 100, FifoWriter::kModeTs), 0);
  ASSERT_TRUE(waitFor([&] { return writer.playTime() == 100.5; }));
  EXPECT_DOUBLE_EQ(writer.currentPlayTime(), 98.5);

  FifoWriter idle;
  ASSERT_EQ(idle.start(p[1], [](uint32_t) { return nullptr; }, 1, FifoWriter::kModeTs), 0);
  EXPECT_DOUBLE_EQ(idle.playTime(), 1.0);
  EXPECT_DOUBLE_EQ(idle.currentPlayTime(), 0.0);
}

TEST_F(FifoWriterTest, APlayerThatGoesAwayDoesNotEndTheProcess) {
  // A write-only end, so a departed reader really means EPIPE and SIGPIPE.
  std::string path = dir + "/WriteOnly";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readFd, 0);
  writeFd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writeFd, 0);
  source.putEverything(1000);
  FifoWriter writer;
  ASSERT_EQ(writer.start(writeFd, source.getter(), 0, FifoWriter::kModeTs), 0);
  EXPECT_EQ(readBytes(5000).size(), 5000u);
  close(readFd);
  // The writer hits EPIPE for a while (SIGPIPE would end the test program here) ...
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // ... and carries on once a player opens the pipe again.
  readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readFd, 0);
  EXPECT_EQ(readBytes(5000).size(), 5000u);
  writer.stop();
  fds = {writeFd, readFd};
}

TEST_F(FifoWriterTest, StartRefusesMissingPipeOrGetter) {
  FifoWriter writer;
  uint8_t twelve[12] = {};
  EXPECT_EQ(writer.setHeader(twelve, sizeof twelve), -1);
  EXPECT_EQ(writer.start(-1, [](uint32_t) { return nullptr; }, 0, FifoWriter::kModeFlv), -100);
  EXPECT_EQ(writer.start(5, nullptr, 0, FifoWriter::kModeFlv), -99);
}

}  // namespace
}  // namespace front
