// The numbers of a request item convert in turn, and the first text that is
// none is named in the fault, whatever follows it.
#include <gtest/gtest.h>

#include <string>

#include "plans/request_numbers.hpp"

namespace {

struct FieldsCase {
    const char* name;
    const char* id;
    const char* farm;
    const char* weight;
    const char* fault;
};

class RequestFieldsCases : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(RequestFieldsCases, NamesTheFirstBadField) {
    const FieldsCase& c = GetParam();
    int64_t id = -1, farm = -1;
    double weight = -1;
    std::string fault = plans::RequestFields()
                            .Integer("id", c.id, id)
                            .Integer("pastureid", c.farm, farm)
                            .Number("lweight", c.weight, weight)
                            .Fault();
    EXPECT_EQ(fault, c.fault);
    if (fault.empty()) {
        EXPECT_EQ(id, 12);
        EXPECT_EQ(farm, 0);  // the empty text
        EXPECT_DOUBLE_EQ(weight, 2.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RequestFields, RequestFieldsCases,
    ::testing::Values(FieldsCase{"AllConvert", " 12 ", "", "2.5", ""},
                      FieldsCase{"FirstIsNamed", "1.5", "x", "y", "id is not a whole number: 1.5"},
                      FieldsCase{"LaterOne", "3", "1001a", "1", "pastureid is not a whole number: 1001a"},
                      FieldsCase{"ANumber", "3", "4", "12kg", "lweight is not a number: 12kg"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
