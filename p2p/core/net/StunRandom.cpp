#include "p2p/core/net/StunRandom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {
std::once_flag g_seeded;

void seed() {
    uint64_t value = 0;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd != -1) {
        if (::read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) value = 0;
        ::close(fd);
    }
    if (value == 0) value = static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid()) << 32;
    srandom(static_cast<unsigned>(value ^ (value >> 32)));
}
}  // namespace

long StunRandomValue() {
    std::call_once(g_seeded, seed);
    return random();
}

int StunRandomLocalPort() { return static_cast<int>((StunRandomValue() & 0x1FFF) | 0x1000); }
