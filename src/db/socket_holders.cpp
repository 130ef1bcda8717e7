/*
 * Maps a socket descriptor to the connection holding it, through atomics alone. HoldSocket claims
 * a slot under a fresh number, SocketHolder answers with that number while the claim stands, and
 * ReleaseSocket withdraws it. Chunks stay once made, so slot pointers remain valid.
 */
#include "db/socket_holders.hpp"

#include <array>
#include <atomic>
#include <memory>

namespace db {

namespace {

struct Slot {
    std::atomic<MYSQL*> handle{nullptr};
    std::atomic<std::uint64_t> holder{0};
};

// Descriptors in chunks made on first use: no lock on the way of a wait, and
// room for as many descriptors as a process may open.
constexpr int kChunkBits = 12;
constexpr int kChunks = 1 << 12;  // 16 M descriptors
using Chunk = std::array<Slot, 1 << kChunkBits>;

std::array<std::atomic<Chunk*>, kChunks> chunks{};
std::atomic<std::uint64_t> lastHolder{0};

Slot* Find(int fd, bool make) {
    if (fd < 0) return nullptr;
    // Descriptor 5000 falls in chunk 1 (5000 / 4096), slot 904.
    const unsigned index = static_cast<unsigned>(fd) >> kChunkBits;
    if (index >= static_cast<unsigned>(kChunks)) return nullptr;
    Chunk* chunk = chunks[index].load(std::memory_order_acquire);
    if (!chunk) {
        if (!make) return nullptr;
        auto fresh = std::make_unique<Chunk>();
        // When another thread installs its chunk first, the exchange loads that one into chunk and
        // fresh frees the spare.
        if (chunks[index].compare_exchange_strong(chunk, fresh.get(), std::memory_order_acq_rel)) {
            chunk = fresh.release();
        }
    }
    return &(*chunk)[static_cast<unsigned>(fd) & ((1u << kChunkBits) - 1)];
}

}  // namespace

int HoldSocket(MYSQL* m) {
    const int fd = static_cast<int>(mysql_get_socket(m));
    Slot* slot = Find(fd, true);
    if (!slot) return -1;
    // Stored before the handle's release, so a reader that sees m sees its number too; the + 1
    // keeps 0 for no holder.
    slot->holder.store(lastHolder.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    slot->handle.store(m, std::memory_order_release);
    return fd;
}

void ReleaseSocket(MYSQL* m, int fd) {
    Slot* slot = Find(fd, false);
    if (!slot) return;
    MYSQL* expected = m;
    // Cleared only while still m's, so a newer connection's claim survives.
    slot->handle.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

std::uint64_t SocketHolder(MYSQL* m, int fd) {
    Slot* slot = Find(fd, false);
    if (!slot || slot->handle.load(std::memory_order_acquire) != m) return 0;
    return slot->holder.load(std::memory_order_relaxed);
}

}  // namespace db
