// How fast the configuration store reads and writes back a large file,
// measured against plain stdio loops over the same lines in the same run:
//   open        vs an fgets loop over the file (256-byte buffer, no storage)
//   write-back  vs an fputs loop of the same lines into a new file; the
//               write-back also syncs the file to disk and renames it over
//               the old one, so it is also compared with fputs + fsync, and
//               both are measured once more on tmpfs, where a sync is free.
// Peers, where installed: inih (parse only) and SimpleIni (load, save).
// Lookups of a key at 2, 2,000 and 200,000 sections (and in a section of as
// many keys) compared with the same lookup at 2, and the heap an open
// handle holds per byte of its file.
// The files: 20,000 sections of 25 keys per 10 MB, with comment lines and
// trailing comments; 1 MB, 10 MB and 40 MB show whether time grows linearly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "vestrik.h"

#if VESTRIK_BENCH_INIH
#include <ini.h>
#endif
#if VESTRIK_BENCH_SIMPLEINI
// Texts are bytes here as in vestrik: no UTF-8 conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#endif

namespace {

const long sizes_mb[] = {1, 10, 40};

std::string make_directory(const char *base) {
    std::string pattern = std::string(base) + "/vestrik-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// On the disk, where a sync waits for the device.
std::string scratch_directory() {
    static const std::string directory = [] {
        const char *base = std::getenv("TMPDIR");
        return make_directory(base != nullptr ? base : "/tmp");
    }();
    return directory;
}

// In memory (tmpfs), where a sync costs nothing: writing there shows the
// cost of the write-back itself, without the wait for the device. "" when
// there is no such place.
std::string memory_directory() {
    static const std::string directory =
        ::access("/dev/shm", W_OK) == 0 ? make_directory("/dev/shm") : std::string{};
    return directory;
}

std::string directory_for(bool memory) { return memory ? memory_directory() : scratch_directory(); }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The generated configuration of about mb megabytes, one string per line
// (with its LF), kept in memory for the fputs baseline.
struct Sample {
    std::string path;
    std::vector<std::string> lines;
    std::string content;
};

const Sample &sample(long mb) {
    static std::map<long, Sample> samples;
    auto found = samples.find(mb);
    if (found != samples.end()) {
        return found->second;
    }
    Sample made;
    made.path = scratch_directory() + "/sample-" + std::to_string(mb) + "mb.conf";
    const long sections = 2000 * mb;
    char line[128];
    made.lines.emplace_back("# generated configuration\n");
    for (long s = 0; s < sections; ++s) {
        std::snprintf(line, sizeof line, "# section %ld\n", s);
        made.lines.emplace_back(line);
        std::snprintf(line, sizeof line, "[section%ld] # header\n", s);
        made.lines.emplace_back(line);
        for (int k = 0; k < 25; ++k) {
            std::snprintf(line, sizeof line, "key%02d=v%ld.%02d # t\n", k, s, k);
            made.lines.emplace_back(line);
        }
    }
    for (const std::string &l : made.lines) {
        made.content += l;
    }
    std::ofstream(made.path, std::ios::binary) << made.content;
    return samples.emplace(mb, std::move(made)).first->second;
}

void set_bytes(benchmark::State &state, const Sample &s) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.content.size()));
}

// Whether each write-back reproduced its input, by benchmark name.
std::map<std::string, bool> &reproduces() {
    static std::map<std::string, bool> results;
    return results;
}

void BM_fgets(benchmark::State &state) {
    const Sample &s = sample(state.range(0));
    for (auto _ : state) {
        std::FILE *file = std::fopen(s.path.c_str(), "rt");
        char buffer[256];
        long lines = 0;
        while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
            ++lines;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    set_bytes(state, s);
}

// Every open takes its memory from the system, as a program that opens its
// configuration once does: without the trim the allocator would keep the
// memory of a small file between iterations (no page to fault in) but give
// back that of a large one, and the sizes would not compare.
void BM_open(benchmark::State &state) {
    const Sample &s = sample(state.range(0));
    for (auto _ : state) {
        configuration_handle handle = vestrik_configuration_open(s.path.c_str());
        benchmark::DoNotOptimize(handle);
        state.PauseTiming();
        vestrik_configuration_close(handle);
        ::malloc_trim(0);
        state.ResumeTiming();
    }
    set_bytes(state, s);
}

void fputs_lines(const Sample &s, const std::string &path, bool sync) {
    std::FILE *file = std::fopen(path.c_str(), "wt");
    for (const std::string &line : s.lines) {
        std::fputs(line.c_str(), file);
    }
    if (sync) {
        std::fflush(file);
        ::fsync(::fileno(file));
    }
    std::fclose(file);
}

// Each loop writes a new file: truncating the last one would make the
// baseline wait for its pages and flatter the ratio.
void fputs_loop(benchmark::State &state, bool sync, bool memory) {
    const Sample &s = sample(state.range(0));
    if (directory_for(memory).empty()) {
        state.SkipWithError("no memory-backed directory");
        return;
    }
    const std::string path = directory_for(memory) + "/fputs.conf";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        fputs_lines(s, path, sync);
    }
    std::remove(path.c_str());
    set_bytes(state, s);
}

void BM_fputs(benchmark::State &state) { fputs_loop(state, false, false); }
void BM_fputs_fsync(benchmark::State &state) { fputs_loop(state, true, false); }
void BM_fputs_memory(benchmark::State &state) { fputs_loop(state, false, true); }

void write_back_loop(benchmark::State &state, bool memory) {
    const Sample &s = sample(state.range(0));
    if (directory_for(memory).empty()) {
        state.SkipWithError("no memory-backed directory");
        return;
    }
    const std::string path = directory_for(memory) + "/write-back.conf";
    std::ofstream(path, std::ios::binary) << s.content;
    configuration_handle handle = vestrik_configuration_open(path.c_str());
    // Storing a value a key already holds marks the handle changed without
    // changing a byte.
    vestrik_configuration_set_data(handle, "section0", "key00", "v0.00");
    for (auto _ : state) {
        if (vestrik_configuration_flush(handle) != 0) {
            state.SkipWithError("write-back failed");
            break;
        }
    }
    vestrik_configuration_close(handle);
    if (!memory) {
        reproduces()["vestrik write-back"] = read_file(path) == s.content;
    }
    std::remove(path.c_str());
    set_bytes(state, s);
}

void BM_write_back(benchmark::State &state) { write_back_loop(state, false); }
void BM_write_back_memory(benchmark::State &state) { write_back_loop(state, true); }

#if VESTRIK_BENCH_INIH
void BM_inih_parse(benchmark::State &state) {
    const Sample &s = sample(state.range(0));
    for (auto _ : state) {
        long values = 0;
        ini_parse(
            s.path.c_str(),
            [](void *count, const char *, const char *, const char *) {
                ++*static_cast<long *>(count);
                return 1;
            },
            &values);
        benchmark::DoNotOptimize(values);
    }
    set_bytes(state, s);
}
#endif

#if VESTRIK_BENCH_SIMPLEINI
void BM_simpleini_load(benchmark::State &state) {
    const Sample &s = sample(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto *ini = new CSimpleIniA(false, true, false);
        state.ResumeTiming();
        ini->LoadFile(s.path.c_str());
        benchmark::DoNotOptimize(ini);
        state.PauseTiming();
        delete ini;
        state.ResumeTiming();
    }
    set_bytes(state, s);
}

void BM_simpleini_save(benchmark::State &state) {
    const Sample &s = sample(state.range(0));
    const std::string path = scratch_directory() + "/simpleini.conf";
    CSimpleIniA ini(false, true, false);
    ini.LoadFile(s.path.c_str());
    for (auto _ : state) {
        ini.SaveFile(path.c_str(), false);
    }
    reproduces()["SimpleIni save"] = read_file(path) == s.content;
    set_bytes(state, s);
}
#endif

// ---- Lookups and memory ---------------------------------------------------

// A configuration of sections sections of three keys each, or of one
// section of keys keys; written once per shape.
const std::string &shaped_file(long sections, long keys) {
    static std::map<std::pair<long, long>, std::string> files;
    auto &path = files[{sections, keys}];
    if (!path.empty()) {
        return path;
    }
    path = scratch_directory() + "/shape-" + std::to_string(sections) + "x" + std::to_string(keys) + ".conf";
    std::string text = "# generated\n";
    char line[96];
    for (long s = 0; s < sections; ++s) {
        std::snprintf(line, sizeof line, "[section%ld]\n", s);
        text += line;
        for (long k = 0; k < keys; ++k) {
            std::snprintf(line, sizeof line, "key%ld=value %ld.%ld\n", k, s, k);
            text += line;
        }
    }
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One lookup of a key of the last section (which a walk of the sections
// reaches last), value copy and release included.
void BM_lookup_last_section(benchmark::State &state) {
    const long sections = state.range(0);
    configuration_handle handle = vestrik_configuration_open(shaped_file(sections, 3).c_str());
    const std::string name = "section" + std::to_string(sections - 1);
    for (auto _ : state) {
        char *value = nullptr;
        vestrik_configuration_get_data(handle, name.c_str(), "key2", &value);
        benchmark::DoNotOptimize(value);
        cbmlibmisc_strfree(value);
    }
    vestrik_configuration_close(handle);
}

// 1,000 lookups per iteration, each of another section spread over the
// whole file, so that the tables are not all in the cache.
void BM_lookup_spread(benchmark::State &state) {
    const long sections = state.range(0);
    configuration_handle handle = vestrik_configuration_open(shaped_file(sections, 3).c_str());
    std::vector<std::string> names;
    for (long i = 0; i < 1000; ++i) {
        names.push_back("section" + std::to_string((i * 7919) % sections));
    }
    for (auto _ : state) {
        for (const std::string &name : names) {
            char *value = nullptr;
            vestrik_configuration_get_data(handle, name.c_str(), "key1", &value);
            benchmark::DoNotOptimize(value);
            cbmlibmisc_strfree(value);
        }
    }
    vestrik_configuration_close(handle);
}

// One lookup of the last key of one section of keys keys.
void BM_lookup_last_key(benchmark::State &state) {
    const long keys = state.range(0);
    configuration_handle handle = vestrik_configuration_open(shaped_file(1, keys).c_str());
    const std::string key = "key" + std::to_string(keys - 1);
    for (auto _ : state) {
        char *value = nullptr;
        vestrik_configuration_get_data(handle, "section0", key.c_str(), &value);
        benchmark::DoNotOptimize(value);
        cbmlibmisc_strfree(value);
    }
    vestrik_configuration_close(handle);
}

std::size_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What an open handle holds on the heap per byte of its file, for the 10 MB
// sample and for a file of small sections: counters, the time is the open.
void BM_memory(benchmark::State &state) {
    const std::string path = state.range(0) == 0 ? sample(10).path : shaped_file(200000, 3);
    const auto size = static_cast<double>(std::filesystem::file_size(path));
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        configuration_handle handle = vestrik_configuration_open(path.c_str());
        held = static_cast<double>(heap_in_use() - before);
        state.PauseTiming();
        vestrik_configuration_close(handle);
        state.ResumeTiming();
    }
    state.counters["memory_per_file_byte"] = held / size;
}

void section_counts(benchmark::internal::Benchmark *b) {
    for (const long count : {2L, 2000L, 200000L}) {
        b->Arg(count);
    }
}

BENCHMARK(BM_lookup_last_section)->Apply(section_counts);
BENCHMARK(BM_lookup_spread)->Apply(section_counts);
BENCHMARK(BM_lookup_last_key)->Apply(section_counts);
BENCHMARK(BM_memory)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void sizes(benchmark::internal::Benchmark *b) {
    for (const long mb : sizes_mb) {
        b->Arg(mb);
    }
    // The median of three runs: the machine may be busy with other work.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_fgets)->Apply(sizes);
BENCHMARK(BM_open)->Apply(sizes);
BENCHMARK(BM_fputs)->Apply(sizes);
BENCHMARK(BM_fputs_fsync)->Apply(sizes);
BENCHMARK(BM_write_back)->Apply(sizes);
BENCHMARK(BM_fputs_memory)->Apply(sizes);
BENCHMARK(BM_write_back_memory)->Apply(sizes);
#if VESTRIK_BENCH_INIH
BENCHMARK(BM_inih_parse)->Apply(sizes);
#endif
#if VESTRIK_BENCH_SIMPLEINI
BENCHMARK(BM_simpleini_load)->Apply(sizes);
BENCHMARK(BM_simpleini_save)->Apply(sizes);
#endif

// Keeps the median time (ms per iteration) of every benchmark for the
// summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // ms per iteration of name at mb, or 0 when it did not run.
    double time(const std::string &name, long mb) const {
        const auto found = times.find(name + "/" + std::to_string(mb));
        return found != times.end() ? found->second : 0.0;
    }

private:
    std::map<std::string, double> times;
};

void print_summary(const Collector &c) {
    struct Ratio {
        const char *label;
        const char *measured;
        const char *baseline;
        double target; // 0: none
        bool below;    // the ratio must stay below target (else above)
    };
    const Ratio ratios[] = {
        {"vestrik open / fgets loop", "BM_open", "BM_fgets", 8.0, true},
        // The write-back syncs its file, so its target is against the loop
        // that syncs too; the plain loop is shown beside it.
        {"vestrik write-back / fputs loop", "BM_write_back", "BM_fputs", 0.0, true},
        {"vestrik write-back / fputs+fsync loop", "BM_write_back", "BM_fputs_fsync", 3.0, true},
        {"fsync share: fputs+fsync / fputs", "BM_fputs_fsync", "BM_fputs", 0.0, true},
        {"in memory: vestrik write-back / fputs", "BM_write_back_memory", "BM_fputs_memory", 3.0, true},
        {"inih parse / fgets loop", "BM_inih_parse", "BM_fgets", 0.0, true},
        {"SimpleIni load / fgets loop", "BM_simpleini_load", "BM_fgets", 0.0, true},
        {"SimpleIni save / fputs loop", "BM_simpleini_save", "BM_fputs", 0.0, true},
        {"SimpleIni load / vestrik open", "BM_simpleini_load", "BM_open", 1.0, false},
        {"SimpleIni save / vestrik write-back", "BM_simpleini_save", "BM_write_back", 1.0, false},
    };
    std::printf("\nConfiguration store, ratios of medians measured in this run:\n");
    std::printf("%-40s", "");
    for (const long mb : sizes_mb) {
        std::printf("%8ld MB", mb);
    }
    std::printf("   target\n");
    for (const Ratio &r : ratios) {
        if (c.time(r.measured, 10) == 0.0 || c.time(r.baseline, 10) == 0.0) {
            continue; // a peer that is not installed
        }
        std::printf("%-40s", r.label);
        bool met = true;
        for (const long mb : sizes_mb) {
            const double ratio = c.time(r.measured, mb) / c.time(r.baseline, mb);
            std::printf("%10.2fx", ratio);
            if (r.target > 0.0) {
                met = met && (r.below ? ratio <= r.target : ratio >= r.target);
            }
        }
        if (r.target > 0.0) {
            std::printf("   %s %.0fx: %s", r.below ? "<=" : ">=", r.target, met ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    std::printf("\nLinearity, ms per MB (1 / 10 / 40 MB):\n");
    for (const char *name : {"BM_fgets", "BM_open", "BM_fputs", "BM_write_back"}) {
        std::printf("  %-16s", name + 3);
        for (const long mb : sizes_mb) {
            std::printf("%8.2f", c.time(name, mb) / static_cast<double>(mb));
        }
        std::printf("\n");
    }
    std::printf("\nWrite-back reproduces the input byte for byte:\n");
    for (const auto &[name, same] : reproduces()) {
        std::printf("  %-20s %s\n", name.c_str(), same ? "yes" : "no");
    }
    std::printf("\nBaselines: fgets loop = open, 256-byte fgets per line, close; fputs loop =\n"
                "open a new file, one fputs per line, close (no fsync); fputs+fsync adds\n"
                "fflush and fsync. vestrik write-back = temporary file, fsync, rename.\n"
                "\"In memory\": both on tmpfs, where a sync costs nothing.\n");
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    print_summary(collector);
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch_directory());
    if (!memory_directory().empty()) {
        std::filesystem::remove_all(memory_directory());
    }
    return 0;
}
