// The estimate of what a JSON text's document takes, against what the parse
// really allocates for it (the parses are held to nlohmann's own in
// json_parse_test.cpp and ordered_json_parse_test.cpp; this unit instantiates
// no parser of its own).
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_estimate.hpp"
#include "core/json_parse.hpp"
#include "core/ordered_json_parse.hpp"

namespace {

std::size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::string Repeat(const std::string& element, int n, const char* open = "[", const char* close = "]") {
    std::string out = open;
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        out += element;
    }
    return out + close;
}

std::string Members(int n) {
    std::string out = "{";
    for (int i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    return out + "}";
}

struct ShapeCase {
    const char* name;
    std::string text;
};

class DocumentCost : public ::testing::TestWithParam<ShapeCase> {};

// Never under what the document really takes (the budget relies on it), and
// not so far over that ordinary bodies are refused.
TEST_P(DocumentCost, EstimateCoversTheDocument) {
    const std::string& text = GetParam().text;
    const std::size_t estimate = core::EstimatedDocumentBytes(text);
    const std::size_t before = HeapInUse();
    {
        nlohmann::json map = core::ParseJson(text, true);
        const std::size_t real = HeapInUse() - before;
        EXPECT_GE(estimate, real) << "nlohmann::json";
        EXPECT_LE(estimate, 2 * real + 4096) << "nlohmann::json";
    }
    const std::size_t beforeOrdered = HeapInUse();
    nlohmann::ordered_json ordered = core::ParseOrderedJson(text, true);
    EXPECT_GE(estimate, HeapInUse() - beforeOrdered) << "ordered_json";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DocumentCost,
    ::testing::Values(ShapeCase{"empty_objects", Repeat("{}", 100000)}, ShapeCase{"empty_arrays", Repeat("[]", 100000)},
                      ShapeCase{"small_numbers", Repeat("1", 100000)}, ShapeCase{"nulls", Repeat("null", 100000)},
                      ShapeCase{"short_texts", Repeat("\"abc\"", 100000)},
                      ShapeCase{"long_texts", Repeat("\"" + std::string(40, 'x') + "\"", 20000)},
                      ShapeCase{"row_maps", Repeat(R"({"id":"1","name":"abc","weight":2.5})", 20000)},
                      ShapeCase{"long_keys", Repeat(R"({"a_rather_long_member_name":1})", 20000)},
                      ShapeCase{"one_wide_object", Members(20000)},
                      ShapeCase{"nested", Repeat(Repeat("{\"k\":[1,2]}", 10), 5000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentCost, TheCostliestShapeIsAboutThirtyTimesItsBytes) {
    std::string text = Repeat("{}", 100000);
    const double ratio = static_cast<double>(core::EstimatedDocumentBytes(text)) / text.size();
    EXPECT_GT(ratio, 24.0);
    EXPECT_LT(ratio, 40.0);
}

}  // namespace

// The quick pass that plain texts take counts exactly what the library's
// reading counts, where the text is JSON and where it stops being JSON.
TEST(DocumentCost, EveryTextCountsAsTheLibraryCountsIt) {
    const std::string texts[] = {
        R"({"name":"benchGeneric","offset":0,"pagecount":0,"returntype":"map","parammaps":{"pastureid":"7"}})",
        R"( [ 1 , -2.50 , 0 , -0.0 , true , false , null , "" , {} , [] ] )",
        "\t{\r\n\"k\" : [ {\"a\":[[[]]]} ] }\n",
        R"({"a_rather_long_member_name_past_the_inline_room":"and a value longer than fifteen"})",
        R"({"dup":1,"dup":2})",
        Repeat(Repeat("[]", 3), 70, "[", "]"),
        std::string(100, '[') + std::string(100, ']'),  // deeper than the quick pass goes
        "1e999",                                        // overflows: the library stops there
        "[1, 2e5, 3]",
        "[" + std::string(400, '9') + "]",
        R"(["esc"aped", "tab	here"])",
        "[\"caf\xc3\xa9\"]",
        "[\"bad\xff\"]",
        "[\"ctl\x01\"]",
        "\xef\xbb\xbf{\"bom\":1}",
        "",
        "   ",
        "{",
        R"({"a":1,})",
        R"({"a" 1})",
        "[1,]",
        "[01]",
        "[1.]",
        "[-]",
        "[.5]",
        "[tru]",
        "nul",
        R"({"a":1} trailing)",
        R"({"a":1}{"b":2})",
        "[1 2]",
        R"({1:2})",
        R"("unterminated)",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(core::EstimatedDocumentBytes(text), core::LibraryEstimatedDocumentBytes(text)) << text;
    }
}
