#include "chat/KXEmojiPage.h"

KXEmojiPage::KXEmojiPage(const ui::Rect& frame) : ui::Button(frame) {}

std::shared_ptr<KXEmojiPage> KXEmojiPage::create(const ui::Rect& frame) { return std::make_shared<KXEmojiPage>(frame); }
