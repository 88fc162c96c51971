#pragma once
// The user agreement and privacy text, read from the app's resource "privacy-frame.html"
// (a local file: the page makes no request of its own).
#include <memory>
#include <string>

#include "account/KXPopupPage.h"
#include "platform/ui/TextView.h"

class KXProtocolViewController : public KXPopupPage {
public:
    static constexpr const char* kResourceName = "privacy-frame.html";
    static std::shared_ptr<KXProtocolViewController> create() { return std::make_shared<KXProtocolViewController>(); }

    void viewDidLoad() override;

    // The page's text of an HTML document: tags dropped, blocks on their own lines, the
    // common entities decoded.
    static std::string textOfHtml(const std::string& html);

    // Shows the document, read-only, over the whole content area.
    std::shared_ptr<ui::TextView> webView;
    // The file shown and its HTML ("" when it could not be read).
    std::string loadedPath;
    std::string html;
};
