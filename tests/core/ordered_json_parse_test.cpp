// The parse in turns into an ordered document against nlohmann's own.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/ordered_json_parse.hpp"
#include "support/json_texts.hpp"

namespace {

TEST(ParseInTurns, KeepsWhatNlohmannKeepsInOrder) {
    for (const char* text : support::kJsonParseTexts) {
        auto ordered = core::ParseOrderedJson(text, false);
        auto orderedTheirs = nlohmann::ordered_json::parse(text, nullptr, false);
        if (!orderedTheirs.is_discarded()) {
            // dump() writes members in their stored order, so comparing the texts checks the order
            // as well as the values. Texts that nlohmann rejects are skipped here.
            EXPECT_EQ(ordered.dump(), orderedTheirs.dump()) << text;
        }
    }
}

TEST(ParseInTurns, ThrowsNlohmannsErrorWhenAsked) {
    std::string mine, theirs;
    try {
        // The text ends where a value is due. If nothing is thrown, mine stays empty and the check
        // below fails.
        core::ParseOrderedJson("{\"a\":", true);
    } catch (const std::exception& e) {
        mine = e.what();
    }
    try {
        auto parsed = nlohmann::ordered_json::parse("{\"a\":");
        theirs = parsed.dump();
    } catch (const std::exception& e) {
        theirs = e.what();
    }
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(mine, theirs);
}

}  // namespace
