#pragma once
// The app's common functions: request-parameter scrambling, request ids, digests, query
// building and small text tests. Alerts and overlay messages are in CommonFuncAlerts.cpp.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace ui {
class View;
}

class CommonFunc {
public:
    // Scrambles data for the "param" form field: the data read as UTF-8, each UTF-16 unit
    // added to the repeating key's unit, low 8 bits kept, then Base64. Nothing for empty
    // data, data that is not UTF-8, or an empty key (the caller must report a failure
    // rather than send an empty parameter).
    static std::optional<std::string> dateEncode(const std::string& data, const std::string& key);
    // Inverse of dateEncode for tests and the stand-in: the UTF-16 units recovered from the
    // bytes (only text whose units fit the scrambled byte width round-trips exactly).
    static std::optional<std::string> dateDecode(const std::string& base64, const std::string& key);
    // "yyyyMMdd" of today (local time) followed by a random non-negative 31-bit number.
    static std::string getAskID();
    // The same for a given local date and number (for tests).
    static std::string askIDFor(const std::tm& localDate, int32_t number);
    // Replaces the random source of getAskID (null restores the default).
    static void setRandomSource(std::function<uint32_t()> source);

    // MD5 of the text's bytes as 32 lower-case hex digits.
    static std::string md5Hash(const std::string& text);
    static std::string base64Encode(const std::string& bytes);
    // Standard alphabet; white space ignored; nothing on any other bad character or length.
    static std::optional<std::string> base64Decode(const std::string& text);

    // Percent-escapes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
    static std::string urlEscape(const std::string& text);
    // Percent-escapes each "/"-separated segment of a path (keeping the slashes).
    static std::string escapePath(const std::string& path);
    // Appends every key and value of dict, escaped, with "?" (no "?" yet) or "&".
    static std::string addQueryStringToUrlString(const std::string& url, const Json::Value& dict);

    // Unlock mask of the mascot emoji pack from "1#mask;2#x;...": the integer after "#" of the
    // first item whose first part is 1; 0 when none.
    static int64_t getGirlCodeByEmot(const std::string& text);
    // True for null, or a string that is empty once spaces are removed.
    static bool isEmptyString(const Json::Value& value);
    static bool isEmptyString(const std::string& text);

    // Orientation hook: the shell/UI kit tells whether the interface is landscape.
    static bool isPortrait();
    static void setOrientationProvider(std::function<bool()> isLandscape);

    // --- alerts and progress overlays (queued on the main loop; each returns at once) ---
    // A system alert without title, with the message and the single button "确定".
    static void showAlert(const std::string& message);
    // Hides the view's overlays, then shows the text alone for 2 s.
    static void showMessage(const std::string& text, const std::shared_ptr<ui::View>& view);
    // Hides the view's overlays, then shows a spinner with the text until cleared.
    static void showLoadingMessage(const std::string& text, const std::shared_ptr<ui::View>& view);
    // Hides every overlay of the view.
    static void clearAllMessages(const std::shared_ptr<ui::View>& view);
};
