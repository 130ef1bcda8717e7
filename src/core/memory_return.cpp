#include "core/memory_return.hpp"

#include <malloc.h>

#include <mutex>
#include <thread>

namespace core {

bool ReturnFreeMemory(std::size_t slack) {
    const struct mallinfo2 info = ::mallinfo2();
    if (info.fordblks <= slack) return false;
    ::malloc_trim(0);
    return true;
}

void KeepReturningMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        // For the life of the process; it holds nothing that an exit must end.
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(kMemoryLookInterval);
                ReturnFreeMemory();
            }
        }).detach();
    });
}

}  // namespace core
