/*
 * Creates a uniquely named folder, points KORVEL_HOME at it on request, and undoes both at the
 * end.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir(bool setKorvelHome) : setHome_(setKorvelHome) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (setHome_) {
        if (const char* home = std::getenv("KORVEL_HOME")) {
            // Kept apart from the value, so that a variable set to nothing is restored, not unset.
            hadHome_ = true;
            previousHome_ = home;
        }
        setenv("KORVEL_HOME", path_.c_str(), 1);
    }
}

TempDir::~TempDir() {
    if (setHome_) {
        if (hadHome_) setenv("KORVEL_HOME", previousHome_.c_str(), 1);
        else unsetenv("KORVEL_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
