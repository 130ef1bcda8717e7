#pragma once

#include <cstddef>

#include <boost/context/stack_context.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace http {

// Under AddressSanitizer every switch between the io thread's stack and a
// coroutine's is announced, so that it knows which stack is in use; in any
// other build it does nothing.
class SanitizerSwitch {
public:
#if defined(__SANITIZE_ADDRESS__)
    // On the io thread's stack, to the coroutine's and back.
    void Enter(const boost::context::stack_context& to) {
        __sanitizer_start_switch_fiber(&ioFake_, static_cast<char*>(to.sp) - to.size, to.size);
    }
    void Left() { __sanitizer_finish_switch_fiber(ioFake_, nullptr, nullptr); }
    // On the coroutine's stack, from the io thread's and back (for good once it ends).
    void Entered() { __sanitizer_finish_switch_fiber(fiberFake_, &fromBottom_, &fromSize_); }
    void Leave(bool ending) { __sanitizer_start_switch_fiber(ending ? nullptr : &fiberFake_, fromBottom_, fromSize_); }

private:
    void* ioFake_ = nullptr;
    void* fiberFake_ = nullptr;
    const void* fromBottom_ = nullptr;
    std::size_t fromSize_ = 0;
#else
    void Enter(const boost::context::stack_context&) {}
    void Entered() {}
    void Leave(bool) {}
    void Left() {}
#endif
};

}  // namespace http
