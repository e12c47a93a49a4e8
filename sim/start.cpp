/*
 * Gets the simulator ready to start: the command line becomes options, the data folder is made
 * private to its owner, and the sandbox is started as a child whose standard input and output are
 * pipes. Such a child can also be passed on through one environment variable: `HandOver::text`
 * writes its pid, pipe ends and scratch folder, and `HandOver::take` checks each before accepting
 * them. Failures come back as empty values or messages, not exceptions of its own. `clockText`
 * gives times the form the sandbox's arguments need.
 */
#include "sim/start.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace sim {

namespace {

constexpr std::string_view kScratchPrefix = "townpass-sim-";

// The whole text must be the number: "12x", " 12" and "+12" are refused, and so is a value too
// large for `Number`.
template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty path stands for "no temporary folder"; callers must test for it.
std::filesystem::path temporaryFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path() : folder;
}

// A folder ScratchFolder() makes: directly in the temporary folder, named so, a directory (not a link) of this
// user's that no one else may enter.
bool isScratchFolder(const std::string& path) {
    const std::filesystem::path folder(path);
    const std::string name = folder.filename().string();
    if (temporaryFolder().empty() || folder.parent_path() != temporaryFolder()) return false;
    // mkdtemp replaces the six X's of the pattern, so a name is the 13 characters of the prefix
    // plus 6.
    if (name.size() != kScratchPrefix.size() + 6 || !name.starts_with(kScratchPrefix)) return false;
    struct stat st;
    // lstat looks at a link itself rather than its target, so a link fails S_ISDIR. Any group or
    // other bit in the mode refuses the folder; mkdtemp makes it 0700.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A pipe's end of this process, still open.
bool isOpenPipe(int fd) {
    struct stat st;
    // Descriptors 0 to 2 are this process's own standard streams and are never taken for a
    // handed-over end; fstat fails on a closed one.
    return fd > STDERR_FILENO && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

std::optional<int> parseMonkeyCount(std::string_view text) {
    auto count = wholeNumber<int>(text);
    if (!count || *count < 1) return std::nullopt;
    return count;
}

// Zero is a valid seed, unlike a count of zero; "-1" and "4294967296" are refused.
std::optional<std::uint32_t> parseMonkeySeed(std::string_view text) { return wholeNumber<std::uint32_t>(text); }

std::optional<Options> parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (arg == "--offer-update") {
            o.offerUpdate = true;
            continue;
        }
        if (arg == "--no-location") {
            o.noLocation = true;
            continue;
        }
        // The flags above stand alone; whatever gets here needs a value, so a last argument
        // without one fails the whole parse. When an option is repeated, the later value wins.
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--with-sandbox") o.sandboxProgram = value;
        else if (arg == "--server") o.server = value;
        else if (arg == "--ca") o.ca = value;
        else if (arg == "--data") o.data = value;
        else if (arg == "--scenario") o.scenario = value;
        else if (arg == "--monkey") {
            auto count = parseMonkeyCount(value);
            if (!count) return std::nullopt;
            o.monkeyEvents = *count;
        } else if (arg == "--seed") {
            auto seed = parseMonkeySeed(value);
            if (!seed) return std::nullopt;
            o.seed = *seed;
        } else return std::nullopt;
    }
    return o;
}

// Three decimals whatever the locale: 12.5 gives "12.500". A number too long for the buffer gives
// "0".
std::string clockText(double seconds) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

std::string defaultDataFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.townpass-sim";
}

// Works on an opened descriptor so that the owner check, the mode check and the chmod all concern
// the same folder, even if its name is given to another meanwhile. `path` is set only when nothing
// failed.
DataFolderKept keepDataFolderPrivate(const std::string& data) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    // Reached without reading it: a folder its owner took every right of (000) is theirs to give them back.
    const int fd = ::open(data.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    DataFolderKept kept;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        kept.failed = "cannot make the data folder " + data + " its owner's only: " + std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
        kept.failed = "the data folder " + data + " is another user's (" + std::to_string(st.st_uid) + "): not used";
    } else if ((st.st_mode & 07777) != 0700) {
        char was[8];
        std::snprintf(was, sizeof was, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        // fchmod refuses an O_PATH descriptor, so the mode is changed through its /proc entry. A
        // 0755 folder is tightened silently; a 0000 one, which its owner could not use, is also
        // reported in `mended`.
        if (::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), 0700) != 0)
            kept.failed = "cannot make the data folder " + data + " its owner's only: " + std::strerror(errno);
        else if ((st.st_mode & 0700) != 0700)
            kept.mended = "the data folder " + data + " could not be used for its mode (" + was +
                          "); made its owner's only again";
    }
    if (fd >= 0) ::close(fd);
    // Comes after the chmod. On success it clears `ec`, so an error left by create_directories
    // does not count below.
    if (kept.failed.empty()) kept.path = std::filesystem::canonical(data, ec).string();
    if (kept.failed.empty() && ec) kept.failed = "cannot name the data folder " + data + ": " + ec.message();
    return kept;
}

// Relative values of either variable are passed over; with no absolute one the result is empty and
// `sandboxArguments` leaves out "--pictures".
std::string pictureCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/') return std::string(cache) + "/townpass-sim/pictures";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return {};
    return std::string(home) + "/.cache/townpass-sim/pictures";
}

std::vector<std::string> sandboxArguments(const Options& options, const std::string& data,
                                          std::optional<double> clock) {
    std::vector<std::string> arguments{"--state", data + "/sandbox-state.json"};
    if (const std::string pictures = pictureCacheFolder(); !pictures.empty()) {
        arguments.push_back("--pictures");
        arguments.push_back(pictures);
    }
    if (options.offerUpdate) arguments.push_back("--offer-update");
    // On a virtual clock the sandbox dates what it makes by the handset's time (the runner keeps it in step).
    if (options.scripted()) {
        arguments.push_back("--clock");
        arguments.push_back(clockText(clock.value_or(kScenarioClockStart)));
    }
    return arguments;
}

ScratchFolder::ScratchFolder() {
    const auto folder = temporaryFolder();
    if (folder.empty()) return;
    std::string pattern = (folder / (std::string(kScratchPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// The source is left empty, so its destructor removes nothing and the folder has one owner.
ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(other.release()) {}

std::string ScratchFolder::release() { return std::exchange(path_, std::string()); }

// A program that cannot be executed is not an error here: the child exits with 127, and the reader
// of its output meets the end of the file.
std::optional<SandboxChild> spawnSandbox(const std::string& program, const std::vector<std::string>& arguments,
                                         std::string& error) {
    // Made before the fork: the child only calls what is safe there.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps the child from holding the writing end of its own input, which would
    // stop it from ever seeing that input close.
    if (pipe2(in, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 leaves the copies open across exec; every other end closes there.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        // _exit, not exit: the parent's exit handlers and buffered output must not run a second
        // time in the child.
        _exit(127);
    }
    close(in[0]);
    // While this process held the writing end, reading the child's output would never reach its
    // end.
    close(out[1]);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(in[1]);
        close(out[0]);
        return std::nullopt;
    }
    return SandboxChild{pid, in[1], out[0]};
}

// For example "4321:5:6:/tmp/townpass-sim-Ab12Cd"; with no scratch folder the text ends in the
// colon.
std::string HandOver::text(const SandboxChild& sandbox, const std::string& scratch) {
    return std::to_string(sandbox.pid) + ":" + std::to_string(sandbox.input) + ":" + std::to_string(sandbox.output) +
           ":" + scratch;
}

std::optional<HandOver> HandOver::take() {
    const char* variable = std::getenv(kHandOverVariable);
    if (!variable) return std::nullopt;
    const std::string text = variable;
    // Copied first, since the pointer from getenv may not outlive this. Once removed, the variable
    // is neither taken twice nor inherited by children.
    unsetenv(kHandOverVariable);
    // "PID:INPUT:OUTPUT:SCRATCH", the folder last (it may hold a colon).
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        fields.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    const auto pid = wholeNumber<pid_t>(fields[0]);
    const auto input = wholeNumber<int>(fields[1]);
    const auto output = wholeNumber<int>(fields[2]);
    // Only a running child of this process: waitpid answers 0 for it, and an error for any process that is not.
    int status = 0;
    // Zero and negative pids must go first: to waitpid they mean a group of children or any child.
    // One that has already ended is reaped by this call and refused.
    if (!pid || *pid <= 0 || waitpid(*pid, &status, WNOHANG) != 0) return std::nullopt;
    HandOver handOver;
    handOver.sandbox = {*pid, input.value_or(-1), output.value_or(-1)};
    const std::string scratch(rest);
    if (!input || !output || !isOpenPipe(*input) || !isOpenPipe(*output) || *input == *output ||
        (!scratch.empty() && !isScratchFolder(scratch))) {
        // Not what the launcher hands over: its child goes rather than run beside one this process starts.
        kill(*pid, SIGTERM);
        waitpid(*pid, &status, 0);
        return std::nullopt;
    }
    // The ends had to stay open across an exec to arrive here; from now on later children must not
    // inherit them.
    fcntl(*input, F_SETFD, FD_CLOEXEC);
    fcntl(*output, F_SETFD, FD_CLOEXEC);
    if (!scratch.empty()) handOver.scratch.emplace(ScratchFolder(scratch));
    return handOver;
}

std::vector<std::string> withLoadSettings(char* const* environment) {
    std::vector<std::string> out;
    for (char* const* e = environment; e && *e; ++e) out.emplace_back(*e);
    for (const LoadSetting& s : kLoadSettings) {
        const std::string prefix = std::string(s.name) + "=";
        // The "=" is part of the match, so a longer name with the same beginning does not count. A
        // variable already set keeps its value, even an empty one.
        const auto named = [&](const std::string& e) { return e.starts_with(prefix); };
        if (std::none_of(out.begin(), out.end(), named)) out.push_back(prefix + s.value);
    }
    return out;
}

}  // namespace sim
