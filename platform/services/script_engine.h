// A JavaScript engine (Duktape): one isolated global environment per engine.
//
// Scripts run on the calling thread, bounded in memory; a script that throws,
// fails to parse or runs out of memory is an error result, never a crash. (The
// engine as packaged has no running-time bound: callers run only scripts they
// have checked.) Nothing of the host is reachable from a script
// except the functions registered with defineFunction.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"

namespace pf::services {

class ScriptEngine {
public:
    struct Limits {
        std::size_t memoryBytes = 64u << 20;
    };
    ScriptEngine();
    explicit ScriptEngine(Limits limits);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Runs `source` in the global environment; the value of its last statement as text
    // (String(value); "" for undefined).
    Result<std::string> evaluate(std::string_view source, std::string_view fileName = "input");

    // A global function calling back into the host with its arguments as texts; its return
    // value is a text.
    using HostFunction = std::function<std::string(const std::vector<std::string>& arguments)>;
    void defineFunction(const std::string& name, HostFunction function);

    const Limits& limits() const { return limits_; }

    struct Impl;

private:
    Limits limits_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf::services
