// A JavaScript engine (Duktape): one isolated global environment per engine.
//
// Scripts run on the calling thread, bounded in memory; a script that throws,
// fails to parse or runs out of memory is an error result, never a crash. (The
// engine as packaged has no running-time bound: callers run only scripts they
// have checked, or use evaluateBounded.) Nothing of the host is reachable from a script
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

// Scripts from outside (downloaded, not checked) run through evaluateBounded: in order, in one fresh engine with
// nothing of the host defined, in a child process of its own that has at most `memoryBytes` of script heap and
// `cpuSeconds` of processor time (and twice that, plus a second, of waiting). Nothing a script does reaches the
// calling process; what comes back is each script's outcome. A script that did not finish in time fails with
// the message "time limit", and so does every script after it.
struct BoundedScript {
    std::string name;
    std::string source;
};
struct BoundedLimits {
    std::size_t memoryBytes = 16u << 20;
    int cpuSeconds = 2;
};
struct ScriptOutcome {
    std::string name;
    bool succeeded = false;
    std::string message;  // the error's message when it failed
};
// An error only when the child process cannot be started. When every script is only blanks and comments, each
// succeeds without a child process.
Result<std::vector<ScriptOutcome>> evaluateBounded(const std::vector<BoundedScript>& scripts,
                                                   BoundedLimits limits = {});

// True when `source` holds nothing but ASCII blanks and complete comments: a program that does nothing.
bool hasNoStatements(std::string_view source);

}  // namespace pf::services
