// imgread --fast against the standard imgread of the same D64 on the
// chip-level 1541 of the simulated bus (kind=1541-chip): the tool as a user
// runs it, its virtual bus time taken from a trace (first wire change to
// last). Beside them: 45 s (the target), the limit of the fast transfer
// itself (its bytes at the bound the host keeps for each, from the drive
// loop's cycle count), and the host's time for the fast read against its
// virtual time. A summary with the figures follows the results.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/whole_disk.h"
#include "vestrik_drivecode.h"

namespace {

namespace fs = std::filesystem;
using vestrik_bench::blocks_on_disk;
using vestrik_bench::median_of;

// A reply of the fast reader: status, 10 header and 325 data GCR bytes, the
// check; its request: 6 bytes at 90 µs a symbol.
constexpr double reply_bytes = 337;
constexpr double request_seconds = 6 * 4 * 90e-6;

std::map<std::string, std::vector<double>> &figures() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}

class Disk {
public:
    Disk() {
        std::string pattern = (fs::temp_directory_path() / "bench-drivecode-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        directory_ = pattern;
        std::vector<char> d64(static_cast<std::size_t>(blocks_on_disk) * 256);
        for (std::size_t i = 0; i < d64.size(); ++i)
            d64[i] = static_cast<char>((i * 167 + i / 253) & 0xFF);
        std::ofstream(directory_ / "disk.d64", std::ios::binary).write(d64.data(), static_cast<std::streamsize>(d64.size()));
    }
    ~Disk() { fs::remove_all(directory_); }
    const fs::path &directory() const { return directory_; }

private:
    fs::path directory_;
};

Disk &disk() {
    static Disk one;
    return one;
}

struct ToolRead {
    double virtual_seconds = 0;
    double host_seconds = 0;
};

// The tool's imgread (with `option`, or none) of the disk, traced.
ToolRead tool_imgread(const std::string &option) {
    const fs::path home = disk().directory() / "home";
    fs::create_directories(home / "etc");
    const fs::path trace = home / "bus.vcd";
    std::ofstream(home / "etc" / "vestrik.conf")
        << "[plugins]\ndefault=iec\n[iec]\nlocation=" << IEC_PLUGIN_PATH << "\nlines=sim\nkind=1541-chip\nimage="
        << (disk().directory() / "disk.d64").string() << "\ntrace=" << trace.string() << "\n";
    const std::string command = "VESTRIK_HOME='" + home.string() + "' '" + TOOL_PATH + "' -q imgread 8 '" +
                                (home / "out.d64").string() + "' " + option + " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_drivecode: %s failed\n", command.c_str());
        std::exit(1);
    }
    ToolRead read;
    read.host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(trace);
    std::string line;
    long long last = 0;
    while (std::getline(in, line))
        if (line.size() > 1 && line[0] == '#')
            last = std::atoll(line.c_str() + 1);
    read.virtual_seconds = static_cast<double>(last) * 1e-6;
    fs::remove_all(home);
    return read;
}

void BM_StandardImgread(benchmark::State &state) {
    for (auto _ : state) {
        const ToolRead read = tool_imgread("");
        state.SetIterationTime(read.virtual_seconds);
        figures()["standard"].push_back(read.virtual_seconds);
    }
}

void BM_FastImgread(benchmark::State &state) {
    for (auto _ : state) {
        const ToolRead read = tool_imgread("--fast");
        state.SetIterationTime(read.virtual_seconds);
        figures()["fast"].push_back(read.virtual_seconds);
        figures()["fast host"].push_back(read.host_seconds);
    }
}

// The host's time for the fast read (the process, the chip-level drive
// simulated in it).
void BM_FastImgreadHost(benchmark::State &state) {
    for (auto _ : state) {
        const ToolRead read = tool_imgread("--fast");
        state.SetIterationTime(read.host_seconds);
    }
}

void BM_FortyFiveSeconds(benchmark::State &state) {
    for (auto _ : state)
        state.SetIterationTime(45.0);
}

double limit_seconds() {
    return blocks_on_disk * (reply_bytes * static_cast<double>(vestrik_drive_link_byte_time()) * 1e-9 + request_seconds);
}

// The transfer's own limit: every sector's reply and request at the
// bounds the host keeps, with no time for the disk.
void BM_TransferLimit(benchmark::State &state) {
    for (auto _ : state)
        state.SetIterationTime(limit_seconds());
}

BENCHMARK(BM_StandardImgread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FastImgread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FastImgreadHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FortyFiveSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TransferLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void summary() {
    const double standard = median_of(figures()["standard"]);
    const double fast = median_of(figures()["fast"]);
    const double host = median_of(figures()["fast host"]);
    if (standard <= 0 || fast <= 0)
        return;
    std::printf("\nwhole D64 on the chip-level 1541, virtual bus time: standard imgread %.1f s, imgread --fast "
                "%.1f s (%.1fx faster; target <= 45 s and >= 8x)\n",
                standard, fast, standard / fast);
    std::printf("the fast transfer's own limit: %.1f s (%d replies of %.0f bytes at %.1f us a byte, from the "
                "drive loop's cycles, and their requests)\n",
                limit_seconds(), blocks_on_disk, reply_bytes,
                static_cast<double>(vestrik_drive_link_byte_time()) / 1000.0);
    std::printf("host time of the fast read: %.2f s, %.0fx faster than the bus time\n", host, fast / host);
}

} // namespace

int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, [] {}, summary); }
