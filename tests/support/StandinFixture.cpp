#include "tests/support/StandinFixture.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace testsupport {

StandinFixture::StandinFixture(standin::Service::Options options) : service_(std::move(options)) {
    started_ = service_.start();
    // ADD_FAILURE does not end the test, so the body still runs; started() tells it whether the
    // service is up.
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
    // A variable set to nothing counts as unset.
    if (dir && *dir) return dir;
    // Test executables sit at the top of the build folder.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // /build/some_test gives /build; an unreadable link gives an empty string, not an exception.
    return ec ? std::string() : exe.parent_path().string();
}

std::string sourceDir() {
    const char* dir = std::getenv("KORVEL_SOURCE_DIR");
    return dir ? dir : "";
}

}  // namespace testsupport
