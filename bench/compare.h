// What every comparing benchmark of this folder shares: the project's code and the bare library doing the same
// work run in the same process, their repetitions interleaved in random order (so that neither side always
// runs first, on a cooler or warmer machine), each case reported by its median, and, last, for each pair of
// cases with the same arguments, the ratio of the two medians.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// One comparison: the benchmark function of our code and that of the bare library, registered with the same
// arguments.
struct Pair {
    std::string ours;
    std::string bare;
    std::string label;  // what the printed ratio says
};

enum class Ratio {
    Throughput,  // bare time / our time: 1 is as fast as the bare library, less is slower
    Time,        // our time / bare time: 1 is as fast, more is slower
};

// Reports as the console does, and remembers whether a case failed (skipped with an error): the program then
// ends with status 1, so that the benchmarks' run among the tests catches a benchmark that no longer runs.
class CheckingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.error_occurred) failed = true;
    }
    int status() const { return failed ? 1 : 0; }
    bool failed = false;
};

// Keeps the median of each case (function name and arguments), in real time per iteration, and in CPU time.
class MedianReporter : public CheckingReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        CheckingReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
                medians[{run.run_name.function_name, run.run_name.args}] = run.GetAdjustedRealTime();
                cpuMedians[{run.run_name.function_name, run.run_name.args}] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::pair<std::string, std::string>, double> medians;
    std::map<std::pair<std::string, std::string>, double> cpuMedians;
};

// Initializes the library with `defaults` in front of the command line's flags, which so override them. False on
// a flag it does not know.
inline bool initialize(int argc, char** argv, std::vector<std::string> defaults) {
    std::vector<char*> args = {argv[0]};
    for (auto& d : defaults) args.push_back(d.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// A case's median against a budget of time (a frame's 16 ms, say), printed after the ratios.
struct Budget {
    std::string function;
    double seconds = 0;
    std::string label;
    double unit = 1e-3;  // seconds in the unit the case reports its time in (milliseconds)
};

// Runs the registered benchmarks (repetitions interleaved, medians reported; flags given on the command line
// come after these defaults and so override them) and prints the ratio of each pair, by arguments, then each
// budgeted case's median against its budget, last.
inline int runCompared(int argc, char** argv, const std::vector<Pair>& pairs, Ratio ratio,
                       const std::vector<Budget>& budgets = {}, int repetitions = 9) {
    if (!initialize(argc, argv,
                    {"--benchmark_enable_random_interleaving=true",
                     "--benchmark_repetitions=" + std::to_string(repetitions), "--benchmark_display_aggregates_only=true"}))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nratios of medians (%s; 1 is as fast):\n",
                ratio == Ratio::Throughput ? "throughput of ours / bare" : "time of ours / bare");
    for (const auto& pair : pairs) {
        for (const auto& [key, ours] : reporter.medians) {
            if (key.first != pair.ours) continue;
            auto bare = reporter.medians.find({pair.bare, key.second});
            if (bare == reporter.medians.end() || bare->second <= 0 || ours <= 0) continue;
            const double value = ratio == Ratio::Throughput ? bare->second / ours : ours / bare->second;
            if (key.second.empty())
                std::printf("%s: %.2f\n", pair.label.c_str(), value);
            else
                std::printf("%s %s: %.2f\n", pair.label.c_str(), key.second.c_str(), value);
        }
    }
    for (const auto& budget : budgets) {
        std::printf("\n%s (%.0f ms):\n", budget.label.c_str(), budget.seconds * 1e3);
        for (const auto& [key, median] : reporter.medians) {
            if (key.first != budget.function) continue;
            // The medians are in the unit the case reports in; the budget's share is taken in seconds.
            const double seconds = median * budget.unit;
            std::printf("%s %s: %.2f ms, %.2f of it\n", budget.function.c_str(), key.second.c_str(), seconds * 1e3,
                        seconds / budget.seconds);
        }
    }
    return reporter.status();
}

}  // namespace bench
