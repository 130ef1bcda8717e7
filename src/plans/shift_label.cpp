/*
 * Labels shifts from fixed literals, which outlive any returned view; a trip of shift 5 is
 * displayed under the bare formula name.
 */
#include "plans/shift_label.hpp"

namespace plans {

std::string_view ShiftLabel(int64_t times) {
    switch (times) {
        case 1: return "第一班";
        case 2: return "第二班";
        case 3: return "第三班";
        case 4: return "第四班";
        default: return {};
    }
}

std::string TripDisplay(std::string_view formulaName, int64_t times) {
    std::string display(formulaName);
    display += ShiftLabel(times);
    return display;
}

}  // namespace plans
