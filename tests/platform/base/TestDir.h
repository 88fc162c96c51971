/*
 * Ties a folder made by mkdtemp to the lifetime of an object, so files from different tests cannot
 * collide.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards; optionally set as KORVEL_HOME.
#include <cstdlib>
#include <filesystem>
#include <string>

class TestDir {
public:
    explicit TestDir(bool asHome = false) {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-base-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        path_ = made ? made : "";
        // The destructor does not undo this.
        if (asHome) ::setenv("KORVEL_HOME", path_.c_str(), 1);
    }
    ~TestDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
