#include <gtest/gtest.h>

#include "platform/services/script_engine.h"

namespace {

using pf::services::ScriptEngine;

TEST(ScriptEngine, ValuesAndErrors) {
    ScriptEngine engine;
    const struct {
        const char* source;
        bool ok;
        const char* text;
    } cases[] = {
        {"1 + 2", true, "3"},
        {"var x = 'a'; x + 'b'", true, "ab"},
        {"x", true, "a"},  // the global environment persists between calls
        {"undefined", true, ""},
        {"(function(){ return true })()", true, "true"},
        {"'中文'", true, "中文"},
        {"throw new Error('boom')", false, nullptr},
        {"function (", false, nullptr},
        {"undefinedFunction()", false, nullptr},
    };
    for (const auto& c : cases) {
        auto r = engine.evaluate(c.source);
        EXPECT_EQ(r.ok(), c.ok) << c.source;
        if (c.ok && r) {
            EXPECT_EQ(r.value(), c.text) << c.source;
        }
        if (!c.ok && !r) {
            EXPECT_FALSE(r.error().message.empty()) << c.source;
        }
    }
}

TEST(ScriptEngine, EnginesAreIsolatedAndHostFunctionsGetTexts) {
    ScriptEngine a, b;
    ASSERT_TRUE(a.evaluate("var secret = 42").ok());
    EXPECT_FALSE(b.evaluate("secret").ok());

    std::vector<std::string> seen;
    a.defineFunction("host", [&](const std::vector<std::string>& args) {
        seen = args;
        return std::string("back");
    });
    auto r = a.evaluate("host('x', 7, null) + '!'");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "back!");
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "7", "null"}));

    a.defineFunction("thrower", [](const std::vector<std::string>&) -> std::string { throw std::runtime_error("no"); });
    EXPECT_FALSE(a.evaluate("thrower()").ok());
    EXPECT_TRUE(a.evaluate("1").ok());  // the engine goes on
}

TEST(ScriptEngine, RunningOutOfMemoryIsAnError) {
    ScriptEngine engine(ScriptEngine::Limits{2u << 20});
    auto r = engine.evaluate("var s = 'x'; while (true) { s = s + s; }");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(engine.evaluate("'still here'").ok());
}

// Scripts from outside run in a child process: one shared global environment in order, nothing of the host
// defined, and a script that never ends is stopped by the processor-time bound (it and every later script fail).
TEST(BoundedScripts, RunInOrderWithoutTheHostAndAreStoppedByTheirBounds) {
    using pf::services::BoundedScript;
    auto outcomes = pf::services::evaluateBounded(
        {BoundedScript{"a.js", "var shared = 1;"},
         BoundedScript{"b.js", "if (shared !== 1) throw new Error('not in order');"},
         BoundedScript{"c.js", "throw new Error('bad\\nline');"},
         BoundedScript{"d.js", "if (typeof host !== 'undefined' || typeof require !== 'undefined') throw 'reach';"},
         BoundedScript{"e.js", "var s = 'x'; while (true) { s = s + s; }"},
         BoundedScript{"f.js", "shared"},
         BoundedScript{"g.js", "while (true) {}"},
         BoundedScript{"h.js", "1"}},
        pf::services::BoundedLimits{2u << 20, 1});
    ASSERT_TRUE(outcomes.ok());
    const auto& o = outcomes.value();
    ASSERT_EQ(o.size(), 8u);
    const bool expected[] = {true, true, false, true, false, true, false, false};
    for (std::size_t i = 0; i < o.size(); ++i) EXPECT_EQ(o[i].succeeded, expected[i]) << o[i].name << ": " << o[i].message;
    EXPECT_EQ(o[2].message.find('\n'), std::string::npos);
    EXPECT_NE(o[2].message.find("bad"), std::string::npos);
    EXPECT_EQ(o[6].message, "time limit");
    EXPECT_EQ(o[7].message, "time limit");
    EXPECT_TRUE(pf::services::evaluateBounded({}).value().empty());
}

// A script of blanks and comments only does nothing, so it runs without a process of its own; anything else, even
// a comment left open, goes to the engine. Each verdict agrees with what the engine makes of the text.
TEST(BoundedScripts, OnlyBlanksAndCommentsAreKnownToDoNothing) {
    const struct {
        std::string source;
        bool nothing;
    } cases[] = {
        {"", true},
        {" \t\r\n\v\f", true},
        {"// the package's script has nothing to do", true},
        {"/* a */ /**/\n// b\n/* c\n d */", true},
        {"// a\n1", false},
        {"/* open", false},
        {"/*/ still open", false},
        {"/* a */ x = 1", false},
        {";", false},
        {"\xEF\xBB\xBF", false},  // a byte-order mark: left to the engine
        {"<!-- an old-style comment", false},
    };
    pf::services::ScriptEngine engine;
    for (const auto& c : cases) {
        EXPECT_EQ(pf::services::hasNoStatements(c.source), c.nothing) << c.source;
        if (c.nothing) {
            EXPECT_EQ(engine.evaluate(c.source).valueOr("defined"), "") << c.source;
        }
    }
    auto blank = pf::services::evaluateBounded({{"a.js", "// nothing"}, {"b.js", "  "}});
    ASSERT_TRUE(blank.ok());
    ASSERT_EQ(blank->size(), 2u);
    EXPECT_TRUE((*blank)[0].succeeded && (*blank)[1].succeeded);
    // One script with a statement sends them all to the child, in order.
    auto mixed = pf::services::evaluateBounded({{"a.js", "// nothing"}, {"b.js", "throw new Error('x')"}});
    ASSERT_TRUE(mixed.ok());
    EXPECT_TRUE((*mixed)[0].succeeded);
    EXPECT_FALSE((*mixed)[1].succeeded);
}

}  // namespace
