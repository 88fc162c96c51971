#pragma once
// The receive loop shared by the two UDP socket classes.
#include <cstdint>

#include "p2p/core/base/Key.h"

class CSock;

// Reads datagrams until the socket would block. `fromPeerOnly` drops every datagram whose source
// is not `sock`'s peer address. Empty datagrams are skipped, a truncated one is dropped. Each
// datagram goes to the reliable-UDP transport (`reliable`; read in batches into the thread's own
// buffers, `coalesced` when the socket has receive coalescing on; the datagrams of one call are
// one burst, ended when the socket is empty or fails) or is pushed as a data fragment.
// 0 when the socket would block, -1 on a read error or a refused push.
int ReceiveDatagrams(CSock& sock, uint8_t* buffer, bool fromPeerOnly, bool reliable, bool touchTimestamp,
                     bool coalesced = false);
