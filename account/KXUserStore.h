#pragma once
// Saving and restoring the current user: the key-value form goes to user_table under "user",
// the secret fields (token, password, QQ access token and open id) go to the keychain, so
// that the database file never holds them in the clear.
#include <memory>

#include "account/KXUser.h"

class KXDBManager;
namespace ext {
class Keychain;
}

class KXUserStore {
public:
    static constexpr const char* kUserId = "user";
    static constexpr const char* kKeychainService = "korvel.user";

    // Writes the user (a null user writes nothing). False when either store failed.
    static bool save(const KXUser& user, KXDBManager& db, ext::Keychain& keychain);
    static bool save(const KXUser& user);
    // The stored user with its secrets put back; null when nothing is stored. A row written
    // by an older build with secrets in it is accepted, and cleaned at the next save.
    static std::shared_ptr<KXUser> load(KXDBManager& db, ext::Keychain& keychain);
    static std::shared_ptr<KXUser> load();
};
