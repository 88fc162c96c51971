// A temporary folder for one test, removed afterwards; by default also the app's
// documents folder (KORVEL_HOME) for the test's life.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    explicit TempDir(bool setKorvelHome = true);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool setHome_;
    bool hadHome_ = false;
    std::string previousHome_;
};

}  // namespace testsupport
