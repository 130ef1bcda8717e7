// Counts the heap allocations of a process it is preloaded into
// (LD_PRELOAD=libmalloc_count.so MALLOC_COUNT_FILE=path): every 20 ms the
// count so far is written to that file, so that a benchmark can read it
// before and after a run without the process having to end.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// One counter shared by all threads: its cost is small beside a request.
std::atomic<unsigned long long> allocations{0};

void* Report(void* arg) {
    const char* path = static_cast<const char*>(arg);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    char text[32];
    for (;;) {
        int n = std::snprintf(text, sizeof text, "%llu\n", allocations.load(std::memory_order_relaxed));
        if (n > 0) {
            [[maybe_unused]] auto w = ::pwrite(fd, text, static_cast<size_t>(n), 0);
            [[maybe_unused]] int t = ::ftruncate(fd, n);
        }
        timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

__attribute__((constructor)) void Start() {
    const char* path = std::getenv("MALLOC_COUNT_FILE");
    if (!path || !*path) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Report, const_cast<char*>(path)) == 0) pthread_detach(thread);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}

}  // extern "C"
