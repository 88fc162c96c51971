#pragma once
// A recommendations grid of one kind of item (rooms or videos): the items read from a page's
// "data" under their key, replaced by page 1 and appended after, and a chosen tile's item
// handed to the block. Item has listFromJson(array).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/KXRecmdGridView.h"

template <class Item>
class KXRecmdItemsGrid : public KXRecmdGridView {
public:
    using ItemPtr = std::shared_ptr<Item>;
    const std::vector<ItemPtr>& dataArr() const { return dataArr_; }

protected:
    KXRecmdItemsGrid(const ui::Rect& frame, ui::FlowLayout layout, int64_t pageSize, std::string itemsKey)
        : KXRecmdGridView(frame, layout, pageSize), itemsKey_(std::move(itemsKey)) {}

    void takeItems(const Json::Value& data, bool replace) override {
        auto items = Item::listFromJson(data[itemsKey_]);
        if (replace) dataArr_.clear();
        dataArr_.insert(dataArr_.end(), items.begin(), items.end());
    }
    int itemCount() const override { return (int)dataArr_.size(); }
    void choose(int index) override {
        if (callBack_) callBack_(dataArr_[index]);
    }

    std::function<void(const ItemPtr&)> callBack_;

private:
    std::string itemsKey_;
    std::vector<ItemPtr> dataArr_;
};
