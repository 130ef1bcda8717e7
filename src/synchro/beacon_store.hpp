#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Stores the positioning frames and estimates a tag's position. Each
// statement runs on the shared engine outside any transaction and takes
// effect at once; a failed statement throws its error, and what ran before it
// stays.
namespace synchro {

inline constexpr std::string_view kSaved = "成功保存";
inline constexpr std::string_view kNoData = "没有收到数据";

// A calibration reading at (x, y): the point is stored first, then each
// beacon's rssi. Answers kSaved, or kNoData when the frame holds no reading.
std::string saveData(std::string_view frame, int32_t x, int32_t y);

// A tag reading: stores each beacon's rssi of the tag, then estimates its
// position from the `limit` calibration points whose readings differ least.
// Answers the paged result map {"list":[{"X","Y"}],...}, or the text kNoData.
nlohmann::ordered_json savePointData(std::string_view frame, int32_t limit);

}  // namespace synchro
