// Speed of the codecs against baselines measured in the same run.
//
// GCR: a whole 1541 disk (683 sectors of 260 bytes, 325 bytes each in GCR),
// one exported call per 4-byte group, against the call floor (a function of
// the same signature that does nothing, in a separate shared library, called
// once per group) and against memcpy of the same bytes.
// PETSCII: 1 MiB strings converted in place, against memcpy of 1 MiB.
//
// After the usual benchmark output a summary gives each ratio (median over
// the repetitions) beside its target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vestrik.h"

// Times GCR and PETSCII conversion and judges each against a baseline from the same run. main
// builds the shared Disk, runs the registered functions and then prints the summary. convert_disk
// drives the codecs and the empty function declared here through the same loop, so the gap between
// their times is the codec's own work. Collector stores seconds per iteration by benchmark name
// while passing the reports on to the display. print_summary looks medians up by those names, so
// the target table must match the registered functions; a missing time comes back as 0.
extern "C" int vestrik_bench_call_floor(const unsigned char *source, unsigned char *dest, size_t source_length,
                                        size_t dest_length);

namespace {

using Codec = int (*)(const unsigned char *, unsigned char *, size_t, size_t);

constexpr size_t sectors = 683;
constexpr size_t groups_per_sector = 65;
// 683 x 65 = 44,395 groups, which makes 177,580 data bytes and 221,975 GCR bytes.
constexpr size_t groups = sectors * groups_per_sector;
constexpr size_t data_group = 4;
constexpr size_t gcr_group = 5;
constexpr size_t disk_data_bytes = groups * data_group; // 683 x 260
constexpr size_t disk_gcr_bytes = groups * gcr_group;   // 683 x 325
constexpr size_t text_bytes = 1u << 20;

struct Disk {
    std::vector<unsigned char> data = std::vector<unsigned char>(disk_data_bytes);
    std::vector<unsigned char> gcr = std::vector<unsigned char>(disk_gcr_bytes);
    // Sized for the larger direction: encoding fills it, decoding writes 4 bytes per group and
    // leaves the last 44,395 bytes untouched.
    std::vector<unsigned char> out = std::vector<unsigned char>(disk_gcr_bytes);

    Disk() {
        // The fixed seed gives the same disk contents in every run, so runs can be compared.
        std::mt19937 random(1541);
        std::generate(data.begin(), data.end(), [&] { return static_cast<unsigned char>(random()); });
        for (size_t g = 0; g < groups; ++g) {
            // Decoding is timed on the encoder's real output rather than on arbitrary bytes.
            gcr_4_to_5_encode(&data[g * data_group], &gcr[g * gcr_group], data_group, gcr_group);
        }
    }
};

Disk &disk() {
    // Built on the first call and shared from then on; main makes that call so the set-up stays
    // out of the timings.
    static Disk instance;
    return instance;
}

// The codec is a template argument, so each instance names its function directly instead of
// loading a pointer at run time. Decoding swaps the two group sizes.
template <Codec codec, size_t in_group, size_t out_group>
void convert_disk(benchmark::State &state, const std::vector<unsigned char> &in) {
    unsigned char *out = disk().out.data();
    for (auto _ : state) {
        for (size_t g = 0; g < groups; ++g) {
            codec(&in[g * in_group], &out[g * out_group], in_group, out_group);
        }
        // Makes the compiler assume the output is read, so the stores have to happen.
        benchmark::ClobberMemory();
    }
    // Counts data bytes in both directions, even though decoding reads GCR bytes, so that encode,
    // decode and memcpy speeds share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * disk_data_bytes));
}

void gcr_encode_disk(benchmark::State &state) {
    convert_disk<gcr_4_to_5_encode, data_group, gcr_group>(state, disk().data);
}
void gcr_encode_call_floor(benchmark::State &state) {
    convert_disk<vestrik_bench_call_floor, data_group, gcr_group>(state, disk().data);
}
void gcr_decode_disk(benchmark::State &state) {
    convert_disk<gcr_5_to_4_decode, gcr_group, data_group>(state, disk().gcr);
}
void gcr_decode_call_floor(benchmark::State &state) {
    convert_disk<vestrik_bench_call_floor, gcr_group, data_group>(state, disk().gcr);
}

void memcpy_bytes(benchmark::State &state, size_t length) {
    std::vector<unsigned char> from(length, 0x41), to(length);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), length);
        // Lets the buffer's address escape; together with the clobber below this keeps the copy
        // from being dropped as unused.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
void gcr_memcpy_disk(benchmark::State &state) { memcpy_bytes(state, disk_data_bytes); }
void petscii_memcpy_1MiB(benchmark::State &state) { memcpy_bytes(state, text_bytes); }

// Conversion never produces 0, so the text keeps its full length however
// often it is converted.
void convert_text(benchmark::State &state, char *(*convert)(char *)) {
    std::mt19937 random(64);
    std::vector<char> text(text_bytes + 1, '\0');
    // The remainder is 0 to 254, so the values run from 1 to 255 and no early 0 cuts the string
    // short. The last element stays 0 as the terminator.
    std::generate(text.begin(), text.end() - 1, [&] { return static_cast<char>(1 + random() % 255); });
    for (auto _ : state) {
        // Works in place, so each iteration converts the result of the one before.
        benchmark::DoNotOptimize(convert(text.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
}
void petscii_to_ascii_1MiB(benchmark::State &state) { convert_text(state, cbm_petscii2ascii); }
void ascii_to_petscii_1MiB(benchmark::State &state) { convert_text(state, cbm_ascii2petscii); }

// Passes every report on to the chosen display and keeps the time per
// iteration of every repetition for the summary.
class Collector : public benchmark::BenchmarkReporter {
public:
    explicit Collector(std::unique_ptr<benchmark::BenchmarkReporter> display) : display_(std::move(display)) {}

    bool ReportContext(const Context &context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Failed runs carry no usable time, and the iteration count is a divisor below.
            if (run.error_occurred || run.iterations <= 0) {
                continue;
            }
            // With only aggregates reported, the median stands for the runs.
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                // Total seconds over iterations: 0.5 s for 1,000 iterations stores 0.0005. If
                // single runs and their median both arrive, the extra value does not move the
                // result: 1, 2, 3 with 2 added still has the median 2.
                seconds_[run.run_name.str()].push_back(run.real_accumulated_time /
                                                       static_cast<double>(run.iterations));
            }
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    // Median seconds per iteration, or 0 when the benchmark did not run.
    double median(const std::string &name) const {
        const auto found = seconds_.find(name);
        if (found == seconds_.end() || found->second.empty()) {
            return 0;
        }
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        // An odd count takes the middle value, an even one the mean of the two middle values: 1,
        // 2, 3, 4 gives 2.5.
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::map<std::string, std::vector<double>> seconds_;
};

std::unique_ptr<benchmark::BenchmarkReporter> display_for(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        // Only this exact spelling selects JSON; anything else gets the console display.
        if (std::strcmp(argv[i], "--benchmark_format=json") == 0) {
            return std::make_unique<benchmark::JSONReporter>();
        }
    }
    return std::make_unique<benchmark::ConsoleReporter>();
}

struct Target {
    const char *what;
    const char *figure;
    const char *baseline;
    // The ratio is figure time / baseline time, or its inverse (a share of
    // the baseline's throughput).
    bool throughput;
    // True makes goal an upper limit, false a lower one; meeting it exactly counts as met.
    bool at_most;
    double goal;
};

const Target targets[] = {
    {"GCR encode, whole disk, time vs call floor", "gcr_encode_disk", "gcr_encode_call_floor", false, true, 1.5},
    {"GCR decode, whole disk, time vs call floor", "gcr_decode_disk", "gcr_decode_call_floor", false, true, 2.5},
    {"PETSCII to ASCII 1 MiB, share of memcpy speed", "petscii_to_ascii_1MiB", "petscii_memcpy_1MiB", true, false,
     0.2},
    {"ASCII to PETSCII 1 MiB, share of memcpy speed", "ascii_to_petscii_1MiB", "petscii_memcpy_1MiB", true, false,
     0.2},
};

void print_summary(const Collector &collector) {
    std::printf("\ncodec summary (medians of this run)\n");
    const double encode = collector.median("gcr_encode_disk");
    const double decode = collector.median("gcr_decode_disk");
    const double copy = collector.median("gcr_memcpy_disk");
    // 177,580 bytes in 0.0001 s come to about 1,776 MB/s; a benchmark that did not run shows 0.
    const auto mb_per_s = [](double seconds) { return seconds > 0 ? disk_data_bytes / seconds / 1e6 : 0.0; };
    std::printf("  GCR whole disk (%zu groups, %zu data bytes): encode %.0f MB/s, decode %.0f MB/s, memcpy %.0f MB/s\n",
                groups, disk_data_bytes, mb_per_s(encode), mb_per_s(decode), mb_per_s(copy));
    // A filtered run can leave any of the three at 0, and copy is the divisor.
    if (encode > 0 && decode > 0 && copy > 0) {
        std::printf("  GCR vs memcpy of the same bytes: encode %.1fx, decode %.1fx the time\n", encode / copy,
                    decode / copy);
    }
    for (const Target &target : targets) {
        const double figure = collector.median(target.figure);
        const double baseline = collector.median(target.baseline);
        if (figure <= 0 || baseline <= 0) {
            std::printf("  %-48s not measured\n", target.what);
            continue;
        }
        // If memcpy takes 20 us and a conversion 80 us, the share is 20 / 80 = 0.25, which meets a
        // goal of at least 0.2. A time ratio goes the other way: 300 us over a floor of 200 us
        // gives 1.5.
        const double ratio = target.throughput ? baseline / figure : figure / baseline;
        // The verdict is only printed; main returns 0 even after a miss.
        const bool met = target.at_most ? ratio <= target.goal : ratio >= target.goal;
        std::printf("  %-48s %6.2f%s  target %s %.2f%s  %s\n", target.what, ratio, target.throughput ? "" : "x",
                    target.at_most ? "<=" : ">=", target.goal, target.throughput ? "" : "x",
                    met ? "met" : "MISSED");
    }
}

} // namespace

BENCHMARK(gcr_encode_disk);
BENCHMARK(gcr_encode_call_floor);
BENCHMARK(gcr_decode_disk);
BENCHMARK(gcr_decode_call_floor);
BENCHMARK(gcr_memcpy_disk);
BENCHMARK(petscii_to_ascii_1MiB);
BENCHMARK(ascii_to_petscii_1MiB);
BENCHMARK(petscii_memcpy_1MiB);

int main(int argc, char **argv) {
    // The display is chosen before Initialize strips the format flag from argv.
    Collector collector(display_for(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    disk(); // prepared before any timing
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    print_summary(collector);
    return 0;
}
