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

// Lines bounded by bytes as well as by count: a line over what is left drops the oldest ones,
// one over the whole budget is refused without dropping anything, and the count always
// matches what the queued lines hold.
TEST(BarragePoolTest, KeepsItsLinesWithinTheByteBudget) {
    const size_t line = BarragePool::bytesOf([] {
        KXChatMessage m;
        m.text.assign(10000, 'x');
        return m;
    }());
    BarragePool pool(100, 3 * line + line / 2);
    for (const char* t : {"a", "b", "c"}) {
        KXChatMessage m;
        m.text.assign(10000, *t);
        ASSERT_TRUE(pool.push_back(std::move(m)));
    }
    EXPECT_EQ(pool.bytes(), 3 * line);
    KXChatMessage bigger;
    bigger.text.assign(25000, 'd');  // needs more than the half line left: the two oldest go
    ASSERT_TRUE(pool.push_back(std::move(bigger)));
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.front().text[0], 'c');
    EXPECT_EQ(pool.back().text[0], 'd');
    EXPECT_LE(pool.bytes(), pool.budgetBytes());

    const size_t before = pool.bytes();
    KXChatMessage huge;
    huge.source.assign(pool.budgetBytes(), '{');
    EXPECT_FALSE(pool.push_back(std::move(huge)));
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.bytes(), before);
    EXPECT_FALSE(pool.makeRoom(pool.budgetBytes() + 1));
    EXPECT_EQ(pool.size(), 2u);

    // Filled in place: a line that grew past the budget after its room was made goes itself,
    // one that fits drops the older lines it does not fit beside.
    ASSERT_TRUE(pool.makeRoom(100));
    pool.pushSlot().source.assign(pool.budgetBytes(), '{');
    EXPECT_FALSE(pool.settleBack());
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.bytes(), before);
    ASSERT_TRUE(pool.makeRoom(100));
    pool.pushSlot().text.assign(3 * 10000, 'e');
    EXPECT_TRUE(pool.settleBack());
    EXPECT_EQ(texts(pool).size(), 1u);
    EXPECT_EQ(pool.front().text[0], 'e');
    EXPECT_LE(pool.bytes(), pool.budgetBytes());

    // A tree is counted too: this one does not fit beside the line before it.
    Json::Value tree;
    for (int i = 0; i < 100; ++i) tree["k" + std::to_string(i)]["v"] = std::string(100, 'v');
    EXPECT_GT(BarragePool::treeBytes(tree), 100u * (100 + 3));
    KXChatMessage withTree;
    withTree.dict = tree;
    const size_t treeLine = BarragePool::bytesOf(withTree);
    ASSERT_TRUE(pool.push_back(std::move(withTree)));
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.bytes(), treeLine);

    pool.pop_front();
    EXPECT_EQ(pool.bytes(), 0u);
    push(pool, "f");
    pool.clear();
    EXPECT_EQ(pool.bytes(), 0u);
}

// A full ring reuses its oldest slot's storage for an ordinary line, but a slot that held a
// large line comes back empty: one huge line must not pin its capacity for good.
TEST(BarragePoolTest, AReusedSlotLetsALargeLinesStorageGo) {
    BarragePool pool(2);
    KXChatMessage big;
    big.source.assign(BarragePool::kKeptSlotBytes * 4, '{');
    big.text.assign(BarragePool::kKeptSlotBytes, 'x');
    ASSERT_TRUE(pool.push_back(std::move(big)));
    push(pool, "ordinary");
    pool.back().source.assign(200, '{');
    ASSERT_TRUE(pool.settleBack());

    KXChatMessage& reusedBig = pool.pushSlot();
    EXPECT_TRUE(reusedBig.source.empty());
    EXPECT_LT(reusedBig.source.capacity(), 1024u);
    EXPECT_LT(reusedBig.text.capacity(), 1024u);
    reusedBig.text = "next";
    ASSERT_TRUE(pool.settleBack());

    KXChatMessage& reusedOrdinary = pool.pushSlot();
    EXPECT_GE(reusedOrdinary.source.capacity(), 200u);  // kept for the next line
    reusedOrdinary.source.assign(100, '{');
    ASSERT_TRUE(pool.settleBack());
    EXPECT_EQ(pool.bytes(), BarragePool::bytesOf(pool.front()) + BarragePool::bytesOf(pool.back()));
    EXPECT_LT(pool.bytes(), 4096u);
}

}  // namespace
