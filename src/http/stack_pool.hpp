#pragma once

#include <boost/context/stack_context.hpp>
#include <cstddef>

namespace http {

// The stack of a request coroutine: fixed in size, for the deepest handler
// (a body nested to its cap, the step scripts' and the formula evaluator's
// nesting limits), which needs between 64 and 128 KiB, eight times over.
// Pages never touched cost no memory. The sanitizer's red zones take several
// times the stack of a plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kFiberStackBytes = 4 * 1024 * 1024;
#else
inline constexpr std::size_t kFiberStackBytes = 1024 * 1024;
#endif

// Boost.Context's stack allocator over stacks kept for reuse by each thread:
// a coroutine starts and ends on its io thread, so its stack comes back to
// the list it was taken from. Each stack is mapped with an inaccessible page
// below it, so that an overflow stops the process instead of writing over
// another stack.
class PooledStack {
public:
    // `given`, when set, learns the stack handed out.
    explicit PooledStack(boost::context::stack_context* given = nullptr) : given_(given) {}

    boost::context::stack_context allocate();
    void deallocate(boost::context::stack_context& stack) noexcept;

private:
    boost::context::stack_context* given_;
};

}  // namespace http
