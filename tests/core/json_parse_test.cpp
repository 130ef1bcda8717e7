// The parse in turns against nlohmann's own (the ordered document's in
// ordered_json_parse_test.cpp: each of nlohmann's parsers costs a unit
// seconds to compile).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "support/json_texts.hpp"

namespace {

TEST(ParseInTurns, GivesWhatNlohmannGives) {
    for (const char* text : support::kJsonParseTexts) {
        auto mine = core::ParseJson(text, false);
        auto theirs = nlohmann::json::parse(text, nullptr, false);
        EXPECT_EQ(mine.is_discarded(), theirs.is_discarded()) << text;
        if (!theirs.is_discarded()) {
            EXPECT_EQ(mine, theirs) << text;
        }
    }
}

}  // namespace
