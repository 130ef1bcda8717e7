// The parse in turns against nlohmann's own (the ordered document's in
// ordered_json_parse_test.cpp: each of nlohmann's parsers costs a unit
// seconds to compile).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "support/json_texts.hpp"
#include "support/json_values.hpp"

namespace {

TEST(ParseInTurns, GivesWhatNlohmannGives) {
    for (const char* text : support::kJsonParseTexts) {
        auto mine = core::ParseJson(text, false);
        auto theirs = testsupport::ParseJsonOrDiscarded(text);
        EXPECT_EQ(mine.is_discarded(), theirs.is_discarded()) << text;
        if (!theirs.is_discarded()) {
            EXPECT_EQ(mine, theirs) << text;
        }
    }
}

}  // namespace
