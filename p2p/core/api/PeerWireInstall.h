#pragma once
// Start-up's step that installs the task peer-wire handler into the message pool.
#include <cstdint>
#include <functional>

class CMsgPool;
class CTaskPeerSide;

// The engine's task side with its peer tables, in front of the task manager (one per process).
CTaskPeerSide* EngineTaskPeerSide();

// Makes the handler for `pool` (its services, the engine's task manager and dispatch manager, the
// tracker agent's peer id and flags) and puts it into the pool's links; a later call (a new engine
// run) replaces it. `listenPort` gives the TCP listen port (host order). The pool and the handler
// ask EngineTaskPeerSide() for tasks and their peers.
void InstallPeerWire(CMsgPool* pool, std::function<uint16_t()> listenPort);
