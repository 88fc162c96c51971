/*
 * Splits the user between two stores on saving and joins the parts on loading. Both directions
 * walk KXUser::secretFields() and reach each field through one lookup, so they agree on which
 * values belong in the keychain.
 */
#include "account/KXUserStore.h"

#include "app/store/KXDBManager.h"
#include "platform/base/Log.h"
#include "platform/ext/Keychain.h"

namespace {

// Callers dereference the result unchecked, so each name in KXUser::secretFields() needs a branch
// here.
std::string* secretField(KXUser& user, const std::string& name) {
    if (name == "token") return &user.token;
    if (name == "password") return &user.password;
    if (name == "accessToken") return &user.accessToken;
    if (name == "openId") return &user.openId;
    return nullptr;
}

}  // namespace

bool KXUserStore::save(const KXUser& user, KXDBManager& db, ext::Keychain& keychain) {
    bool ok = true;
    KXUser copy = user;
    for (const auto& name : KXUser::secretFields()) {
        const std::string& value = *secretField(copy, name);
        // The keychain call stands left of && so that it still runs after an earlier failure. An
        // empty secret is removed, otherwise the old value would come back at the next load.
        ok = (value.empty() ? keychain.remove(kKeychainService, name) : keychain.set(kKeychainService, name, value)) && ok;
    }
    if (!db.putObject(KXDBManager::kUserTable, kUserId, user.toJsonWithoutSecrets())) ok = false;
    if (!ok) base::log(base::LogLevel::Error, "user store: saving the user failed");
    return ok;
}

bool KXUserStore::save(const KXUser& user) {
    return save(user, KXDBManager::sharedKXDBManager(), ext::Keychain::shared());
}

std::shared_ptr<KXUser> KXUserStore::load(KXDBManager& db, ext::Keychain& keychain) {
    auto stored = db.getObject(KXDBManager::kUserTable, kUserId);
    if (!stored || !stored->isObject()) return nullptr;
    auto user = KXUser::fromJson(*stored);
    if (!user) return nullptr;
    for (const auto& name : KXUser::secretFields()) {
        // When the keychain has no entry, the field keeps what the database row gave it.
        if (auto value = keychain.get(kKeychainService, name)) *secretField(*user, name) = *value;
    }
    return user;
}

std::shared_ptr<KXUser> KXUserStore::load() { return load(KXDBManager::sharedKXDBManager(), ext::Keychain::shared()); }
