/*
 * Runs JavaScript in Duktape under a memory budget and, through evaluateBounded, in a forked child
 * with a time limit. ScriptEngine owns one heap whose allocations pass through the counting
 * functions, and routes script calls to host functions through a single trampoline.
 * evaluateBounded starts a child that evaluates the scripts in order and writes one line per
 * script to a pipe; the parent reads until end of file or a deadline and matches the lines to the
 * scripts by position. A script that never ends therefore costs the child process, not the caller.
 */
#include "platform/services/script_engine.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <cstdlib>
#include <cstring>

#include <duktape.h>

namespace pf::services {

namespace {

// Every block carries its size in front, so the heap's use can be counted and bounded.
struct Budget {
    // Counts the bytes asked for, without the header in front of each block; used never exceeds
    // limit.
    std::size_t limit = 0;
    std::size_t used = 0;
};
// Uses the strictest fundamental alignment, so that the pointer handed out behind the header stays
// as well aligned as the one from malloc.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(void* udata, duk_size_t size) {
    auto* b = static_cast<Budget*>(udata);
    if (size == 0) return nullptr;
    // The first test keeps the sum in the second from wrapping for a huge size. With limit 100 and
    // used 90, a request for 20 is refused with null.
    if (size > b->limit || b->used + size > b->limit) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!raw) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    b->used += size;
    return raw + kHeader;
}

// Steps back to the header to learn the size, so it must only be given pointers that countedAlloc
// or countedRealloc returned.
void countedFree(void* udata, void* ptr) {
    if (!ptr) return;
    auto* b = static_cast<Budget*>(udata);
    auto* raw = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    b->used -= size;
    std::free(raw);
}

// Follows realloc's rules: a null pointer allocates and size 0 frees. On failure the old block and
// the count stay as they were.
void* countedRealloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return countedAlloc(udata, size);
    if (size == 0) {
        countedFree(udata, ptr);
        return nullptr;
    }
    auto* b = static_cast<Budget*>(udata);
    auto* raw = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, raw, sizeof old);
    // Only growth is charged. With limit 100 and used 90, growing a block from 40 to 60 would
    // reach 110 and is refused, while shrinking passes this test.
    if (size > old && (size - old > b->limit || b->used + (size - old) > b->limit)) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(raw, size + kHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    b->used = b->used - old + size;
    return grown + kHeader;
}

// Reached only for an error outside a protected call, which this file never makes.
void fatal(void*, const char* message) {
    (void)message;
    // Duktape requires that its fatal handler does not return.
    std::abort();
}

// Converts the top value in place and leaves it on the stack, so the caller still has to pop it.
// Undefined becomes "", not the word "undefined".
std::string topAsText(duk_context* ctx) {
    if (duk_is_undefined(ctx, -1)) return {};
    duk_size_t len = 0;
    const char* s = duk_safe_to_lstring(ctx, -1, &len);
    return s ? std::string(s, len) : std::string();
}

}  // namespace

// Lives on the heap at a fixed address, which matters because the Duktape heap keeps raw pointers
// to the budget and, for each host function, to this object.
struct ScriptEngine::Impl {
    Budget budget;
    duk_context* ctx = nullptr;
    std::map<std::string, HostFunction> functions;

    // The C function behind every host function. It finds out which one was called from two hidden
    // properties that defineFunction put on the function object, then passes all arguments as
    // text.
    static duk_ret_t trampoline(duk_context* ctx) {
        duk_push_current_function(ctx);
        duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("impl"));
        auto* impl = static_cast<Impl*>(duk_get_pointer(ctx, -1));
        duk_get_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("name"));
        std::string name = duk_safe_to_string(ctx, -1);
        // Removes the function, the pointer and the name, so that only the call's arguments are
        // left for duk_get_top to count.
        duk_pop_3(ctx);
        const duk_idx_t n = duk_get_top(ctx);
        std::vector<std::string> args;
        args.reserve(static_cast<std::size_t>(n));
        for (duk_idx_t i = 0; i < n; ++i) {
            duk_size_t len = 0;
            const char* s = duk_safe_to_lstring(ctx, i, &len);
            args.emplace_back(s ? std::string(s, len) : std::string());
        }
        std::string result;
        bool failed = false;
        // A C++ exception must not unwind through Duktape's C frames. It is caught here and turned
        // into a script error by the return code below; its message is not passed on.
        try {
            if (impl) {
                auto it = impl->functions.find(name);
                // A name without a usable function leaves the result empty, so the script receives
                // "" and no error.
                if (it != impl->functions.end() && it->second) result = it->second(args);
            }
        } catch (...) {
            failed = true;
        }
        if (failed) return DUK_RET_ERROR;
        duk_push_lstring(ctx, result.data(), result.size());
        return 1;
    }
};

ScriptEngine::ScriptEngine() : ScriptEngine(Limits{}) {}

ScriptEngine::ScriptEngine(Limits limits) : limits_(limits), impl_(std::make_unique<Impl>()) {
    impl_->budget.limit = limits_.memoryBytes;
    // Gives null when the heap cannot be created, for example under too small a budget; evaluate
    // and defineFunction both test for that.
    impl_->ctx = duk_create_heap(countedAlloc, countedRealloc, countedFree, &impl_->budget, fatal);
}

ScriptEngine::~ScriptEngine() {
    // Must happen before impl_ is destroyed, since freeing the heap's blocks still updates the
    // budget inside it.
    if (impl_ && impl_->ctx) duk_destroy_heap(impl_->ctx);
}

// Returns the value of the script's last expression as text. Error codes are -1 without a heap, 1
// for a compile error and 2 for a runtime error. Each path pops the one value left on the stack,
// so repeated calls do not pile values up.
Result<std::string> ScriptEngine::evaluate(std::string_view source, std::string_view fileName) {
    duk_context* ctx = impl_->ctx;
    if (!ctx) return makeError("the script engine could not start", -1);
    duk_push_lstring(ctx, fileName.data(), fileName.size());
    // Consumes the file name pushed above and leaves either the compiled function or the error in
    // its place.
    if (duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, source.data(), source.size()) != 0) {
        std::string message = topAsText(ctx);
        duk_pop(ctx);
        return makeError(message.empty() ? "the script does not compile" : message, 1);
    }
    if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        std::string message = topAsText(ctx);
        duk_pop(ctx);
        return makeError(message.empty() ? "the script failed" : message, 2);
    }
    std::string text = topAsText(ctx);
    duk_pop(ctx);
    return text;
}

// Defining a name again replaces the function, because the trampoline looks it up in the map at
// each call.
void ScriptEngine::defineFunction(const std::string& name, HostFunction function) {
    duk_context* ctx = impl_->ctx;
    if (!ctx) return;
    impl_->functions[name] = std::move(function);
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, &Impl::trampoline, DUK_VARARGS);
    duk_push_pointer(ctx, impl_.get());
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("impl"));
    duk_push_lstring(ctx, name.data(), name.size());
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("name"));
    duk_put_prop_lstring(ctx, -2, name.data(), name.size());
    duk_pop(ctx);
}

namespace {

// One line per finished script on the pipe: "1\n" or "0<message>\n" (new lines in the message become blanks).
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may accept only part of the text, so the loop continues from what was written. An
        // interrupted write is tried again; any other failure gives up silently.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The CPU limit applies to the calling process, which is why it is set here, after the fork. A
// child starts with its CPU time at zero, so the time the parent has used does not count.
[[noreturn]] void runChild(int fd, const std::vector<BoundedScript>& scripts, BoundedLimits limits) {
    const rlim_t cpu = static_cast<rlim_t>(std::max(1, limits.cpuSeconds));
    // Reaching the soft limit raises SIGXCPU, which ends the process by default; the hard limit
    // one second later is the backstop. A limit of 2 gives 2 and 3 seconds.
    rlimit bound{cpu, cpu + 1};
    ::setrlimit(RLIMIT_CPU, &bound);
    {
        // One engine serves all the scripts, so globals set by one are visible to the next and
        // they share one memory budget.
        ScriptEngine engine(ScriptEngine::Limits{limits.memoryBytes});
        for (const auto& script : scripts) {
            auto result = engine.evaluate(script.source, script.name);
            std::string line = result ? "1" : "0" + result.error().message;
            // Done before the closing new line is added, because the parent splits the stream at
            // new lines and counts on exactly one per script.
            std::replace(line.begin(), line.end(), '\n', ' ');
            writeAll(fd, line + "\n");
        }
    }
    ::_exit(0);
}

}  // namespace

bool hasNoStatements(std::string_view source) {
    std::size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
        } else if (source.substr(i, 2) == "//") {
            const std::size_t end = source.find('\n', i);
            i = end == std::string_view::npos ? source.size() : end + 1;
        } else if (source.substr(i, 2) == "/*") {
            const std::size_t end = source.find("*/", i + 2);
            if (end == std::string_view::npos) return false;  // unterminated: the engine says so
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

// Outcomes come back in the order of the scripts, one for each. An error is returned only when the
// pipe or the process cannot be created; failing scripts are reported in their outcomes.
Result<std::vector<ScriptOutcome>> evaluateBounded(const std::vector<BoundedScript>& scripts, BoundedLimits limits) {
    std::vector<ScriptOutcome> outcomes;
    if (scripts.empty()) return outcomes;
    // Scripts of nothing but blanks and comments do nothing: they need no process of their own.
    if (std::all_of(scripts.begin(), scripts.end(), [](const auto& s) { return hasNoStatements(s.source); })) {
        for (const auto& script : scripts) outcomes.push_back(ScriptOutcome{script.name, true, {}});
        return outcomes;
    }
    int fds[2];
    if (::pipe(fds) != 0) return makeError("no pipe for the script process", errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return makeError("the script process could not start", errno);
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], scripts, limits);
    }
    ::close(fds[1]);

    // Read the outcomes until the child closes its end or the waiting bound passes.
    std::string received;
    // Measures elapsed time, since a child that is blocked uses no CPU and would never reach its
    // CPU limit. With cpuSeconds 2 the parent waits at most 5 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2 * std::max(1, limits.cpuSeconds) + 1);
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout leads back to the deadline test at the top, which then kills the child.
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file: the child has ended, normally or by its CPU limit. It is seen only because
        // the parent closed its own copy of the writing end.
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie, retrying when a signal interrupts
    // the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    (void)killed;

    std::size_t start = 0;
    for (const auto& script : scripts) {
        const std::size_t end = received.find('\n', start);
        // No complete line is left: the child ended before finishing this script. start does not
        // move, so all scripts after it land here too.
        if (end == std::string::npos) {
            outcomes.push_back(ScriptOutcome{script.name, false, "time limit"});
            continue;
        }
        const std::string line = received.substr(start, end - start);
        start = end + 1;
        // The first character is the verdict and the rest is the message: "0bad name" becomes a
        // failure with "bad name".
        const bool ok = !line.empty() && line[0] == '1';
        outcomes.push_back(ScriptOutcome{script.name, ok, ok ? std::string() : line.substr(line.empty() ? 0 : 1)});
    }
    return outcomes;
}

}  // namespace pf::services
