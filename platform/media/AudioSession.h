#pragma once
// The app's audio session: a category and an active flag. There is no sound device here;
// the session only records what the app asked for.
#include <mutex>
#include <string>

namespace media {

inline constexpr const char* kAudioSessionCategoryPlayback = "playback";
inline constexpr const char* kAudioSessionCategoryAmbient = "ambient";

class AudioSession {
public:
    static AudioSession& sharedInstance();

    // False (and a reason) for an unknown category.
    bool setCategory(const std::string& category, std::string* error = nullptr);
    std::string category() const;
    bool setActive(bool active, std::string* error = nullptr);
    bool isActive() const;

private:
    AudioSession() = default;
    mutable std::mutex mutex_;
    std::string category_ = kAudioSessionCategoryAmbient;
    bool active_ = false;
};

}  // namespace media
