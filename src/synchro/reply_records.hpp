#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The outside service's pull replies, with the fields the pulls read.
namespace synchro {

struct FeedClassData {
    std::string feedclassName;
    std::string feedclassId;
};

struct CowClassData {
    std::string cowClassCode;
    std::string cowClassName;
};

struct FeedpData {
    std::string penId;
    std::string penName;
    int32_t cowCount = 0;  // the column is an INT: a count it cannot hold reads as 0
    std::string modifiedAt;
    std::string ccountRatio;
};

struct FeedData {
    std::string fId;
    std::string fName;
    std::string feedclassName;
    std::string dryMatter;
    std::string price;
    std::string modifiedAt;
};

struct FeedListData {
    std::string fId;
    std::string fName;
    std::string fodderWeight;
    std::string mixNo;
    std::string allowableError;
    std::string autosecond;
};

struct FeedTempletData {
    std::string ftId;
    std::string ftName;
    std::string modifiedAt;
    std::vector<FeedListData> feedList;
};

template <class Item>
struct PullReply {
    int64_t status = 0;  // 0: success
    std::vector<Item> data;
};

using FeedClass = PullReply<FeedClassData>;
using CowClass = PullReply<CowClassData>;
using Feedp = PullReply<FeedpData>;
using Feed = PullReply<FeedData>;
using FeedTemplet = PullReply<FeedTempletData>;

// Lenient decoding: keys matched in any letter case (a later key wins), other
// keys ignored, a missing key or a value of the wrong type leaves its field
// empty or 0, an item that is no object reads as an empty item. Nothing (no
// reply) for a body that is no JSON object, or whose "status" is no whole
// number or whose "data" is no list: such a reply must not count as "the
// service has no pens".
std::optional<FeedClass> DecodeFeedClass(std::string_view body);
std::optional<CowClass> DecodeCowClass(std::string_view body);
std::optional<Feedp> DecodeFeedp(std::string_view body);
std::optional<Feed> DecodeFeed(std::string_view body);
std::optional<FeedTemplet> DecodeFeedTemplet(std::string_view body);

// The pen items as JSON, for the log.
nlohmann::ordered_json PenItemsJson(const std::vector<FeedpData>& items);

}  // namespace synchro
