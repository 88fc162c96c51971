#pragma once
// The country and calling-code picker: the list of "phoneCode.plist". A pick posts
// "selectedCountry" with {country, code} as the object (every phone page alive hears it)
// and pops the picker; leaving without a pick posts nothing.
#include <memory>
#include <string>
#include <vector>

#include "account/KXPopupPage.h"
#include "platform/ui/TableView.h"

inline constexpr const char* kNotificationSelectedCountry = "selectedCountry";

class KXCountriesViewController : public KXPopupPage, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kResourceName = "phoneCode.plist";
    static std::shared_ptr<KXCountriesViewController> create() { return std::make_shared<KXCountriesViewController>(); }

    void viewDidLoad() override;
    bool shouldAutorotate() const override { return false; }

    // Reads "countries" and "codes" (strings or integers) from a property-list file; both
    // empty when the file is missing or has no "countries" array.
    static void readPhoneCodes(const std::string& path, std::vector<std::string>& countries,
                               std::vector<std::string>& codes);
    void requestData();

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override;

    std::vector<std::string> countries;
    std::vector<std::string> codes;
    std::shared_ptr<ui::TableView> tableView;
};
