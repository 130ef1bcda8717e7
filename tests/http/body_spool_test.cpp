// The request body spool against budgets of the test's own: what all bodies
// may keep in memory and on disk at once.
#include "http/body_spool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::BodySpool;
using http::SpoolBudgets;

TEST(BodySpool, OneBodyKeepsLittleInMemory) {
    SpoolBudgets budgets;
    BodySpool body(budgets);
    std::string piece(BodySpool::kMemoryLimit, 'a');
    body.Append(piece.data(), piece.size());
    EXPECT_FALSE(body.Spilled());
    EXPECT_EQ(budgets.memory.Used(), piece.size());
    // The first piece sits exactly at the per-body limit and still counts as memory. One byte more
    // moves the whole body, not just the excess, so the memory charge drops to zero.
    body.Append("b", 1);
    EXPECT_TRUE(body.Spilled());
    EXPECT_EQ(budgets.memory.Used(), 0u);
    EXPECT_EQ(budgets.disk.Used(), piece.size() + 1);
    EXPECT_EQ(body.Text(), piece + "b");
}

TEST(BodySpool, PastTheSharedMemoryBudgetBodiesGoToDisk) {
    SpoolBudgets budgets(100);
    std::vector<BodySpool> bodies;
    // Two bodies take 80 of the 100 bytes; a third would make 120, so it spills despite its small
    // size. Growth of the vector may move earlier bodies, and their charges must survive that.
    for (int i = 0; i < 3; ++i) {
        bodies.emplace_back(budgets);
        bodies.back().Append(std::string(40, 'x').data(), 40);
    }
    EXPECT_FALSE(bodies[0].Spilled());
    EXPECT_FALSE(bodies[1].Spilled());
    EXPECT_TRUE(bodies[2].Spilled());
    EXPECT_EQ(budgets.memory.Used(), 80u);
    EXPECT_EQ(bodies[2].Text(), std::string(40, 'x'));
    // What a body held goes back with it, moved or not.
    BodySpool moved = std::move(bodies[0]);
    // Frees the second body's 40 bytes; the moved-from first gives nothing back, as its charge now
    // belongs to `moved`.
    bodies.clear();
    EXPECT_EQ(budgets.memory.Used(), 40u);
    // Assigning over a body must release what it held.
    moved = BodySpool(budgets);
    EXPECT_EQ(budgets.memory.Used(), 0u);
    EXPECT_EQ(budgets.disk.Used(), 0u);
}

TEST(BodySpool, PastTheDiskBudgetABodyIsRefused) {
    // With no memory budget, every byte here counts against the disk.
    SpoolBudgets budgets(0, 1000);
    BodySpool first(budgets);
    first.Append(std::string(900, 'x').data(), 900);
    BodySpool second(budgets);
    EXPECT_THROW(second.Append(std::string(200, 'y').data(), 200), http::SpoolFull);
    EXPECT_EQ(second.Size(), 0u);
    EXPECT_EQ(budgets.disk.Used(), 900u);
    // The refused 200 bytes left no charge and the body usable: 900 + 100 exactly fills the
    // budget.
    second.Append(std::string(100, 'y').data(), 100);
    EXPECT_EQ(budgets.disk.Used(), 1000u);
}

}  // namespace
