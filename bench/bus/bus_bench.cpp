// The cost of the forwarding layer: each bus call through the library
// against the bound plugin's entry point called by name, both calls into a
// shared library of exactly the same shape, in the same run. A fallback is
// compared with a library function of its shape that answers the same. The
// ratios and the time the hop adds are printed after the benchmark output.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vestrik_plugin.h"

extern "C" unsigned char bench_floating_lines(cbm_handle);

namespace {

cbm_handle handle;
unsigned char byte = 0x55;
unsigned char buffer[1];

// Calls in a row per loop pass: the loop's own cost and where its code
// happens to lie then weigh little. Times below are per pass.
constexpr int calls_per_iteration = 16;

// The handle again, offset by how far a result is from what it always is:
// the next call then depends on the last one's result.
cbm_handle handle_after(long result, long expected) {
    return reinterpret_cast<cbm_handle>(reinterpret_cast<std::uintptr_t>(handle) + (result - expected));
}

// Each forwarded call beside the plugin's own entry point called by name:
// both are calls through the GOT into a shared library with the same
// arguments, so the difference is the hop through the library. Each call
// takes an argument from the result of the one before, so that the loop
// measures how long a call takes, not how many overlap.
#define VESTRIK_BUS_PAIR(name, first, forwarded, direct)                                           \
    void forwarded_##name(benchmark::State &state) {                                               \
        long chain = first;                                                                        \
        for (auto _ : state) {                                                                     \
            _Pragma("GCC unroll 16") for (int i = 0; i < calls_per_iteration; ++i) {               \
                chain = forwarded;                                                                 \
            }                                                                                      \
        }                                                                                          \
        state.SetItemsProcessed(state.iterations() * calls_per_iteration);                         \
        benchmark::DoNotOptimize(chain);                                                           \
    }                                                                                              \
    void direct_##name(benchmark::State &state) {                                                  \
        long chain = first;                                                                        \
        for (auto _ : state) {                                                                     \
            _Pragma("GCC unroll 16") for (int i = 0; i < calls_per_iteration; ++i) {               \
                chain = direct;                                                                    \
            }                                                                                      \
        }                                                                                          \
        state.SetItemsProcessed(state.iterations() * calls_per_iteration);                         \
        benchmark::DoNotOptimize(chain);                                                           \
    }                                                                                              \
    BENCHMARK(forwarded_##name);                                                                   \
    BENCHMARK(direct_##name);

VESTRIK_BUS_PAIR(get_eoi, 1, cbm_get_eoi(handle_after(chain, 1)), vestrik_plugin_get_eoi(handle_after(chain, 1)))
VESTRIK_BUS_PAIR(raw_write, 1, cbm_raw_write(handle, &byte, static_cast<size_t>(chain)),
                 vestrik_plugin_raw_write(handle, &byte, static_cast<size_t>(chain)))
VESTRIK_BUS_PAIR(raw_read, 1, cbm_raw_read(handle, buffer, static_cast<size_t>(chain)),
                 vestrik_plugin_raw_read(handle, buffer, static_cast<size_t>(chain)))
VESTRIK_BUS_PAIR(listen, 0, cbm_listen(handle, static_cast<unsigned char>(8 + chain), 15),
                 vestrik_plugin_listen(handle, static_cast<unsigned char>(8 + chain), 15))
VESTRIK_BUS_PAIR(iec_setrelease, 0, cbm_iec_setrelease(handle, static_cast<int>(chain), 2),
                 vestrik_plugin_iec_setrelease(handle, static_cast<int>(chain), 2))
// Fallbacks: pp_read of a plugin without a parallel port answers 255 in the
// library; iec_set goes through the plugin's iec_setrelease.
VESTRIK_BUS_PAIR(pp_read_fallback, 255, cbm_pp_read(handle_after(chain, 255)),
                 bench_floating_lines(handle_after(chain, 255)))
VESTRIK_BUS_PAIR(iec_set_fallback, 0, cbm_iec_set(handle, static_cast<int>(chain)),
                 vestrik_plugin_iec_setrelease(handle, static_cast<int>(chain), 0))

#undef VESTRIK_BUS_PAIR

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
        json = json || std::string(argv[i]) == "--benchmark_format=json";
    }
    benchmark::Initialize(&argc, argv);
    const Home home;
    if (cbm_driver_open(&handle, 0) != 0) {
        std::fprintf(stderr, "cannot open the benchmark plugin\n");
        return 1;
    }
    if (cbm_get_plugin_function_address("bench_floating_lines") != reinterpret_cast<void *>(&bench_floating_lines)) {
        std::fprintf(stderr, "the library bound another copy of the benchmark plugin\n");
        cbm_driver_close(handle);
        return 1;
    }

    std::unique_ptr<benchmark::BenchmarkReporter> display;
    if (json) {
        display = std::make_unique<benchmark::JSONReporter>();
    } else {
        display = std::make_unique<benchmark::ConsoleReporter>();
    }
    Collector collector{std::move(display)};
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    cbm_driver_close(handle);

    std::printf("\nforwarded / direct call of the same shape, and the time the hop adds:\n");
    for (const char *name : {"get_eoi", "raw_write", "raw_read", "listen", "iec_setrelease", "pp_read_fallback",
                             "iec_set_fallback"}) {
        const std::string figure = std::string("forwarded_") + name;
        const std::string baseline = std::string("direct_") + name;
        if (collector.has(figure) && collector.has(baseline)) {
            const double forwarded = collector.median(figure);
            const double direct = collector.median(baseline);
            std::printf("  %-18s %6.3fx  %+6.2f ns per call\n", name, forwarded / direct,
                        (forwarded - direct) / calls_per_iteration);
        }
    }
    return 0;
}
