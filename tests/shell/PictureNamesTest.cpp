// Every picture name the app uses has a drawing in the art folders, and each drawing renders.
// Names are read from the sources (literals handed to the picture calls), from the emoji packs'
// JSON, and from the table below for names the code builds at run time.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/render/PictureLoader.h"

namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both fall back to the current directory, so without
// KORVEL_SOURCE_DIR the tests have to be started from the source root.
std::string sourceRoot() {
    const char* src = std::getenv("KORVEL_SOURCE_DIR");
    return src && *src ? src : ".";
}

// A file that cannot be opened gives an empty string and no error. In
// BuiltNamesTableFollowsTheCode a moved or deleted file therefore shows up as one that no longer
// has its evidence.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names built at run time: the file that builds them, a literal that shows it still does,
// and the names it can produce.
struct Built {
    const char* file;
    // Searched for as plain text, with its quotation marks included, so "combo_" must still stand
    // in the file as the start and end of a literal and not merely as part of a longer name.
    const char* evidence;
    std::vector<std::string> names;
};

// Both ends are included, and width is a minimum filled with leading zeros. With prefix
// "ic_medal_", 1 to 20, suffix ".png" and width 2, the result runs from ic_medal_01.png to
// ic_medal_20.png; a number longer than width is kept whole.
std::vector<std::string> numbered(const std::string& prefix, int from, int to, const std::string& suffix = "",
                                  int width = 1) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        std::string n = std::to_string(i);
        while ((int)n.size() < width) n = "0" + n;
        out.push_back(prefix + n + suffix);
    }
    return out;
}

// Order is kept and duplicates stay in; the rendering test drops repeated names itself.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A tier has five plain badges, 01 to 05, and six "_no" badges, 00 to 05, so the two ranges start
// at different numbers. That makes 11 names for a tier and 77 for the seven tiers.
std::vector<std::string> levelBadges() {
    std::vector<std::string> out;
    for (const char* tier : {"qt", "by", "hj", "bj", "zs", "ds", "wz"}) {
        for (const auto& n : numbered(std::string("ic_level_") + tier + "_", 1, 5, ".png", 2)) out.push_back(n);
        for (const auto& n : numbered(std::string("ic_level_") + tier + "_", 0, 5, "_no.png", 2)) out.push_back(n);
    }
    return out;
}

// Two single names and four steps each for 5, 6 and 7 give 14 plain names; the trail variants
// double that to 28.
std::vector<std::string> fireworkEffects() {
    std::vector<std::string> out{"firework_effect_2", "firework_effect_3"};
    for (int n : {5, 6, 7})
        for (const auto& e : numbered("firework_effect_" + std::to_string(n) + "_", 1, 4)) out.push_back(e);
    // The size is taken before the loop because the loop appends to the same vector. Testing
    // against out.size() would keep moving the end, and "_line" would be added to names that
    // already have it.
    const size_t plain = out.size();
    for (size_t i = 0; i < plain; ++i) out.push_back(out[i] + "_line");  // the rocket's trail
    return out;
}

// The rendering test reads the names, and the table test reads the evidence. Paths are relative to
// the source root. A row here does not excuse a file from passThroughFiles(): a .cpp or .h file
// that calls Image::named with a computed argument has to be in that set too.
const std::vector<Built>& builtNames() {
    static const std::vector<Built> table = {
        {"room/KXLoadingManager.cpp", "\"indicator_\"",
         join({numbered("indicator_", 0, 11, ".png"), numbered("fail_anim_", 0, 10, ".png")})},
        {"room/KXGestureView.cpp", "\"volume_0.png\"",
         join({numbered("volume_", 0, 3, ".png"), numbered("brightness_", 0, 4)})},
        {"room/KXLiveControl.cpp", "\"movie_back\"",
         {"movie_back", "movie_setting", "movie_unlock", "movie_lock", "audience", "ic_live_gift", "ic_live_share",
          "movie_play", "movie_pause", "movie_mini", "movie_subtitle_on", "movie_subtitle_off"}},
        {"room/KXPlayerSettingView.cpp", "\"cb_off.png\"", {"cb_off.png", "cb_on.png"}},
        {"room/KXPlayerSettingDecodeCell.cpp", "\"cb_on.png\"", {"cb_off.png", "cb_on.png"}},
        {"gifts/KXComboView.cpp", "\"combo_\"", numbered("combo_", 0, 9)},
        {"gifts/KXWaitFireworkCell.cpp", "\"firework_\"", numbered("firework_", 2, 9, ".png")},
        {"gifts/KXFireWorkConfig.cpp", "\"firework_effect_2\"", fireworkEffects()},
        {"account/KXMineMiddleView.cpp", "\"me_subscribebtn\"",
         {"me_subscribebtn", "me_subscribebtn_sel", "me_historybtn", "me_historybtn_sel"}},
        {"account/KXMeHeaderView.cpp", "\"ic_goldcoin\"", {"ic_goldcoin", "ic_korvelcoin"}},
        {"account/KXUserLevelTool.cpp", "\"ic_level_%s_%02lld.png\"",
         join({levelBadges(), {"ic_level_s_01.png", "ic_level_css_01.png", "ic_admin_room.png", "ic_anchor.png",
                               "ic_admin_super.png"}})},
        // Fan medals: the level comes from the chat server; these are the ones drawn.
        {"chat/UUMessage.cpp", "\"ic_medal_%02lld.png\"", join({numbered("ic_medal_", 1, 20, ".png", 2), {"ic_vip.png"}})},
        {"chat/KXCustomTabBar.cpp", "\"btn_setting_xiao_normal\"",
         {"btn_setting_xiao_normal", "btn_setting_zhong_normal", "btn_setting_da_normal", "btn_setting_xiao_highlight",
          "btn_setting_zhong_highlight", "btn_setting_da_highlight", "btn_setting_shangfgang_normal",
          "btn_setting_quanping_normal", "btn_setting_xiafang_normal", "btn_setting_shangfang_highlight",
          "btn_setting_quanping_highlight", "btn_setting_xiafang_highlight"}},
        {"shell/MainController.cpp", "\"dock_home\"", {"dock_home", "dock_live", "dock_games", "dock_fun", "dock_mine"}},
        {"browse/KXRoomTile.h", "\"load_img_icon\"", {"load_img_icon"}},
        {"browse/KXGamsCell.h", "\"game_default.jpg\"", {"game_default.jpg"}},
        {"gifts/KXFansRankCell.cpp", "\"ic_medal_%02d\"", numbered("ic_medal_", 1, 20, "", 2)},
        {"room/KXRoomFuncView.cpp", "\"ic_room_lottery\"", {"ic_room_lottery", "ic_room_rank", "ic_room_packs"}},
        {"browse/KXSearchAnthorCell.cpp", "\"icon_room_female\"", {"icon_room_male", "icon_room_female"}},
        {"browse/KXSubscibeController.h", "\"me_nosubscribe\"", {"me_nosubscribe"}},
        {"browse/KXHistoryController.cpp", "\"me_nohistory\"", {"me_nohistory"}},
    };
    return table;
}

// Files whose picture calls take a name from elsewhere (a parameter, a model, the table above).
const std::set<std::string>& passThroughFiles() {
    // Entries are compared as whole strings with the relative paths from scanSources, so they need
    // forward slashes and the same letter case as on disk.
    static const std::set<std::string> files = {
        "room/KXPlayerSettingDecodeCell.cpp", "room/KXGestureView.cpp", "room/KXLiveControl.cpp",
        "room/KXLoadingManager.cpp",          "room/KXPlayerSettingView.cpp", "gifts/KXComboView.cpp",
        "gifts/KXFireworkView.cpp",           "gifts/KXWaitFireworkCell.cpp", "account/KXMineMiddleView.cpp",
        "account/KXMeHeaderView.cpp",         "shell/MainController.cpp",   "browse/KXRoomTile.cpp",
        "browse/KXGamsCell.cpp",              "chat/UUMessage.cpp",         "chat/KXEmojiView.cpp",
        "chat/KXCustomTabBar.cpp",            "chat/KXEmojiButton.cpp",     "browse/KXSearchAnthorCell.cpp",
        "browse/KXUserListController.cpp",    "gifts/KXFansRankCell.cpp",   "room/KXRoomFuncView.cpp",
    };
    return files;
}

// A folder named here must exist under the source root, since the directory iterator throws on a
// missing one. Code in a folder that is not listed is not scanned.
const char* const kClientFolders[] = {"platform", "app", "account", "Network", "chat", "gifts", "room", "browse", "shell"};

struct Use {
    std::string name;
    // The source path or emoji JSON file that asked for the name, used for the failure message.
    std::string from;
};

// Literals handed straight to the picture calls, and the files that hand over built names.
void scanSources(std::vector<Use>& uses, std::set<std::string>& builtIn) {
    // The comma or closing bracket after the literal makes sure it is the whole argument.
    // Image::named("a.png") yields a.png, while Image::named("a_" + n) yields nothing here and is
    // left to the second pattern.
    static const std::regex literal(R"re((?:Image::named|registerSize)\(\s*"([^"]+)"\s*[,)])re");
    // Anything but a whole literal (the definition's own parameter list aside).
    static const std::regex computed(R"re(Image::named\(\s*(?!"[^"]*"\s*\)|const\b))re");
    const fs::path root = sourceRoot();
    for (const char* folder : kClientFolders) {
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string text = readText(e.path());
            const std::string rel = fs::relative(e.path(), root).generic_string();
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
                uses.push_back({(*it)[1].str(), rel});
            // One computed call is enough to record the file. Image::named(name) and
            // Image::named("a_" + n) both count; Image::named("a.png") does not. Only Image::named
            // is looked at, so a computed registerSize call does not put a file in the set.
            if (std::regex_search(text, computed)) builtIn.insert(rel);
        }
    }
}

// Returns void because ASSERT_TRUE needs that. A failed parse ends only this function: the caller
// goes on with the uses collected so far, and the test is already marked as failed.
void scanEmojiPacks(std::vector<Use>& uses) {
    const fs::path dir = fs::path(sourceRoot()) / "chat/resources";
    Json::Value packs;
    std::ifstream in(dir / "EmojiFile.json");
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &packs, nullptr));
    // EmojiFile.json is the index: a pack's path plus ".json" names its own file in the same
    // folder, which holds the pack's image and its icons.
    for (const auto& pack : packs) {
        const std::string file = pack["path"].asString() + ".json";
        Json::Value data;
        std::ifstream p(dir / file);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), p, &data, nullptr)) << file;
        uses.push_back({data["image"].asString(), file});
        for (const auto& icon : data["icons"]) {
            uses.push_back({icon["emojiImage"].asString(), file});
            // The animated picture is optional; a missing or null value reads as an empty string
            // and is skipped.
            if (!icon["emojiGif"].asString().empty()) uses.push_back({icon["emojiGif"].asString(), file});
            // A locked pack's faces change once the viewer unlocks them.
            if (pack["locked"].asBool()) uses.push_back({icon["emojiImage"].asString() + "_unlock", file});
        }
    }
}

// Sources come first, then the emoji packs, then the table, so a name found in several places is
// reported with the first of them. The set of computing files is not needed here and is dropped.
std::vector<Use> allUses() {
    std::vector<Use> uses;
    std::set<std::string> builtIn;
    scanSources(uses, builtIn);
    scanEmojiPacks(uses);
    for (const auto& b : builtNames())
        for (const auto& n : b.names) uses.push_back({n, b.file});
    return uses;
}

}  // namespace

TEST(PictureNamesTest, EveryNamedPictureHasADrawingThatRenders) {
    if (!ui::render::PictureLoader::canRenderSvg()) GTEST_SKIP() << "built without an SVG renderer";
    auto& loader = ui::render::PictureLoader::shared();
    loader.setImageDirectory("");  // the default art folders
    loader.clear();
    const auto uses = allUses();
    // This counts uses, not distinct names; repeats are only removed in the loop below.
    ASSERT_GT(uses.size(), 200u);
    std::set<std::string> seen;
    for (const auto& use : uses) {
        // insert reports false in second for a name seen before. cb_off.png, for example, is
        // listed for two files but rendered once.
        if (!seen.insert(use.name).second) continue;
        auto picture = loader.pictureFor(*ui::Image::named(use.name));
        EXPECT_TRUE(picture) << "no drawing for \"" << use.name << "\" (used in " << use.from << ")";
        // EXPECT_TRUE does not stop the loop, so one run reports all missing drawings; this check
        // keeps a missing one from being dereferenced.
        if (picture) {
            EXPECT_FALSE(picture.pixels->empty()) << use.name;
        }
    }
    loader.clear();
}

TEST(PictureNamesTest, BuiltNamesTableFollowsTheCode) {
    // Every file that builds a picture name at run time is accounted for, and each table
    // entry's file still builds those names.
    std::vector<Use> uses;
    // Only this set matters here; the uses are collected because scanSources fills both.
    std::set<std::string> builtIn;
    scanSources(uses, builtIn);
    for (const auto& file : builtIn)
        EXPECT_TRUE(passThroughFiles().count(file))
            << file << " builds a picture name at run time: list what it can produce in builtNames()";
    for (const auto& b : builtNames()) {
        const std::string text = readText(fs::path(sourceRoot()) / b.file);
        EXPECT_NE(text.find(b.evidence), std::string::npos) << b.file << " no longer has " << b.evidence;
    }
}
