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

}  // namespace
