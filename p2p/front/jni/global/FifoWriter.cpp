/*
 * Runs a thread that fetches stream pieces by id, queues its own copies and writes them into a
 * named pipe for the player. After start(), run() repeats one turn: pause when too far ahead of
 * the player, fetch a piece if the queue has room, then write part of the first one. The queue is
 * shared with playTime() under its mutex, while stop_ and nextId_ are atomics. stop() only raises
 * the flag; the destructor joins the thread. The static functions at the end settle where the pipe
 * lives and create it.
 */
#include "p2p/front/jni/global/FifoWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/P2PLog.h"

namespace front {
namespace {

// Only the initial capacity of the work buffer; a larger piece makes it grow.
constexpr size_t kCopyBufferSize = 256 * 1024;
constexpr size_t kMaxQueued = 3;

void idle() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// A full pipe: wait until the player has read some of it, 10 ms at most. A pipe in error
// (reader gone) answers at once, so that case keeps the plain 10 ms pause.
void waitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int ready = ::poll(&p, 1, 10);
  if (ready == 0) return;
  if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & POLLOUT)) idle();
}

struct DocumentsSetting {
  std::mutex lock;
  std::string dir;
};

DocumentsSetting& documents() {
  static DocumentsSetting s;
  return s;
}

// A write into a pipe whose reader is gone raises SIGPIPE for the writing thread. The writer
// thread keeps it blocked and takes a pending one off, so a departed player never ends the process.
void blockSigpipe() {
  // The signal mask belongs to a thread, so this has to run on the writer thread itself, before
  // its first write.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void dropPendingSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec zero{0, 0};
  // With a zero timeout the call returns at once when nothing is pending. It can take the signal
  // only because blockSigpipe() keeps it from being delivered.
  while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

}  // namespace

FifoWriter::FifoWriter() : position_(&ClientHooks::playerPosition), clock_(&monotonicNow) {}

// The flag must be raised before the join, or the loop would not end. The queue is emptied only
// after the thread is gone, and fd_ is not closed here, so it stays with the caller.
FifoWriter::~FifoWriter() {
  stop_.store(true);
  nextId_.store(0);
  if (thread_.joinable()) thread_.join();
  headerLength_ = -1;
  std::lock_guard<std::mutex> g(queue_.mutex());
  queue_.clearWithData();
}

// Keeps the first kFlvHeaderSize bytes and ignores the rest. Call it before start(), as the writer
// thread reads the header without a lock.
int FifoWriter::setHeader(const uint8_t* bytes, size_t length) {
  if (!bytes || length < kFlvHeaderSize) return -1;
  std::memcpy(header_, bytes, kFlvHeaderSize);
  headerLength_ = int(kFlvHeaderSize);
  return 0;
}

// An empty function restores the default. After start() the call is ignored, because the thread
// uses position_ without a lock.
void FifoWriter::setPositionSource(std::function<double()> position) {
  if (!started_.load()) position_ = position ? std::move(position) : std::function<double()>(&ClientHooks::playerPosition);
}

void FifoWriter::setClock(std::function<double()> clock) {
  if (!started_.load()) clock_ = clock ? std::move(clock) : std::function<double()>(&monotonicNow);
}

// Works once per object: after a success started_ stays true, even after stop(), and further calls
// return -98.
int FifoWriter::start(int pipeFd, PieceGetter getter, int startId, int mode) {
  if (started_.load()) return -98;
  mode_ = mode;
  startId_ = startId;
  if (pipeFd < 0) return -100;
  if (!getter) return -99;
  fd_ = pipeFd;
  getter_ = std::move(getter);
  stop_.store(false);
  // All state is set before the thread exists, since run() reads it straight away.
  nextId_.store(startId);
  started_.store(true);
  for (int attempt = 0; attempt < 4; ++attempt) {
    try {
      thread_ = std::thread(&FifoWriter::run, this);
      return 0;
    } catch (const std::system_error&) {
      // Creating a thread can fail for lack of system resources, so it is tried four times. After
      // that started_ is reset and start() may be called again.
      P2PLOG("FifoWriter: thread creation failed (attempt %d)", attempt + 1);
    }
  }
  started_.store(false);
  return -94;
}

// Returns without waiting; the thread may still finish its current turn.
void FifoWriter::stop() {
  stop_.store(true);
  nextId_.store(0);
}

// One piece counts as one second, and the written share of the first one is the fraction: id 12
// with 250 of 1000 bytes written gives 12.25. With an empty queue it is the id fetched next. The
// start id is included, which is why run() subtracts it.
double FifoWriter::playTime() const {
  if (stop_.load()) return 0.0;
  std::lock_guard<std::mutex> g(queue_.mutex());
  const PieceNode* first = queue_.first();
  if (!first) return double(nextId_.load());
  double part = first->length > 0 ? double(first->offset) / double(first->length) : 0.0;
  return double(first->id) + part;
}

double FifoWriter::currentPlayTime() const {
  if (stop_.load()) return 0.0;
  double t = playTime() - 2.0;
  return t < 0 ? 0.0 : t;
}

// May write less than asked. 0 means nothing was written, whether the pipe was full or broken, and
// the caller tries the same bytes again.
size_t FifoWriter::writeSome(const uint8_t* data, size_t length) {
  for (;;) {
    ssize_t n = ::write(fd_, data, length);
    if (n > 0) return size_t(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) dropPendingSigpipe();
    return 0;
  }
}

// Queues a copy and leaves the record to the caller. It returns false only when memory runs out,
// after freeing its own node.
bool FifoWriter::takeRecord(PieceNode* record) {
  // The exchange ends a stall and reports 109 once, however many pieces follow.
  if (stalled_.exchange(false)) ClientHooks::dispatchStatusEvent(109);
  PieceNode* node = PieceNode::create();
  if (!node) return false;
  node->id = record->id;
  size_t size = record->length > 0 ? size_t(record->length) : 0;
  try {
    if (mode_ == kModeFlv) {
      FlvPieceFilter::extract(record->data, size, work_);
      int script = filter_.filter(work_);
      // For the first piece of the play the filter's result becomes the starting offset, so the
      // bytes before it are never written to the pipe.
      if (int(record->id) == startId_ && script >= 1) node->offset = script;
    } else {
      work_.assign(record->data, record->data + size);
    }
  } catch (const std::bad_alloc&) {
    PieceNode::destroy(node);
    return false;
  }
  // Can be 0 after filtering. Such a node carries no data and run() removes it without writing.
  node->length = int32_t(work_.size());
  if (!work_.empty()) {
    node->data = static_cast<uint8_t*>(mallocWithRetry(work_.size()));
    if (!node->data) {
      PieceNode::destroy(node);
      return false;
    }
    std::memcpy(node->data, work_.data(), work_.size());
  }
  std::lock_guard<std::mutex> g(queue_.mutex());
  queue_.append(node);
  return true;
}

void FifoWriter::run() {
  blockSigpipe();
  try {
    work_.reserve(kCopyBufferSize);
  } catch (const std::bad_alloc&) {
    P2PLOG("FifoWriter: no copy buffer");
    return;
  }
  headerWritten_ = 0;
  nextId_.store(startId_);
  double lastWrite = -1.0;
  // A missing piece is a stall only once the queue has run dry, and it is reported once until
  // takeRecord() clears the flag.
  auto markStall = [this] {
    if (stalled_.load()) return;
    {
      std::lock_guard<std::mutex> g(queue_.mutex());
      if (queue_.first()) return;
    }
    ClientHooks::dispatchStatusEvent(108);
    stalled_.store(true);
    ClientHooks::countStall();
  };

  while (!stop_.load()) {
    if (lastWrite < 0) lastWrite = clock_();

    double p = position_();
    // A position of -1 turns the check off. With start id 10, play time 50 and player position 8
    // the lead is 32 s, and the loop idles while that exceeds kMaxLeadSeconds.
    if (p != -1.0 && playTime() - double(startId_) - p > kMaxLeadSeconds) {
      idle();
      continue;
    }

    size_t queued;
    {
      std::lock_guard<std::mutex> g(queue_.mutex());
      queued = queue_.count();
    }
    // The count stays valid after the lock is released, because only this thread adds or removes
    // nodes while it runs.
    if (queued < kMaxQueued) {
      int id = nextId_.load();
      PieceNode* record = getter_(uint32_t(id));
      double t = clock_();
      if (!record || (record->length > 0 && !record->data)) {
        markStall();
      } else if (record->id == uint32_t(id) && (record->length >= 1 || (record->length == 0 && mode_ == kModeTs))) {
        if (!takeRecord(record)) {
          PieceNode::destroyWithData(record);
          P2PLOG("FifoWriter: out of memory");
          return;
        }
        // Moves on only if nextId_ is still the id just taken; a plain store would overwrite the 0
        // written by stop().
        nextId_.compare_exchange_strong(id, id + 1);
      } else if (record->id != uint32_t(id)) {
        markStall();
        if (t - lastWrite > kMaxLeadSeconds) {
          // A TS source that has moved on: skip ahead when the two pieces after the one it has
          // are there too.
          uint32_t found = record->id;
          bool ahead = true;
          for (uint32_t k = 1; k <= 2 && ahead; ++k) {
            PieceNode* n = getter_(found + k);
            ahead = n && n->id == found + k && n->length >= 0;
            PieceNode::destroyWithData(n);
          }
          int type = ClientHooks::streamType();
          if (type == 0) type = mode_ == kModeTs ? 2 : 1;
          // If 20 was wanted and 35 came back, 36 and 37 must exist too. The queue is then dropped
          // and 35 is fetched again on the next turn.
          if (ahead && type == 2) {
            std::lock_guard<std::mutex> g(queue_.mutex());
            queue_.clearWithData();
            nextId_.store(int(found));
          }
        }
      } else {
        markStall();
      }
      PieceNode::destroyWithData(record);
    }

    // The pointer is used below without the lock, which works because only this thread unlinks
    // nodes.
    PieceNode* first;
    {
      std::lock_guard<std::mutex> g(queue_.mutex());
      first = queue_.first();
    }
    if (!first) {
      waitForPiece();
      continue;
    }
    if (first->offset >= first->length) {
      // Pieces are counted relative to the start id, so these counters mark the first, second,
      // fourth and sixth piece written out.
      int rel = int(first->id) - startId_;
      if (rel == 0) ClientHooks::statInc("write_fi");
      if (rel == 1) ClientHooks::statInc("write_se");
      if (rel == 3) ClientHooks::statInc("write_fo");
      if (rel == 5) ClientHooks::statInc("write_si");
      {
        std::lock_guard<std::mutex> g(queue_.mutex());
        queue_.unlink(first);
      }
      // Freed after the unlink: playTime() reads nodes only under the queue lock, so it can no
      // longer reach this one.
      PieceNode::destroyWithData(first);
      continue;
    }
    // The header has to be complete before any piece byte goes out. If setHeader() was never
    // called, the pieces are written without one.
    if (mode_ == kModeFlv && headerLength_ == int(kFlvHeaderSize) && headerWritten_ < kFlvHeaderSize) {
      // A short header write is finished on a later turn; the pipe is empty at this point anyway.
      headerWritten_ += writeSome(header_ + headerWritten_, kFlvHeaderSize - headerWritten_);
      if (headerWritten_ < kFlvHeaderSize) {
        idle();
        continue;
      }
    }
    size_t n = writeSome(first->data + first->offset, size_t(first->length - first->offset));
    if (n >= 1) {
      lastWrite = clock_();
      ClientHooks::statAdd("fifo", (long long)n);
      // playTime() reads the offset from other threads, so it changes under the queue lock.
      std::lock_guard<std::mutex> g(queue_.mutex());
      first->offset += int32_t(n);
    } else {
      waitWritable(fd_);
    }
  }
}

void FifoWriter::notifyPiece() const {
  {
    // The flag is set under the lock, so a piece announced just before waitForPiece() starts
    // waiting still wakes it.
    std::lock_guard<std::mutex> g(pieceLock_);
    pieceCame_ = true;
  }
  pieceCv_.notify_one();
}

void FifoWriter::waitForPiece() {
  std::unique_lock<std::mutex> g(pieceLock_);
  // stop() does not signal this condition, so the 10 ms limit is what bounds how long a stop goes
  // unnoticed here.
  pieceCv_.wait_for(g, std::chrono::milliseconds(10), [&] { return pieceCame_ || stop_.load(); });
  pieceCame_ = false;
}

// The first source that is set wins: the directory from setDocumentsDir(), the two environment
// variables in this order, then the system's temporary directory. An empty variable counts as
// unset.
std::string FifoWriter::documentsDir() {
  {
    std::lock_guard<std::mutex> g(documents().lock);
    if (!documents().dir.empty()) return documents().dir;
  }
  if (const char* home = std::getenv("KORVEL_HOME"); home && *home) return home;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/korvel";
  std::error_code ec;
  std::string tmp = std::filesystem::temp_directory_path(ec).string();
  return tmp.empty() ? "/tmp" : tmp;
}

// An empty text brings back the lookup through the environment.
void FifoWriter::setDocumentsDir(const std::string& dir) {
  std::lock_guard<std::mutex> g(documents().lock);
  documents().dir = dir;
}

std::string FifoWriter::playFilePath() { return documentsDir() + "/PlayFile"; }

int FifoWriter::createFifo(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path);
  // The error is not looked at here; if the directory is missing, mkfifo fails and reports it.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0644) != 0) {
    P2PLOG("createFifo: mkfifo failed (%s)", std::strerror(errno));
    return -1;
  }
  // Opening for reading and writing works before the player has opened its end, where a
  // non-blocking write-only open would fail. O_NONBLOCK makes a write to a full pipe return at
  // once, which writeSome() relies on.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) P2PLOG("createFifo: open failed (%s)", std::strerror(errno));
  return fd;
}

}  // namespace front
