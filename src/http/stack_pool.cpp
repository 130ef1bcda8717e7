#include "http/stack_pool.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace http {

namespace {

// A thread keeps this many free stacks at most; the rest go back to the system.
constexpr std::size_t kKeptStacks = 64;

std::size_t PageBytes() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t MappedBytes() { return kFiberStackBytes + PageBytes(); }

void Unmap(void* base) { ::munmap(base, MappedBytes()); }

struct FreeStacks {
    std::vector<void*> bases;  // the lowest address of each mapping (its guard page)
    ~FreeStacks() {
        for (void* base : bases) Unmap(base);
    }
};

thread_local FreeStacks freeStacks;

}  // namespace

boost::context::stack_context PooledStack::allocate() {
    void* base = nullptr;
    if (!freeStacks.bases.empty()) {
        base = freeStacks.bases.back();
        freeStacks.bases.pop_back();
    } else {
        base = ::mmap(nullptr, MappedBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                      -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        if (::mprotect(base, PageBytes(), PROT_NONE) != 0) {
            Unmap(base);
            throw std::bad_alloc();
        }
    }
    // A stack used before keeps the sanitizer's marks of the frames that were
    // live when its coroutine switched away for the last time (its first
    // frames, and whatever an exception unwound without a return): the next
    // coroutine's frames would be checked against them. Cleared on every use.
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(static_cast<char*>(base) + PageBytes(), kFiberStackBytes);
#endif
    boost::context::stack_context stack;
    stack.size = kFiberStackBytes;
    stack.sp = static_cast<char*>(base) + MappedBytes();  // stacks grow down
    if (given_) *given_ = stack;
    return stack;
}

void PooledStack::deallocate(boost::context::stack_context& stack) noexcept {
    void* base = static_cast<char*>(stack.sp) - MappedBytes();
    if (freeStacks.bases.size() >= kKeptStacks) return Unmap(base);
    try {
        freeStacks.bases.push_back(base);
    } catch (...) {
        Unmap(base);
    }
}

}  // namespace http
