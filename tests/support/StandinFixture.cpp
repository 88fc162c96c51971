#include "tests/support/StandinFixture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace testsupport {

StandinFixture::StandinFixture(standin::Service::Options options) : service_(std::move(options)) {
    started_ = service_.start();
    if (!started_) ADD_FAILURE() << "stand-in service did not start: " << service_.lastError();
}

StandinFixture::~StandinFixture() { service_.stop(); }

std::string StandinFixture::url(const std::string& path) const {
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return baseUrl() + path.substr(start);
}

std::string binaryDir() {
    const char* dir = std::getenv("KORVEL_BINARY_DIR");
    return dir ? dir : "";
}

std::string sourceDir() {
    const char* dir = std::getenv("KORVEL_SOURCE_DIR");
    return dir ? dir : "";
}

}  // namespace testsupport
