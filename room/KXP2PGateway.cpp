/*
 * Keeps the installed gateway in a function-local static, which exists from the first call on.
 */
#include "room/KXP2PGateway.h"

namespace {
std::shared_ptr<KXP2PGateway>& installed() {
    static std::shared_ptr<KXP2PGateway> gateway;
    return gateway;
}
}  // namespace

std::shared_ptr<KXP2PGateway> KXP2PGateway::current() { return installed(); }
void KXP2PGateway::setCurrent(std::shared_ptr<KXP2PGateway> gateway) { installed() = std::move(gateway); }
