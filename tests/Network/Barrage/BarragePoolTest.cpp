#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/Barrage/BarragePool.h"

namespace {

std::vector<std::string> texts(BarragePool& pool) {
    std::vector<std::string> out;
    for (KXChatMessage& line : pool) out.push_back(line.text);
    return out;
}

void push(BarragePool& pool, const std::string& text) {
    KXChatMessage line;
    line.text = text;
    pool.push_back(std::move(line));
}

// Lines leave oldest first through every mix of filling, leaving and overflowing, including a
// ring that wrapped before it grew.
TEST(BarragePoolTest, KeepsTheNewestLinesInOrder) {
    BarragePool pool(4);
    push(pool, "a");
    push(pool, "b");
    push(pool, "c");
    pool.pop_front();
    pool.pop_front();
    push(pool, "d");  // into a slot a line left
    push(pool, "e");  // grows a ring whose head is not its first slot
    push(pool, "f");
    EXPECT_EQ(texts(pool), (std::vector<std::string>{"c", "d", "e", "f"}));
    pool.pushSlot().text = "g";  // full: the oldest slot becomes the newest
    EXPECT_EQ(texts(pool), (std::vector<std::string>{"d", "e", "f", "g"}));
    EXPECT_EQ(pool.front().text, "d");
    EXPECT_EQ(pool.back().text, "g");
    EXPECT_EQ(pool[2].text, "f");
    pool.pop_front();
    EXPECT_TRUE(pool.pushSlot().text.empty());  // a slot a line left holds nothing of it
    EXPECT_EQ(pool.size(), 4u);
    pool.clear();
    EXPECT_TRUE(pool.empty());
    push(pool, "h");
    EXPECT_EQ(texts(pool), std::vector<std::string>{"h"});
}

}  // namespace
