#pragma once

#include <string_view>

namespace core {

// Where a long text goes as it is written, a piece at a time, so that it is
// never held whole by its writer.
class TextOut {
public:
    virtual ~TextOut() = default;
    // Throws when the text cannot be kept (its place is full).
    virtual void Write(std::string_view piece) = 0;
};

}  // namespace core
