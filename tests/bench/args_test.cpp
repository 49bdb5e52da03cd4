// Tests of the benchmarks' shared command-line handling: --help and the exit status of a failed
// case.
#include <gtest/gtest.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "args.h"

namespace {

// Builds an argv whose pointers refer into the two local strings, so they must stay alive until
// runBenchmarks returns; the trailing nullptr follows main's convention and is not counted in
// argc, and the result is the program's exit status.
int run(const char* filter)
{
    std::string option = std::string("--benchmark_filter=") + filter;
    std::string program = "probe";
    std::vector<char*> argv{program.data(), option.data(), nullptr};
    int argc = 2;
    return runBenchmarks(argc, argv.data());
}

// A case that says it failed fails the whole program, so that CI notices; cases that ran well
// leave it at 0.
TEST(BenchArgs, ACaseThatReportsAnErrorFailsTheProgram)
{
    benchmark::RegisterBenchmark("BM_Fine", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    })->Iterations(1);
    // SkipWithError before the loop marks this case as failed, and the loop body then never runs.
    benchmark::RegisterBenchmark("BM_Broken", [](benchmark::State& state) {
        state.SkipWithError("the channel did not keep running");
        for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    })->Iterations(1);
    struct Case {
        const char* filter;
        int exitCode;
    };
    // Iterations(1) makes the library name the cases like BM_Fine/iterations:1, so each anchored
    // filter with its slash picks one case; ^BM_ runs both, and a single failing case is enough
    // for status 1.
    for (const Case& c : {Case{"^BM_Fine/", 0}, Case{"^BM_Broken/", 1}, Case{"^BM_", 1}}) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(run(c.filter), c.exitCode);
    }
}

TEST(BenchArgs, HelpPrintsTheOptionsInsteadOfRunning)
{
    // --help comes after another option, so helpAsked has to look past the first argument.
    std::string program = "probe", help = "--help", other = "--channels=5";
    std::vector<char*> asking{program.data(), other.data(), help.data(), nullptr};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(helpAsked(3, asking.data(), "probe_bench", "  --channels=N   channels\n"));
    const std::string usage = testing::internal::GetCapturedStdout();
    EXPECT_NE(usage.find("Usage: probe_bench"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--channels=N"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--benchmark_filter"), std::string::npos) << usage;

    std::vector<char*> running{program.data(), other.data(), nullptr};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(helpAsked(2, running.data(), "probe_bench", "  --channels=N   channels\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
