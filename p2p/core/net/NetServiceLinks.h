#pragma once
// The LAN search and the UPnP port mapper as the message pool uses them. Neither is part of this
// engine build yet; start-up installs them into the pool when they are, and without them the pool
// searches no LAN and maps no port.
#include <cstdint>

#include "p2p/core/base/Hash.h"

class ILanSearch {
public:
    virtual ~ILanSearch() = default;
    // Opens and closes the search socket (the pool's peer side starts and stops it).
    virtual void Start() = 0;
    virtual void Close() = 0;
    // One search datagram for peers of the HASH on the local network.
    virtual void Search(const HASH& hash) = 0;
    // Handles one waiting datagram; the pool calls it every 200 ms.
    virtual void OnTimer() = 0;
    // The sockets whose datagrams OnTimer takes, up to `capacity` into `fds`, so that the pool
    // can wait for one instead of calling every 200 ms; 0 when closed. -1: not known, call on
    // the pace.
    virtual int ReadableFds(int* fds, int capacity) {
        (void)fds;
        (void)capacity;
        return -1;
    }
};

class IUpnpClient {
public:
    virtual ~IUpnpClient() = default;
    // Stores the local address (network order) and the mapping description.
    virtual void Init(uint32_t localIp, const char* description, bool strict) = 0;
    // Maps the ports (host order) for TCP and UDP: 0 when mapped, -1 otherwise. May take seconds.
    virtual int MapPorts(uint16_t internalPort, uint16_t externalPort) = 0;
};
