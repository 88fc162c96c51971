/*
 * Passes the app's events and page visits on to the shared statistics object and keeps no state.
 * start() takes the key and channel from the app configuration, with the literals as defaults.
 */
#include "shell/KXStatTool.h"

#include "app/ui/KXAppConfig.h"
#include "platform/ext/Statistics.h"

void KXStatTool::start() {
    auto& config = KXAppConfig::shared();
    ext::Statistics::shared().start(config.string("stat.appKey", "standin-stat"), config.string("stat.channel", "linux"));
}

void KXStatTool::trackEvent(const std::string& eventId, const std::string& label) {
    ext::Statistics::shared().event(eventId, label);
}

void KXStatTool::trackEvent(const std::string& eventId, const std::string& label, const Json::Value& parameters) {
    ext::Statistics::shared().event(eventId, label, parameters);
}

void KXStatTool::trackPageBegin(const std::string& page) { ext::Statistics::shared().beginPage(page); }
void KXStatTool::trackPageEnd(const std::string& page) { ext::Statistics::shared().endPage(page); }
// Begin and end must use the same event name and room id, so change the literal in both functions
// together.
void KXStatTool::beginLiveStart(const std::string& roomId) { ext::Statistics::shared().beginEvent("live_start", roomId); }
void KXStatTool::endLiveStart(const std::string& roomId) { ext::Statistics::shared().endEvent("live_start", roomId); }
