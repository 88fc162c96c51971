#pragma once
// Usage statistics: events with a label (and optional parameters), page views, and the timed
// live-start event from opening a room to its first picture.
#include <string>

#include <json/value.h>

class KXStatTool {
public:
    // Start-up: the statistics service with the app key from the settings ("stat.appKey").
    static void start();
    static void trackEvent(const std::string& eventId, const std::string& label);
    static void trackEvent(const std::string& eventId, const std::string& label, const Json::Value& parameters);
    static void trackPageBegin(const std::string& page);
    static void trackPageEnd(const std::string& page);
    // "live_start" timed by the statistics service, label the room id.
    static void beginLiveStart(const std::string& roomId);
    static void endLiveStart(const std::string& roomId);
};
