// The chip-level machines against real time: host time to simulate a span
// of processor cycles, beside that span's real duration (1 µs a cycle on the
// 1541) as the baseline. A summary with the figures follows the results.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../common/whole_disk.h"
#include "emu/m6502/m6502.h"
#ifdef VESTRIK_BENCH_DRIVE
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "emu/c1541/board.h"
#include "media/g64.h"
#include "read_forever.h"
#include "sim/bus.h"
#include "sim/devices/chip1541/drive.h"
#endif

namespace {

using vestrik::emu::Cycle;

constexpr Cycle span = 10'000'000; // 10 s of drive time

std::map<std::string, std::vector<double>> &figures() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}

// RAM mapped, I/O pages through the Bus with a register that changes on
// every read, as a drive program polling its chips sees them.
class DriveLikeBus final : public vestrik::emu::Bus {
public:
    std::uint8_t read(std::uint16_t address) override {
        if ((address & 0xF800) == 0x1800) return static_cast<std::uint8_t>(++io_);
        return memory[address & 0x07FF];
    }
    void write(std::uint16_t address, std::uint8_t value) override {
        if ((address & 0xF800) == 0x1800) io_ = value;
        else memory[address & 0x07FF] = value;
    }
    std::array<std::uint8_t, 0x800> memory{};

private:
    std::uint8_t io_ = 0;
};

// A loop of the kind drive programs run: poll a port, take a byte, store
// it through an index, count, compute a checksum.
const std::uint8_t program[] = {
    0xA0, 0x00,       // $0300 LDY #0
    0x2C, 0x00, 0x1C, // $0302 BIT $1C00
    0x30, 0xFB,       //       BMI $0302
    0xAD, 0x01, 0x1C, //       LDA $1C01
    0x99, 0x00, 0x04, //       STA $0400,Y
    0x45, 0x10,       //       EOR $10
    0x85, 0x10,       //       STA $10
    0xC8,             //       INY
    0xD0, 0xEE,       //       BNE $0302
    0xE6, 0x11,       //       INC $11
    0x4C, 0x00, 0x03, //       JMP $0300
};

void BM_M6502(benchmark::State &state) {
    DriveLikeBus bus;
    std::copy(std::begin(program), std::end(program), bus.memory.begin() + 0x300);
    vestrik::emu::M6502 cpu(bus);
    cpu.map(0, 8, bus.memory.data(), true);
    vestrik::emu::M6502::Registers r;
    r.pc = 0x0300;
    cpu.set_registers(r);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cpu.run(cpu.cycles() + span);
        const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;
        figures()["m6502"].push_back(host.count());
    }
    state.counters["faster_than_real"] =
        benchmark::Counter(static_cast<double>(span) * 1e-6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The real duration of the same cycles, as the benchmark's time.
void BM_RealTime(benchmark::State &state) {
    for (auto _ : state) state.SetIterationTime(static_cast<double>(span) * 1e-6);
}

BENCHMARK(BM_M6502)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RealTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef VESTRIK_BENCH_DRIVE
// A D64 of random sectors, as GCR tracks.
const vestrik::media::G64Image &disk() {
    static const vestrik::media::G64Image image = [] {
        std::mt19937 random(1);
        std::vector<std::uint8_t> d64(174848);
        for (auto &b : d64) b = static_cast<std::uint8_t>(random());
        return *vestrik::media::g64_from_d64(d64, nullptr);
    }();
    return image;
}

// The whole board: a program reading every byte off the turning disk (byte
// ready on SO, VIA2 latching, the controller's timer running) and
// toggling CLK through VIA1 now and then.
void BM_Board(benchmark::State &state) {
    std::array<std::uint8_t, 0x800> ram{};
    vestrik::emu::c1541::Board board(ram.data(), 8);
    board.mechanism().insert(&disk(), false, 0);
    std::copy(std::begin(read_forever), std::end(read_forever), ram.begin() + read_forever_start);
    board.start(read_forever_start);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Cycle end = board.now() + span;
        const std::uint64_t before = board.mechanism().bytes_read();
        while (board.now() < end) board.run(end);
        bytes += board.mechanism().bytes_read() - before;
        const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;
        figures()["board"].push_back(host.count());
    }
    state.counters["bytes_read"] = static_cast<double>(bytes);
}

// The same program on the chip-level 1541 as a device of the simulated bus:
// the device contract's cost included.
void BM_ChipDriveOnBus(benchmark::State &state) {
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / "emu-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(templ.data());
    {
        std::vector<std::uint8_t> d64(174848, 0);
        std::ofstream(dir / "disk.d64", std::ios::binary)
            .write(reinterpret_cast<const char *>(d64.data()), static_cast<std::streamsize>(d64.size()));
    }
    vestrik::dos::DriveSettings settings;
    settings.image = (dir / "disk.d64").string();
    std::string reason;
    auto drive = vestrik::iec::sim::ChipDrive::open(settings, &reason);
    if (!drive) {
        state.SkipWithError(reason.c_str());
        return;
    }
    vestrik::iec::sim::Bus bus;
    bus.attach(*drive);
    bus.advance(vestrik::iec::milliseconds(1500)); // through the power-on self-test
    std::copy(std::begin(read_forever), std::end(read_forever), drive->drive().memory().ram() + read_forever_start);
    drive->execute(read_forever_start);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bus.advance(bus.now() + static_cast<vestrik::iec::Nanoseconds>(span) * 1000);
        const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;
        figures()["bus"].push_back(host.count());
    }
    state.counters["wire_changes"] = static_cast<double>(bus.changes());
    fs::remove_all(dir);
}

BENCHMARK(BM_Board)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ChipDriveOnBus)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

void summary() {
    const double host = vestrik_bench::median_of(figures()["m6502"]);
    if (host <= 0) return;
    const double real = static_cast<double>(span) * 1e-6;
    std::printf("\nchip-level summary (medians of this run)\n");
    std::printf("  6502 alone, a polling loop through the bus: %.0f M cycles/s, %.0fx faster than the 1541 "
                "(target >= 20x: %s)\n",
                static_cast<double>(span) / host * 1e-6, real / host, real / host >= 20 ? "met" : "MISSED");
    for (const auto &[key, what] : {std::pair{"board", "1541 board reading every byte off the disk"},
                                    std::pair{"bus", "chip-level 1541 on the simulated bus, same program"}}) {
        const double taken = vestrik_bench::median_of(figures()[key]);
        if (taken > 0)
            std::printf("  %s: %.0fx faster than real time (target >= 20x: %s)\n", what, real / taken,
                        real / taken >= 20 ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, [] {}, summary); }
