// The Google Benchmark programs here run their cases interleaved: each case runs seven times,
// the repetitions of every case in a random order, and the report gives their median (with
// their mean and spread). A busy machine then weighs on a figure and its reference alike.
// Flags given on the command line come after these and take precedence
// (--benchmark_repetitions=1 runs each case once, in order).

#pragma once

#include <vector>

namespace zuvo::bench {

// argv with the interleaving flags put in front of the caller's own, for benchmark::Initialize.
inline std::vector<char*> interleaved_arguments(int argc, char** argv)
{
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=7";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> arguments { argv[0], interleave, repetitions, aggregates };
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    return arguments;
}

} // namespace zuvo::bench

// A main that runs the program's benchmarks interleaved.
#define ZUVO_BENCHMARK_INTERLEAVED_MAIN()                                                                              \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        auto arguments = zuvo::bench::interleaved_arguments(argc, argv);                                               \
        int count = int(arguments.size()) - 1;                                                                         \
        benchmark::Initialize(&count, arguments.data());                                                               \
        if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))                                           \
            return 1;                                                                                                  \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
