#pragma once
// Secret storage: a small owner-only file (mode 0600) in the documents folder, kept apart from
// the app's databases so that tokens and passwords never sit in a table in the clear.
#include <mutex>
#include <optional>
#include <string>

namespace ext {

class Keychain {
public:
    static Keychain& shared();

    // Stores value under (service, account); false when the file cannot be written.
    bool set(const std::string& service, const std::string& account, const std::string& value);
    std::optional<std::string> get(const std::string& service, const std::string& account) const;
    // Removes the item; true when it is gone afterwards.
    bool remove(const std::string& service, const std::string& account);
    // Removes every item of a service.
    bool removeAll(const std::string& service);

    // The file used: documents folder + "/keychain.json" (the folder is read at every call,
    // so a test that moves KORVEL_HOME gets its own file).
    static std::string filePath();

private:
    mutable std::mutex mutex_;
};

}  // namespace ext
