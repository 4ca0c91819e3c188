// Pair text to records and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sensordll/SensorKeyVal.h>

namespace {

std::vector<std::pair<int, int>> parse(const std::string& text, u32 capacity = 8) {
    std::vector<KeyVal> records(capacity + 1, KeyVal{999, 999});
    u32 count = 77;
    keyval_str2st(text, records.data(), capacity, count);
    EXPECT_LE(count, capacity);
    EXPECT_EQ(records[capacity].key, 999u) << "written past the capacity";
    std::vector<std::pair<int, int>> out;
    for (u32 i = 0; i < count; ++i) out.emplace_back(static_cast<int>(records[i].key), records[i].value);
    return out;
}

TEST(KeyValTextTest, GroupsBecomeRecords) {
    using Records = std::vector<std::pair<int, int>>;
    struct Case {
        const char* text;
        Records records;
    };
    const Case cases[] = {
        {"(34,50)(2337,60)", {{34, 50}, {2337, 60}}},
        {"", {}},
        {"34,50", {}},
        {"(34,50", {}},
        {"(34,50)(x,y)", {{34, 50}, {34, 50}}},  // an unparsed group repeats the previous numbers
        {"(x,y)(1,2)", {{0, 0}, {1, 2}}},
        {"(34,50)(", {{34, 50}}},  // a final "(" ends the text
        {"ab(1,2)--(3,4)cd", {{1, 2}, {3, 4}}},
        {"(7,x)", {{7, 0}}},
        {"( -5 ,6)", {{-5, 0}}},  // blanks before a number are skipped, not before the comma
        {"(+3,-4)", {{3, -4}}},
        {"(4294967295,1)", {{-1, 1}}},
        // A number outside its 32-bit field does not parse: the previous numbers stay.
        {"(4294967296,1)", {{0, 0}}},
        {"(34,50)(99999999999999999999,1)", {{34, 50}, {34, 50}}},
        {"(34,2147483648)", {{34, 0}}},
        {"(34,-2147483649)", {{34, 0}}},
        {"(-2147483649,5)", {{0, 0}}},
        {"(2147483648,2147483647)", {{INT32_MIN, INT32_MAX}}},
        {"(-2147483648,-2147483648)", {{INT32_MIN, INT32_MIN}}},
        {")(1,2)", {{0, 0}, {1, 2}}},  // a ")" before the "(" makes an empty group
        {"(1,2)(3,4)(5,6)", {{1, 2}, {3, 4}, {5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.records);
    }
}

TEST(KeyValTextTest, GroupsBeyondTheCapacityAreIgnored) {
    EXPECT_EQ(parse("(1,2)(3,4)(5,6)", 2), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    EXPECT_TRUE(parse("(1,2)", 0).empty());
}

TEST(KeyValTextTest, RecordsAreAppendedAsSignedPairs) {
    const KeyVal records[] = {{34, 50}, {4294967295u, -5}};
    std::string out = "x";
    keyval_st2str(out, records, 2);
    EXPECT_EQ(out, "x(34,50)(-1,-5)");
}

}  // namespace
