/*
 * Turns a bundled HTML resource into plain text and shows it in a read-only text view. viewDidLoad
 * needs the base class to run first, because that builds the containerView the text view fills. It
 * then reads the file and hands the markup to textOfHtml, a single forward scan that keeps no
 * state between calls. If the file cannot be read, html stays empty and the page appears without
 * text.
 */
#include "account/KXProtocolViewController.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "account/KXAccountEnvironment.h"
#include "platform/base/Log.h"

namespace {

// Compares exactly, so the caller passes a lower-case name without attributes: "<BR />" arrives as
// "br" and "<br/>" as "br/".
bool startsBlock(const std::string& tag) {
    static const char* blocks[] = {"p", "/p", "br", "br/", "h1", "/h1", "h2", "/h2", "h3", "/h3", "div", "/div", "li", "/li", "title", "/title"};
    for (const char* b : blocks)
        if (tag == b) return true;
    return false;
}

}  // namespace

std::string KXProtocolViewController::textOfHtml(const std::string& html) {
    std::string out;
    bool skipping = false;  // inside <head>, <script> or <style>
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            std::string tag = html.substr(i + 1, end - i - 1);
            size_t space = tag.find_first_of(" \t\r\n");
            std::string name = space == std::string::npos ? tag : tag.substr(0, space);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "head" || name == "script" || name == "style") skipping = true;
            if (name == "/head" || name == "/script" || name == "/style") skipping = false;
            if (!skipping && startsBlock(name) && !out.empty() && out.back() != '\n') out += '\n';
            i = end + 1;
            continue;
        }
        if (skipping) {
            ++i;
            continue;
        }
        // Each entity is decoded once and its result is not scanned again, so "&amp;lt;" becomes
        // "&lt;" and not "<". The decoded text also bypasses the space folding below, so a run of
        // &nbsp; keeps all its spaces.
        static const std::pair<const char*, const char*> entities[] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
        bool replaced = false;
        if (html[i] == '&') {
            for (const auto& [from, to] : entities) {
                if (html.compare(i, std::char_traits<char>::length(from), from) == 0) {
                    out += to;
                    i += std::char_traits<char>::length(from);
                    replaced = true;
                    break;
                }
            }
        }
        if (replaced) continue;
        char c = html[i++];
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // Folds white space across source line breaks: "a", newline, two spaces, "b" gives "a b".
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

void KXProtocolViewController::viewDidLoad() {
    KXPopupPage::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle("用户协议");
    loadedPath = KXAccountEnvironment::resourcePath(kResourceName);
    std::ifstream in(loadedPath, std::ios::binary);
    std::ostringstream text;
    if (in) {
        text << in.rdbuf();
        html = text.str();
    } else {
        base::log(base::LogLevel::Warning, "agreement page: cannot read " + loadedPath);
    }
    webView = std::make_shared<ui::TextView>();
    webView->setFrame(containerView->bounds());
    webView->editable = false;
    webView->setText(textOfHtml(html));
    containerView->addSubview(webView);
}
