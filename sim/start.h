// How the townpass program starts, shared by its two executables: the options, the data folder, the sandbox's
// arguments and its process, with nothing but the C++ and POSIX libraries.
//
// `townpass` (sim/launcher.cpp) is small: asked to run with the sandbox, it starts the sandbox at once and then
// becomes (exec) `townpass-app` beside it, the simulator with the application, handing over the sandbox's process
// and, in a scripted run, the fresh data folder it made for it (kHandOverVariable). So the sandbox loads and makes its
// servers while the simulator's many libraries load, where it would otherwise start only once they had.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Options {
    std::string sandboxProgram, server, ca, data, scenario;
    bool verbose = false;
    bool offerUpdate = false;
    bool noLocation = false;  // --no-location: the handset knows no position until `locate` gives one
    int monkeyEvents = 0;  // 0: no monkey
    std::uint32_t seed = 1;

    // A scenario or the monkey: a run on a virtual clock in a fresh folder.
    bool scripted() const { return !scenario.empty() || monkeyEvents > 0; }
};

// The program's arguments (argv[0] is the program); nullopt for any argument it does not take or a missing value.
// --help is not among them (the program looks for it first).
std::optional<Options> parseOptions(int argc, char** argv);

// A monkey's count of events (a whole number from 1) and its seed (from 0 to 4294967295), for the command line and
// the `monkey` command alike.
std::optional<int> parseMonkeyCount(std::string_view text);
std::optional<std::uint32_t> parseMonkeySeed(std::string_view text);

// Where a scripted run's virtual clock starts, and a time as the sandbox takes it ("1700000000.000").
constexpr double kScenarioClockStart = 1700000000.0;
std::string clockText(double seconds);

// The folder an interactive run keeps the handset's files in when --data names none: ~/.townpass-sim.
std::string defaultDataFolder();
// Makes the data folder when missing and makes it its owner's only (0700), whatever it was (a mode of 000 too); a
// folder of another user is not used.
struct DataFolderKept {
    std::string failed;  // what failed; "" when the folder is kept
    std::string mended;  // a mode its owner could not use, made right: said
    std::string path;    // the folder's own name, with no link in it
};
DataFolderKept keepDataFolderPrivate(const std::string& data);

// Where the sandbox keeps the pictures it makes from one run to the next: the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), townpass-sim/pictures in it; "" when neither is an absolute path.
std::string pictureCacheFolder();

// The sandbox's arguments for a run whose data folder is `data`: its state file there, the pictures' folder, the
// update offer, and in a scripted run the clock's time (its start, unless `clock` gives the time it has come to).
std::vector<std::string> sandboxArguments(const Options& options, const std::string& data,
                                          std::optional<double> clock = std::nullopt);

// A fresh folder for one scripted run (the owner's only), removed with this object. fromHandOver() takes the one
// the launcher made.
class ScratchFolder {
public:
    ScratchFolder();  // made now; path() is "" when it cannot be
    ~ScratchFolder();
    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    const std::string& path() const { return path_; }
    // Gives the folder up: it is no longer removed here (the launcher's, once handed over).
    std::string release();

private:
    explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
    friend struct HandOver;
    std::string path_;
};

// The sandbox's child process: its id, the write end of its standard input and the read end of its output.
struct SandboxChild {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

// Starts `program` with `arguments`, its standard input and output on pipes whose other ends are returned (they
// are closed in any program this process starts later). An error message on failure.
std::optional<SandboxChild> spawnSandbox(const std::string& program, const std::vector<std::string>& arguments,
                                         std::string& error);

// What the launcher hands the simulator over exec, in the environment variable kHandOverVariable: the sandbox's
// child and the scratch folder it made ("" for none). Taken once: take() clears the variable, and accepts only a
// sandbox that is a running child of this process with open pipes and a folder that is one the launcher makes (a
// folder of this user's, townpass-sim-XXXXXX directly in the temporary folder), so that a variable left in the
// environment can neither name another process nor have any other folder removed.
struct HandOver {
    static constexpr const char* kHandOverVariable = "TOWNPASS_LAUNCHED_SANDBOX";
    SandboxChild sandbox;
    std::optional<ScratchFolder> scratch;

    // The text of the variable, as the launcher sets it.
    static std::string text(const SandboxChild& sandbox, const std::string& scratch);
    // What the launcher handed over, or nothing (no variable, or one that does not hold).
    static std::optional<HandOver> take();
};

// What the simulator's libraries are told as they load: `townpass` starts `townpass-app` in an environment with each
// of these set (one already set keeps its value). The HTTP library links GnuTLS for protocols the application never
// speaks (it speaks http and https only, over OpenSSL), and GnuTLS sets itself up as it loads unless told not to.
struct LoadSetting {
    const char* name;
    const char* value;
};
inline constexpr LoadSetting kLoadSettings[] = {{"GNUTLS_NO_IMPLICIT_INIT", "1"}};
// `environment` (a null-ended list of NAME=value, as `environ`) with each load setting it lacks added.
std::vector<std::string> withLoadSettings(char* const* environment);

}  // namespace sim
