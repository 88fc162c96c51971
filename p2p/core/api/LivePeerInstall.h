#pragma once
// Start-up's step that joins the live peers with the engine: the peer table factory of the
// channels and the live-peer handlers of the message pool.
class CMsgPool;

// Registers the channels' peer tables and installs the live-peer handlers into `pool`, made for
// it; a later call (a new engine run) replaces them.
void InstallLivePeers(CMsgPool* pool);
