#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/slot_gate.hpp"

// The folder's namespace cannot be `sync`: <unistd.h>, which the standard
// headers pull in, declares the function ::sync().
namespace synchro {

// The outside cow-management service's paths, appended to the HOXELURL setting.
inline constexpr std::string_view kMaterialCategoryPath = "/hoxel-cow/api/tmr/getMaterialCategory";
inline constexpr std::string_view kCowCategoryPath = "/hoxel-cow/api/tmr/getCowCategory";
inline constexpr std::string_view kDormPath = "/hoxel-cow/api/tmr/getDorm";
inline constexpr std::string_view kMaterialPath = "/hoxel-cow/api/tmr/getMaterial";
inline constexpr std::string_view kFormulaPath = "/hoxel-cow/api/tmr/getFormula";
inline constexpr std::string_view kAddOtherDevicePath = "/hoxel-cow/api/tmr/addOtherDevice";
inline constexpr std::string_view kAddOtherDeviceFeedingPath = "/hoxel-cow/api/tmr/addOtherDeviceFeeding";

// How long a call may take and how much of a reply it reads.
struct ClientOptions {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{15000};
    // Checked as the reply arrives, so a chunked reply is held to it as well.
    std::size_t maxReplyBytes = std::size_t{16} << 20;
};

// Calls to the service in flight at once, over all its callers; a call
// beyond them fails at once with kOutsideServiceBusy instead of waiting.
inline constexpr std::size_t kOutsideServiceSlots = 16;
inline constexpr std::string_view kOutsideServiceBusy = "outside service busy: too many calls in flight";
core::SlotGate& OutsideServiceCalls();

// POSTs `body` to `address` with "Content-Type: application/json" and
// "charset: UTF-8" and returns the reply body, whatever the HTTP status. When
// the request cannot be sent or the reply cannot be read to its end (also one
// beyond the size cap): the error on standard output and in the log, and nothing.
std::optional<std::string> Send_Message1(const std::string& body, const std::string& address,
                                         const ClientOptions& options = {});

// Sends `fields` as a multipart/form-data body with `method` (the body is
// logged whole as "setdata:    "). The failure's text, or nothing: a reply whose
// "status" is a number with integer part 1 is refused with its "message"; a
// request that cannot be sent, or whose reply cannot be read to its end, fails
// with the transport's error; anything else is success.
std::optional<std::string> PostWithFormData(const std::string& method, const std::string& address,
                                            const std::map<std::string, std::string>& fields,
                                            const ClientOptions& options = {});

// The multipart/form-data body of `fields` (one text field each) between
// boundaries of `boundary`, which none of the names or values may contain.
std::string FormDataBody(const std::map<std::string, std::string>& fields, std::string_view boundary);

// The failure a push reply body says: the "message" text when "status" is a
// number whose integer part is 1, nothing for every other body.
std::optional<std::string> PushRefusal(std::string_view replyBody);

}  // namespace synchro
