#include "p2p/core/net/Sock.h"

#include <unistd.h>

#include <cstring>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/base/tamm_net.h"
#include "p2p/core/base/thread.h"

CSock::CSock(int descriptor)
    : m_sock(descriptor),
      m_addr{},
      m_timestamp(TammGetTickCount()),
      m_state(SOCK_NEW),
      m_connected(false),
      m_events(0),
      m_valid(true),
      m_placed(false) {
    m_addr.sin_family = AF_INET;
    // Writes use MSG_NOSIGNAL, so a closed peer gives an error instead of SIGPIPE.
    if (descriptor != -1) SetNonBlockMode(descriptor);
}

CSock::~CSock() = default;

void CSock::Abandon() {
    if (GiveUp()) NotifyUnvalid();
}

void CSock::UpdateTimestamp() { m_timestamp = TammGetTickCount(); }

void CSock::NotifyValid() {
    Fragment f;
    f.key = GetKey();
    f.kind = FRAGMENT_CONNECTED;
    CFragmentPool::Instance()->PushFragment(f);
}

void CSock::NotifyUnvalid() {
    Fragment f;
    f.key = GetKey();
    f.kind = FRAGMENT_CLOSED;
    CFragmentPool::Instance()->PushFragment(f);
}

void CSock::WakePollThread(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;  // a full counter is a pending wake all the same
}

int CSock::Close() {
    if (m_placed && m_state == SOCK_OPEN) {
        // Read before the mark: from then on the poll thread may delete this socket.
        const int wake = m_wakeFd.load();
        m_state = SOCK_CLOSED;
        WakePollThread(wake);
        return 0;
    }
    CloseDescriptor();
    m_state = SOCK_CLOSED;
    return -1;
}

void CSock::CloseDescriptor() {
    int fd = m_sock.exchange(-1);
    if (fd != -1) ::close(fd);
}
