/*
 * Checks that a gate hands out no more passes than it has slots, that a dropped or released pass
 * gives its slot back, and that a full gate refuses TryEnter.
 */
#include "core/slot_gate.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

TEST(SlotGate, TryEnterNeverWaitsAndPassesGiveTheirSlotsBack) {
    core::SlotGate gate(2);
    core::SlotGate::Pass a = gate.TryEnter();
    core::SlotGate::Pass b = gate.TryEnter();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_FALSE(gate.TryEnter());
    core::SlotGate::Pass moved = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(gate.Free(), 0u);
    moved = core::SlotGate::Pass();
    EXPECT_EQ(gate.Free(), 1u);
    EXPECT_TRUE(gate.TryEnter());  // taken and given back at once
    EXPECT_EQ(gate.Free(), 1u);
}

TEST(SlotGate, EnterQueuesUntilASlotIsFree) {
    core::SlotGate gate(1);
    core::SlotGate::Pass held = gate.Enter();
    // The temporary pass dies before the future is ready, so the slot is free again once get()
    // returns.
    auto waiter = std::async(std::launch::async, [&] { return static_cast<bool>(gate.Enter()); });
    held.Release();
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(gate.Free(), 1u);
}

}  // namespace
