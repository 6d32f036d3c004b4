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
void BM_M6502RealTime(benchmark::State &state) {
    for (auto _ : state) state.SetIterationTime(static_cast<double>(span) * 1e-6);
}

BENCHMARK(BM_M6502)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_M6502RealTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void summary() {
    const double host = vestrik_bench::median_of(figures()["m6502"]);
    if (host <= 0) return;
    const double real = static_cast<double>(span) * 1e-6;
    std::printf("\nchip-level summary (medians of this run)\n");
    std::printf("  6502 alone, a polling loop through the bus: %.0f M cycles/s, %.0fx faster than the 1541 "
                "(target >= 20x: %s)\n",
                static_cast<double>(span) / host * 1e-6, real / host, real / host >= 20 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, [] {}, summary); }
