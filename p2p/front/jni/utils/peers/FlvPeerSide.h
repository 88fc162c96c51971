#pragma once
// What the FLV live source asks of its peers: the tracker join and the UDP peer transport behind
// one narrow interface. A source without one plays from the CDN alone (peers never become ready).
// Every call comes from the source's own threads, as noted; none may block past the stop flag.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "p2p/front/jni/utils/pieces/DataPacket.h"
#include "p2p/front/jni/utils/base/ObjectPool.h"
#include "p2p/front/jni/utils/pieces/PacketPiece.h"
#include "p2p/front/jni/utils/pieces/WindowSlot.h"

namespace front {

class LibEventTaskScheduler;
class PieceBuffer;

class FlvPeerSide {
 public:
  // The source's parts a transport works with, handed over on the scheduler thread before the
  // loop runs; valid until stop().
  struct Parts {
    LibEventTaskScheduler* scheduler = nullptr;
    PieceBuffer* pieces = nullptr;
    ObjectPool<PacketPiece>* packetPieces = nullptr;
    ObjectPool<DataPacket>* dataPackets = nullptr;
    PieceWindow* window = nullptr;
    const uint8_t* haveMap = nullptr;  // 160 bytes, one per window slot
    std::mutex* windowLock = nullptr;  // guards the window and the have map
    int udpSocket = -1;
    // A piece peers finished (complete) or gave up; loop thread.
    std::function<void(PacketPiece* piece)> pieceFinished;
  };
  // What the tracker join needs (start thread).
  struct JoinRequest {
    std::string trackerUrl;
    std::string station;  // STUN host and port without dots
    sockaddr_in mapped{};
    sockaddr_in local{};
    std::string keyText;
  };

  virtual ~FlvPeerSide() = default;

  virtual void attach(const Parts& parts) { (void)parts; }
  // Joins the tracker: 0 on success; anything else makes the source retry after a new STUN test.
  virtual int join(const JoinRequest& request) { (void)request; return 0; }
  virtual void startHeartbeat() {}
  // Starts the UDP peer transport with the public address and the relay server (start thread).
  virtual void start(const sockaddr_in& mapped, const sockaddr_in& relay) { (void)mapped, (void)relay; }
  // Asks peers for a piece (loop thread); non-zero when they will not fetch it.
  virtual int requestPiece(uint32_t id) = 0;
  // Peers give up every piece below `id` (loop thread, every second once peers are ready).
  virtual void expireUpTo(uint32_t id) { (void)id; }
  // Teardown, first step: end heartbeats and transfers; the parts are about to go.
  virtual void stop() {}
  // Teardown: the tracker goodbye.
  virtual void sendExit() {}
  // Teardown, last step, once the loop has ended and before the parts go: everything that
  // holds the parts (threads included) is released.
  virtual void detach() {}
};

}  // namespace front
