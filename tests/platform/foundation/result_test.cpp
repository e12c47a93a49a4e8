// A Result holds one alternative at a time in place: copying, moving and assigning between a value and an error
// build and destroy exactly what they hold, and reading the alternative it does not hold throws.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/result.h"

namespace pf {
namespace {

// A value that counts the live copies of itself, so that a leaked or twice-destroyed alternative shows.
struct Counted {
    static inline int live = 0;
    std::vector<std::string> rows;
    explicit Counted(std::vector<std::string> r) : rows(std::move(r)) { ++live; }
    Counted(const Counted& other) : rows(other.rows) { ++live; }
    Counted(Counted&& other) noexcept : rows(std::move(other.rows)) { ++live; }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) = default;
    ~Counted() { --live; }
};

using Held = Result<Counted>;

Held valueOf(const char* row) { return Counted({row, row}); }
Held errorOf(const char* message) { return makeError(message, 7, ErrorDomain::Parse); }

// What `r` holds, as one text: "value:ROW" or "error:MESSAGE".
std::string shown(const Held& r) {
    return r ? "value:" + r.value().rows.at(0) : "error:" + r.error().message;
}

TEST(Result, CopiesMovesAndAssignsWhicheverAlternativeItHolds) {
    struct Case {
        const char* name;
        Held (*from)();
        Held (*to)();
    };
    const Case cases[] = {
        {"value over value", [] { return valueOf("a"); }, [] { return valueOf("b"); }},
        {"value over error", [] { return valueOf("a"); }, [] { return errorOf("b"); }},
        {"error over value", [] { return errorOf("a"); }, [] { return valueOf("b"); }},
        {"error over error", [] { return errorOf("a"); }, [] { return errorOf("b"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const Held source = c.from();
            const std::string expected = shown(source);

            Held copied(source);
            EXPECT_EQ(shown(copied), expected);
            Held moved(std::move(copied));
            EXPECT_EQ(shown(moved), expected);

            Held copyAssigned = c.to();
            copyAssigned = source;
            EXPECT_EQ(shown(copyAssigned), expected);
            Held moveAssigned = c.to();
            moveAssigned = std::move(copyAssigned);
            EXPECT_EQ(shown(moveAssigned), expected);
            const Held& same = moveAssigned;
            moveAssigned = same;  // assigning itself keeps what it holds
            EXPECT_EQ(shown(moveAssigned), expected);

            EXPECT_EQ(shown(source), expected);
            if (!source.ok()) {
                EXPECT_EQ(moveAssigned.error().code, 7);
            }
        }
        EXPECT_EQ(Counted::live, 0);
    }
}

TEST(Result, ReadingTheAlternativeItDoesNotHoldThrows) {
    const Held value = valueOf("a");
    const Held error = errorOf("b");
    EXPECT_THROW((void)value.error(), std::bad_variant_access);
    EXPECT_THROW((void)error.value(), std::bad_variant_access);
    EXPECT_THROW((void)Held(errorOf("c")).value(), std::bad_variant_access);
    EXPECT_THROW((void)Held(valueOf("d")).error(), std::bad_variant_access);
    EXPECT_EQ(error.valueOr(Counted({"fallback"})).rows.at(0), "fallback");
    EXPECT_EQ(value.valueOr(Counted({"fallback"})).rows.at(0), "a");
}

}  // namespace
}  // namespace pf
