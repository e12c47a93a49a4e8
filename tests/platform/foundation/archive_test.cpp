/*
 * Checks that values turned into bytes by archive come back unchanged from unarchive, and that
 * both give an error result for what they cannot handle. The first tests go through roundTrip,
 * which records a failure itself and hands back a plain Value to inspect. Later ones shorten or
 * alter a good archive or spell out its bytes by hand, so they depend on the exact layout: three
 * letters, a version byte, then a tag and its content.
 */
#include "platform/foundation/archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pf;

namespace {

Value roundTrip(const Value& v) {
    auto data = archive(v);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().message);
    // Stops before *data is read on a failed result. The null returned could satisfy an isNull
    // check, but the EXPECT above has already failed the test.
    if (!data.ok()) return Value();
    auto back = unarchive(*data);
    EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error().message);
    return back.ok() ? *back : Value();
}

// A value that holds every archivable kind, nested.
Value sample() {
    // z stands before a, so keys that came back sorted would be told apart from keys kept in
    // order.
    Dict inner{{"z", 1}, {"a", Value(Array{Value(), "", 2.5})}};
    return Value(Dict{
        {"text", "城市卡 ✓"},
        {"empty", ""},
        {"null", Value()},
        {"int", Value(std::numeric_limits<long long>::min())},
        {"big", Value(std::numeric_limits<long long>::max())},
        {"neg", -1},
        {"real", 0.1},
        {"realWhole", 3.0},
        {"yes", true},
        {"no", false},
        {"bytes", Value(Bytes{0, 1, 0xFF})},
        {"date", Value(Date{1704067200.5})},
        {"set", Value(TextSet{"b", "a"})},
        {"inner", Value(inner)},
    });
}

}  // namespace

TEST(Archive, EveryKindRoundTripsAsWhatItWas) {
    const Value v = sample();
    const Value back = roundTrip(v);
    EXPECT_EQ(back, v);
    // Kinds are kept, not merely equal values: 3.0 stays real, "" stays text, null stays null.
    EXPECT_TRUE(back["realWhole"].isReal());
    EXPECT_TRUE(back["int"].isInt());
    EXPECT_TRUE(back["yes"].isBool());
    EXPECT_TRUE(back["empty"].isString());
    EXPECT_TRUE(back["null"].isNull());
    EXPECT_TRUE(back["date"].isDate());
    EXPECT_TRUE(back["set"].isSet());
    // Dictionary order is kept (Dict equality ignores order, so look at it directly).
    std::vector<std::string> keys;
    for (const auto& [k, _] : back["inner"].asDict()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a"}));
}

TEST(Archive, EmptyTextAndNullHaveDifferentArchives) {
    EXPECT_NE(*archive(Value("")), *archive(Value()));
    EXPECT_TRUE(roundTrip(Value("")).isString());
    EXPECT_TRUE(roundTrip(Value()).isNull());
}

TEST(Archive, NaNAndInfinityKeepTheirBits) {
    // NaN is unequal even to itself, so EXPECT_EQ would fail here on a correct result.
    EXPECT_TRUE(std::isnan(roundTrip(Value(std::nan(""))).asReal()));
    EXPECT_EQ(roundTrip(Value(-HUGE_VAL)).asReal(), -HUGE_VAL);
}

TEST(Archive, ObjectsAreRefused) {
    // The object sits inside an array, so one element that cannot be stored has to fail the whole
    // archive.
    auto r = archive(Value(Array{1, Value::object(42)}));
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().message.empty());
}

TEST(Archive, EveryTruncationIsAnErrorNotACrash) {
    const Bytes full = *archive(sample());
    for (std::size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_FALSE(unarchive(cut).ok()) << "length " << n;
    }
}

TEST(Archive, CorruptInputIsAnError) {
    const Bytes good = *archive(Value("abc"));
    struct Case {
        const char* what;
        Bytes data;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes badVersion = good;
    badVersion[3] = 99;
    // Varints carry seven bits a byte, so the ten bytes after tag 3 hold 70 bits, past the 64 that
    // fit. The duplicate key bytes read as tag 9, two entries, then twice a one-byte key k with a
    // null value.
    const Case cases[] = {
        {"not an archive", {'x', 'y', 'z', 1, 0}},
        {"unknown version", badVersion},
        {"trailing bytes", trailing},
        {"unknown tag", {'P', 'F', 'A', 1, 77}},
        // A text claiming far more bytes than follow.
        {"oversized length", {'P', 'F', 'A', 1, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}},
        // An array claiming 2^63 elements must not try to reserve them.
        {"oversized count", {'P', 'F', 'A', 1, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"varint over 64 bits", {'P', 'F', 'A', 1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"duplicate key", {'P', 'F', 'A', 1, 9, 2, 1, 'k', 0, 1, 'k', 0}},
    };
    for (const auto& c : cases) EXPECT_FALSE(unarchive(c.data).ok()) << c.what;
}

TEST(Archive, NestingIsBoundedBothWays) {
    // Input nested far deeper than allowed: an error, not a stack overflow.
    Bytes deep{'P', 'F', 'A', 1};
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(8);  // array
        deep.push_back(1);  // of one element
    }
    deep.push_back(0);
    EXPECT_FALSE(unarchive(deep).ok());

    // Wraps a null in the given number of arrays: nest(0) is the bare null, nest(2) is [[null]].
    // The limit therefore counts arrays, not the null inside the deepest one.
    auto nest = [](int levels) {
        Value v;
        for (int i = 0; i < levels; ++i) v = Value(Array{v});
        return v;
    };
    EXPECT_TRUE(unarchive(*archive(nest(kArchiveMaxDepth))).ok());
    EXPECT_FALSE(archive(nest(kArchiveMaxDepth + 1)).ok());
}
