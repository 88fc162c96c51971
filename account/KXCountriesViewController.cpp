/*
 * Reads a property-list file into two parallel lists, shows them as table rows and announces the
 * row the user picks. viewDidLoad calls requestData, which fills countries and codes through
 * readPhoneCodes and the small XML scanner readArray; the table then asks this object for its
 * rows. Entry i of one list belongs to entry i of the other, so the row methods check an index
 * against both sizes. A pick is posted before the page pops.
 */
#include "account/KXCountriesViewController.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <json/value.h>

#include "account/KXAccountEnvironment.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Each search resumes one past the replaced character, so a result is not decoded twice. &amp; has
// to come last: "&amp;lt;" then ends as the text "&lt;", whereas decoding &amp; first would turn
// it into "<".
std::string unescapeXml(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        std::string f = from;
        for (size_t at = text.find(f); at != std::string::npos; at = text.find(f, at + 1)) text.replace(at, f.size(), to);
    }
    return text;
}

// The <string>/<integer> items of the <array> that follows <key>name</key>.
bool readArray(const std::string& xml, const std::string& name, std::vector<std::string>& out) {
    size_t key = xml.find("<key>" + name + "</key>");
    if (key == std::string::npos) return false;
    // 11 is the length of "<key>" (5) plus "</key>" (6). For "codes" the search starts 16
    // characters after the key's start, and just white space may stand before <array>.
    size_t open = xml.find_first_not_of(" \t\r\n", key + name.size() + 11);
    if (open == std::string::npos || xml.compare(open, 7, "<array>") != 0) return false;
    size_t close = xml.find("</array>", open);
    if (close == std::string::npos) return false;
    for (size_t at = open + 7; at < close;) {
        size_t tag = xml.find('<', at);
        if (tag == std::string::npos || tag >= close) break;
        size_t tagEnd = xml.find('>', tag);
        if (tagEnd == std::string::npos || tagEnd > close) break;
        std::string tagName = xml.substr(tag + 1, tagEnd - tag - 1);
        if (tagName == "string" || tagName == "integer") {
            size_t end = xml.find("</" + tagName + ">", tagEnd);
            // An item whose closing tag lies beyond the array ends the scan; items read so far
            // stay in out and the result is still true.
            if (end == std::string::npos || end > close) break;
            out.push_back(unescapeXml(xml.substr(tagEnd + 1, end - tagEnd - 1)));
            at = end + tagName.size() + 3;
        } else if (tagName == "string/") {
            // An empty item still takes a place, otherwise later countries would be paired with
            // the wrong codes.
            out.emplace_back();
            at = tagEnd + 1;
        } else {
            at = tagEnd + 1;
        }
    }
    return true;
}

}  // namespace

void KXCountriesViewController::readPhoneCodes(const std::string& path, std::vector<std::string>& countries,
                                               std::vector<std::string>& codes) {
    // Cleared before the file is opened, so a failed read leaves no old entries and a repeated
    // read does not append.
    countries.clear();
    codes.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    if (!readArray(xml, "countries", countries)) return;
    readArray(xml, "codes", codes);
}

void KXCountriesViewController::requestData() {
    readPhoneCodes(KXAccountEnvironment::resourcePath(kResourceName), countries, codes);
}

// The lists are filled before the table gets its data source, since nothing here reloads the table
// afterwards.
void KXCountriesViewController::viewDidLoad() {
    KXPopupPage::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle("选择国家和地区");
    requestData();
    tableView = ui::TableView::create(containerView->bounds(), ui::TableViewStyle::Plain);
    tableView->registerClass<ui::TableViewCell>("cell");
    auto self = std::static_pointer_cast<KXCountriesViewController>(shared_from_this());
    tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    containerView->addSubview(tableView);
}

int KXCountriesViewController::numberOfRows(ui::TableView&, int) {
    // A country without a code cannot be picked, so it is not listed.
    return static_cast<int>(std::min(countries.size(), codes.size()));
}

std::shared_ptr<ui::TableViewCell> KXCountriesViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("cell", ip);
    size_t row = static_cast<size_t>(ip.row);
    // A negative row becomes a huge size_t and fails these checks, so the cell is returned with
    // its text untouched.
    if (cell && row < countries.size() && row < codes.size())
        cell->textLabel()->setText(countries[row] + " (+" + codes[row] + ")");
    return cell;
}

void KXCountriesViewController::didSelectRow(ui::TableView&, const ui::IndexPath& ip) {
    size_t row = static_cast<size_t>(ip.row);
    if (ip.row < 0 || row >= countries.size() || row >= codes.size()) return;
    Json::Value picked(Json::objectValue);
    picked["country"] = countries[row];
    picked["code"] = codes[row];
    base::NotificationCenter::defaultCenter().post(kNotificationSelectedCountry, Json::Value(), picked);
    KXAccountEnvironment::popPage(*this);
}
