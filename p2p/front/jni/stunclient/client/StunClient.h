#pragma once
// Learns the public address of a live source's UDP socket with one STUN binding test sent from
// that very socket. A run blocks its thread until the test succeeds, times out (6 requests 1 s
// apart) or stop() is called; answers count only from the server's own address.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace front {

class StunClient {
 public:
  static constexpr int kOk = 0;
  static constexpr int kFailed = -1;      // no valid answer: the output keeps the earlier address
  static constexpr int kUnresolved = -2;  // the host did not resolve: the output is untouched
  static constexpr int kStopped = -3;     // stop() came first

  // Process-wide: the server's UDP port (20000) and the host used when a run names none
  // (loopback, so a misconfigured source never sends off the machine).
  static uint16_t serverPort();
  static void setServerPort(uint16_t port);
  static std::string defaultHost();
  static void setDefaultHost(const std::string& host);

  struct Timing {
    uint32_t timeoutSeconds = 1;  // between retransmissions
    uint32_t maxAttempts = 6;
    int waitMs = 500;             // one wait for the socket to become readable
  };

  StunClient();
  // Tests shorten the timing; set it before a run.
  void setTiming(const Timing& timing) { timing_ = timing; }

  // Runs the binding test to `host` (a name or a dotted address; empty for the default host)
  // from `udpSocket`, then copies the kept mapped address into `out` (zero before the first
  // success). Returns one of the codes above.
  int runTest(const std::string& host, sockaddr_in* out, int udpSocket);
  // A running test ends at its next turn; later runs end at once.
  void stop() { running_.store(false); }
  bool running() const { return running_.load(); }
  sockaddr_in mappedAddress() const;

 private:
  std::atomic<bool> running_{true};
  Timing timing_;
  mutable std::mutex lock_;
  sockaddr_in mapped_{};
};

}  // namespace front
