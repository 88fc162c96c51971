#include "platform/media/AudioSession.h"

namespace media {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(const std::string& category, std::string* error) {
    if (category != kAudioSessionCategoryPlayback && category != kAudioSessionCategoryAmbient) {
        if (error) *error = "unknown audio session category: " + category;
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    category_ = category;
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

bool AudioSession::setActive(bool active, std::string*) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

}  // namespace media
