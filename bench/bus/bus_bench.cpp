// The cost of the forwarding layer: a bus call through the library against
// calling the bound plugin's entry point through a function pointer, both in
// the same run. A fallback (cbm_pp_read on a plugin without a parallel port)
// is compared with the same direct call. The ratios are printed after the
// benchmark output.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vestrik_plugin.h"

namespace {

// Times library calls made on an open handle against the same plugin functions called by pointer,
// then prints the quotients of their medians. main sets up a temporary configuration, opens the
// driver and fills in the two pointers before it starts the runs, because the benchmark functions
// read these globals unchecked. Collector keeps the times by benchmark name while the normal
// reporter prints them. The handle is closed after the last run.
cbm_handle handle;
vestrik_plugin_get_eoi_t direct_get_eoi;
vestrik_plugin_raw_write_t direct_raw_write;
const unsigned char byte = 0x55;

void forwarded_get_eoi(benchmark::State &state) {
    for (auto _ : state) {
        // DoNotOptimize makes the result count as used, so the compiler cannot discard it.
        benchmark::DoNotOptimize(cbm_get_eoi(handle));
    }
}

void direct_get_eoi_call(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(direct_get_eoi(handle));
    }
}

void forwarded_raw_write(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cbm_raw_write(handle, &byte, 1));
    }
}

void direct_raw_write_call(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(direct_raw_write(handle, &byte, 1));
    }
}

void fallback_pp_read(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cbm_pp_read(handle));
    }
}

BENCHMARK(forwarded_get_eoi);
BENCHMARK(direct_get_eoi_call);
BENCHMARK(forwarded_raw_write);
BENCHMARK(direct_raw_write_call);
BENCHMARK(fallback_pp_read);

// Passes every report on to the display reporter and keeps the times, so
// that the ratios can be printed after the run.
class Collector : public benchmark::BenchmarkReporter {
public:
    explicit Collector(std::unique_ptr<benchmark::BenchmarkReporter> display)
        : display_(std::move(display)) {}
    bool ReportContext(const Context &context) override {
        return display_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Aggregate rows such as mean or stddev would distort the samples, and a failed run
            // has no usable time. With only aggregates reported nothing is stored and has() stays
            // false.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            }
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    double median(const std::string &name) const {
        // at() throws for a name without times, so callers ask has() first. The copy leaves the
        // stored order alone.
        auto values = times_.at(name);
        std::sort(values.begin(), values.end());
        // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
        return values[values.size() / 2];
    }
    bool has(const std::string &name) const { return times_.count(name) != 0; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::map<std::string, std::vector<double>> times_;
};

struct Home {
    Home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vestrik-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, hence the writable string.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        directory = pattern;
        std::filesystem::create_directories(directory / "etc");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the driver is opened.
        std::ofstream(directory / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=bench\n[bench]\nlocation=" BENCH_PLUGIN_PATH "\n";
        // The last argument replaces a value inherited from the environment.
        setenv("VESTRIK_HOME", directory.c_str(), 1);
    }
    ~Home() { std::filesystem::remove_all(directory); }
    std::filesystem::path directory;
};

} // namespace

int main(int argc, char **argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        // Looked for before Initialize, which removes the flags it recognises from argv.
        json = json || std::string(argv[i]) == "--benchmark_format=json";
    }
    benchmark::Initialize(&argc, argv);
    // Must come before the open; it lives until main returns, so the early returns below also
    // delete the directory.
    const Home home;
    if (cbm_driver_open(&handle, 0) != 0) {
        std::fprintf(stderr, "cannot open the benchmark plugin\n");
        return 1;
    }
    direct_get_eoi = reinterpret_cast<vestrik_plugin_get_eoi_t>(
        cbm_get_plugin_function_address("vestrik_plugin_get_eoi"));
    direct_raw_write = reinterpret_cast<vestrik_plugin_raw_write_t>(
        cbm_get_plugin_function_address("vestrik_plugin_raw_write"));
    if (direct_get_eoi == nullptr || direct_raw_write == nullptr) {
        std::fprintf(stderr, "the benchmark plugin lacks vestrik_plugin_get_eoi or vestrik_plugin_raw_write\n");
        cbm_driver_close(handle);
        return 1;
    }

    std::unique_ptr<benchmark::BenchmarkReporter> display;
    // A reporter passed in by hand takes the place of the library's own choice by format flag, so
    // the choice is repeated here.
    if (json) {
        display = std::make_unique<benchmark::JSONReporter>();
    } else {
        display = std::make_unique<benchmark::ConsoleReporter>();
    }
    Collector collector{std::move(display)};
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    cbm_driver_close(handle);

    // The names must equal those of the registered functions, since Collector files times under
    // them.
    const struct {
        const char *figure;
        const char *baseline;
    } ratios[] = {
        {"forwarded_get_eoi", "direct_get_eoi_call"},
        {"forwarded_raw_write", "direct_raw_write_call"},
        {"fallback_pp_read", "direct_get_eoi_call"},
    };
    std::printf("\n");
    for (const auto &r : ratios) {
        // A benchmark filter can leave out either side; that line is then skipped. A figure of 6
        // ns over a baseline of 2 ns prints 3.000.
        if (collector.has(r.figure) && collector.has(r.baseline)) {
            std::printf("%s / %s: %.3f\n", r.figure, r.baseline,
                        collector.median(r.figure) / collector.median(r.baseline));
        }
    }
    return 0;
}
