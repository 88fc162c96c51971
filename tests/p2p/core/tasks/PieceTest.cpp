// A piece in progress: block geometry, writes of whole blocks only (a second delivery changes
// nothing), the choice of the next run to request on the engine clock, time-outs and resets.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/tasks/CPiece.h"

using namespace tasktest;

namespace {

class PieceTest : public ::testing::Test {
protected:
    void SetUp() override { TammUseManualTick(1000000); }
    void TearDown() override { TammSetTickSource(nullptr); }

    // Puts the blocks in the given states ("0" missing, "1" held, "2" requested now).
    static void Shape(CPiece& piece, const std::string& states) {
        std::vector<uint8_t> block(8192, 0x5A);
        for (uint32_t i = 0; i < states.size(); ++i) {
            if (states[i] == '1') {
                uint32_t n = std::min<uint32_t>(8192, piece.GetLength() - i * 8192);
                ASSERT_GT(piece.WriteBlock(i * 8192, block.data(), n), 0u);
            }
        }
        for (uint32_t i = 0; i < states.size(); ++i) {
            if (states[i] != '2') continue;
            int32_t last = 0, count = 1;
            // Requests one block at a time: the first missing block is always the longest run
            // of length one, so request until block i is taken.
            std::vector<uint32_t> taken;
            while (piece.GetBlockState(i) != CPiece::kRequested) {
                int32_t b = piece.GetNextBlock(&last, &count);
                ASSERT_GE(b, 0);
                count = 1;
                if (uint32_t(b) != i) taken.push_back(uint32_t(b));
            }
            for (uint32_t b : taken) piece.ResetBlock(b);
        }
    }
    static std::string States(CPiece& piece) {
        std::string s;
        for (uint32_t i = 0; i < piece.GetBlockCount(); ++i) s += char('0' + piece.GetBlockState(i));
        return s;
    }
};

TEST_F(PieceTest, BlockGeometryAndHeldBytes) {
    struct Case {
        uint32_t length, blocks;
    } cases[] = {{8192, 1}, {8193, 2}, {0, 0}, {20000, 3}, {0xFFFFFFFFu, 524288}};
    for (const Case& c : cases) {
        CPiece piece(c.length, 0, 10000);
        EXPECT_EQ(piece.GetBlockCount(), c.blocks) << c.length;
    }
    CPiece empty(0, 0, 10000);
    EXPECT_TRUE(empty.IsFinished());

    CPiece piece(20000, 3, 10000);
    std::vector<uint8_t> data = Content(0, 20000);
    EXPECT_EQ(piece.WriteBlock(16384, data.data() + 16384, 3616), 3616u);
    EXPECT_EQ(piece.GetDownLength(), 3616u);
    EXPECT_EQ(piece.WriteBlock(0, data.data(), 16384), 16384u);
    EXPECT_EQ(piece.GetDownLength(), 20000u);
    ASSERT_TRUE(piece.IsFinished());
    std::vector<uint8_t> back(20000);
    piece.ReadData(back.data(), 0, 20000);
    EXPECT_EQ(back, data);
}

TEST_F(PieceTest, WritesTakeWholeBlocksOnceAndNothingOutside) {
    CPiece piece(20000, 0, 10000);
    std::vector<uint8_t> first(8192, 1), second(8192, 2);
    EXPECT_EQ(piece.WriteBlock(0, first.data(), 8192), 8192u);
    EXPECT_EQ(piece.WriteBlock(0, second.data(), 8192), 0u);  // the first data stays
    struct Bad {
        uint32_t offset, length;
    } bad[] = {
        {16384, 4000},        // past the end
        {100, 8192},          // not at a block boundary
        {8192, 100},          // ends inside a block that is not the last
        {0xFFFFE000u, 8192},  // offset + length wraps in 32 bits
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> data(b.length, 3);
        EXPECT_EQ(piece.WriteBlock(b.offset, data.data(), b.length), 0u) << b.offset << "+" << b.length;
    }
    EXPECT_EQ(piece.WriteBlock(0, nullptr, 8192), 0u);
    EXPECT_EQ(States(piece), "100");
    uint8_t out[8192] = {};
    piece.ReadData(out, 0, 8192);
    EXPECT_EQ(out[0], 1);
    // A read that runs into a block not held stops there.
    std::vector<uint8_t> two(16384, 9);
    piece.ReadData(two.data(), 0, 16384);
    EXPECT_EQ(two[8191], 1);
    EXPECT_EQ(two[8192], 9);
}

TEST_F(PieceTest, NextRequestIsTheLongestRunEarliestOnTies) {
    struct Case {
        const char* states;
        int32_t ask, first, count, last;
        const char* after;
    } cases[] = {
        {"001000", 8, 3, 3, 0, "001222"},
        {"00100", 8, 0, 2, 0, "22100"},
        {"000000", 4, 0, 4, 0, "222200"},
        {"110000", 8, 2, 4, 1, "112222"},
        {"111", 8, -1, 8, 1, "111"},
        {"12020", 8, 2, 1, 0, "12220"},
    };
    for (const Case& c : cases) {
        CPiece piece(uint32_t(strlen(c.states)) * 8192, 0, 10000);
        Shape(piece, c.states);
        int32_t last = -5, count = c.ask;
        EXPECT_EQ(piece.GetNextBlock(&last, &count), c.first) << c.states;
        EXPECT_EQ(count, c.count) << c.states;
        EXPECT_EQ(last, c.last) << c.states;
        EXPECT_EQ(States(piece), c.after) << c.states;
    }
}

TEST_F(PieceTest, ExpiredRequestsAreAskedAgainAndTimeOut) {
    CPiece piece(6 * 8192, 0, 10000);
    Shape(piece, "112112");
    // A request that has not expired is never chosen again.
    int32_t last = 0, count = 8;
    EXPECT_EQ(piece.GetNextBlock(&last, &count), -1);
    TammAdvanceManualTick(10001);
    count = 8;
    EXPECT_EQ(piece.GetNextBlock(&last, &count), 2);
    EXPECT_EQ(last, 0);  // block 5 is expired too
    EXPECT_EQ(count, 8);
    EXPECT_EQ(piece.GetNextBlock(&last, &count), 5);
    EXPECT_EQ(last, 1);
    EXPECT_FALSE(piece.CheckTimeOut());
    TammAdvanceManualTick(10001);
    EXPECT_TRUE(piece.CheckTimeOut());
    EXPECT_EQ(States(piece), "110110");
    // An expired block continues a missing run.
    CPiece run(3 * 8192, 0, 10000);
    Shape(run, "020");
    TammAdvanceManualTick(10001);
    count = 8;
    EXPECT_EQ(run.GetNextBlock(&last, &count), 0);
    EXPECT_EQ(count, 3);
}

TEST_F(PieceTest, ResetBlock) {
    CPiece piece(3 * 8192, 0, 10000);
    Shape(piece, "120");
    EXPECT_TRUE(piece.ResetBlock(0));
    EXPECT_TRUE(piece.ResetBlock(1));
    EXPECT_FALSE(piece.ResetBlock(2));
    EXPECT_FALSE(piece.ResetBlock(3));
    EXPECT_EQ(States(piece), "000");
    // A reset held block keeps its bytes: a second delivery only marks it held.
    std::vector<uint8_t> other(8192, 0x11);
    EXPECT_EQ(piece.WriteBlock(0, other.data(), 8192), 0u);
    EXPECT_EQ(States(piece), "100");
}

}  // namespace
