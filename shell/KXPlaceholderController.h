#pragma once
// A plain page standing in for one that a later module builds: its name as a centred title
// under the base navigation bar.
#include <string>

#include "shell/KXBaseViewController.h"

namespace ui {
class Label;
}

class KXPlaceholderController : public KXBaseViewController {
public:
    explicit KXPlaceholderController(std::string name, bool homeBar = true);
    const std::string& name() const { return name_; }
    void viewDidLoad() override;

private:
    std::string name_;
    bool homeBar_;
};
