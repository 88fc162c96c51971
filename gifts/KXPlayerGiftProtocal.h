#pragma once
// What the landscape count pickers tell the player controls that own them. Every call has
// an empty default, so an owner answers only what it needs.
#include <cstdint>
#include <memory>

namespace ui {
class View;
}
struct KXGiftModel;

class KXPlayerGiftProtocal {
public:
    virtual ~KXPlayerGiftProtocal() = default;
    // A preset count was picked.
    virtual void playerGiftSelectNum(int64_t num) { (void)num; }
    // "自定义": the owner opens the number pad (called once the list is hidden).
    virtual void playerGiftUserDefineCellClick() {}
    // A picker was dismissed (the preset list after hiding, the pad on a tap outside its keys).
    virtual void playerGiftBgClick(ui::View* picker) { (void)picker; }
    // The number typed on the pad so far.
    virtual void playerGiftKeyboardSelectNum(int64_t num) { (void)num; }
    // The landscape gift panel passed its checks: the count, then the gift, for the room.
    virtual void playerGiftSendClick(int64_t num, const std::shared_ptr<KXGiftModel>& gift) {
        (void)num;
        (void)gift;
    }
    // The landscape gift panel's count button: the owner opens the preset list.
    virtual void playerGiftSelectNumBtnClick() {}
};
