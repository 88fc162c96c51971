// The stand-in service in-process for one test: loopback, free ports, stopped at the end.
//
//     testsupport::StandinFixture standin;
//     standin.api().setData("api/user/user.info", info);
//     client.get(standin.baseUrl() + "api/user/user.info", ...);
#pragma once

#include <string>

#include "tools/standin/Api.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/Standin.h"

namespace testsupport {

class StandinFixture {
public:
    explicit StandinFixture(standin::Service::Options options = {});  // starts it; a failure fails the test
    ~StandinFixture();
    StandinFixture(const StandinFixture&) = delete;
    StandinFixture& operator=(const StandinFixture&) = delete;

    standin::Service& service() { return service_; }
    standin::Service* operator->() { return &service_; }
    bool started() const { return started_; }
    std::string baseUrl() const { return service_.baseUrl(); }  // with the trailing "/"
    std::string url(const std::string& path) const;             // baseUrl + path without its leading "/"
    int port(const std::string& name) const { return service_.port(name); }
    standin::Api& api() { return service_.api(); }
    standin::Cdn& cdn() { return service_.cdn(); }

private:
    standin::Service service_;
    bool started_ = false;
};

// Folder of the build (KORVEL_BINARY_DIR, else the test executable's folder) and of the sources (KORVEL_SOURCE_DIR).
std::string binaryDir();
std::string sourceDir();

}  // namespace testsupport
