// What every benchmark program shares: NAME=N options, --help that lists them, and a run that
// exits non-zero when a case reports an error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The number given as NAME=N on the command line, or fallback.
inline int argValue(int argc, char** argv, const char* name, int fallback)
{
    const size_t n = std::strlen(name);
    for (int a = 1; a < argc; ++a)
        if (std::strncmp(argv[a], name, n) == 0 && argv[a][n] == '=') return std::atoi(argv[a] + n + 1);
    return fallback;
}

// True, once usage is printed, when the command line asks for help (--help, -h, -?): the program
// then ends with 0 without running anything. usage lists the program's own options, a line each.
inline bool helpAsked(int argc, char** argv, const char* program, const char* usage, bool googleBenchmark = true)
{
    bool asked = false;
    for (int a = 1; a < argc; ++a)
        asked = asked || std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0 ||
                std::strcmp(argv[a], "-?") == 0;
    if (!asked) return false;
    std::printf("Usage: %s [OPTION]...\n%s", program, usage);
    std::printf("  SORVIX_BENCH_SMALL=1 in the environment runs the small sizes only (as CI does).\n");
    if (googleBenchmark)
        std::printf("Google Benchmark's options work too: --benchmark_filter=REGEX, --benchmark_repetitions=N,\n"
                    "--benchmark_format=console|json, --benchmark_out=FILE, --benchmark_list_tests.\n");
    return true;
}

#ifdef BENCHMARK_BENCHMARK_H_
namespace benchargs {

// A reporter that counts the runs that reported an error, and shows every run as Base does.
template <class Base> class ErrorCounting : public Base {
public:
    explicit ErrorCounting(int* errors) : errors_(errors) {}
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.error_occurred) ++*errors_;
        Base::ReportRuns(runs);
    }

private:
    int* errors_;
};

}  // namespace benchargs

// Runs the registered benchmarks. 1 when any of them reported an error (SkipWithError), so that
// a case that failed fails the program and the CI step that runs it; else 0.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    int errors = 0;
    std::unique_ptr<benchmark::BenchmarkReporter> reporter;
    const char* format = "console";
    for (int a = 1; a < argc; ++a)
        if (std::strncmp(argv[a], "--benchmark_format=", 19) == 0) format = argv[a] + 19;
    if (std::strcmp(format, "json") == 0)
        reporter = std::make_unique<benchargs::ErrorCounting<benchmark::JSONReporter>>(&errors);
    else
        reporter = std::make_unique<benchargs::ErrorCounting<benchmark::ConsoleReporter>>(&errors);
    benchmark::RunSpecifiedBenchmarks(reporter.get());
    benchmark::Shutdown();
    if (errors > 0) std::fprintf(stderr, "%d benchmark case(s) reported an error\n", errors);
    return errors > 0 ? 1 : 0;
}
#endif
