// JiffyDOS against the standard protocol, in virtual bus time, over the
// plugin as a program reaches it: a 10 KB file read and a whole D64 disk
// read block by block (683 × "U1" and a 256-byte read), each with
// jiffydos=off and jiffydos=auto in the same run, on the sd2iec firmware
// (a drive written elsewhere, on a simulated AVR) and on the simulated
// 1541 with its JiffyDOS ROM; the file also on channel 0, where JiffyDOS's
// LOAD variant moves it. Besides: how much faster than real time the
// simulation with the firmware runs (host time against bus time). A
// summary with the figures follows the results.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "../common/whole_disk.h"
#include "vestrik.h"

namespace {

namespace fs = std::filesystem;
using vestrik_bench::blocks_on_disk;
using vestrik_bench::median_of;
constexpr unsigned char device = 8;
constexpr std::size_t file_size = 10240;

// A copy of a card image with its holes kept, so that 64 MiB cost what the
// files on it do.
bool copy_sparse(const fs::path &from, const fs::path &to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> block(1 << 16);
    off_t size = 0;
    for (ssize_t got; ok && (got = ::read(in, block.data(), block.size())) > 0; size += got) {
        bool zero = true;
        for (ssize_t i = 0; i < got && zero; ++i)
            zero = block[static_cast<std::size_t>(i)] == 0;
        ok = zero || ::pwrite(out, block.data(), static_cast<std::size_t>(got), size) == got;
    }
    ok = ok && ::ftruncate(out, size) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

[[noreturn]] void give_up(const std::string &why) {
    std::fprintf(stderr, "bench_iec_jiffydos: %s\n", why.c_str());
    std::exit(1);
}

// One drive on the simulated bus behind the plugin, opened through the
// library with a configuration of its own.
class Bus {
public:
    Bus(const fs::path &home, const std::string &keys) {
        fs::create_directories(home / "etc");
        std::ofstream(home / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=iec\n[iec]\nlocation=" << IEC_PLUGIN_PATH << "\nlines=sim\n" << keys;
        ::setenv("VESTRIK_HOME", home.c_str(), 1);
        if (cbm_driver_open_ex(&handle_, "iec") != 0)
            give_up("cannot open the iec plugin with " + keys);
        clock_ = function<long long (*)(cbm_handle)>("vestrik_iec_clock_ns");
        jiffy_ = function<unsigned long long (*)(cbm_handle)>("vestrik_iec_jiffydos_bytes");
    }
    ~Bus() { cbm_driver_close(handle_); }
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    cbm_handle handle() const { return handle_; }
    double seconds() const { return static_cast<double>(clock_(handle_)) * 1e-9; }
    unsigned long long jiffy_bytes() const { return jiffy_(handle_); }

    // The whole file on a channel (2: byte transfers; 0: a program's load,
    // the LOAD variant where JiffyDOS runs); its bytes.
    std::vector<unsigned char> read_file(const std::string &name, unsigned char channel) {
        std::vector<unsigned char> data;
        if (cbm_open(handle_, device, channel, name.data(), name.size()) != 0 || cbm_unlisten(handle_) != 0 ||
            cbm_talk(handle_, device, channel) != 0)
            give_up("cannot open " + name);
        unsigned char chunk[256];
        for (;;) {
            const int got = cbm_raw_read(handle_, chunk, sizeof chunk);
            if (got < 0)
                give_up("the read of " + name + " failed");
            data.insert(data.end(), chunk, chunk + got);
            if (got < static_cast<int>(sizeof chunk) || cbm_get_eoi(handle_))
                break;
        }
        cbm_untalk(handle_);
        cbm_close(handle_, device, channel);
        return data;
    }

    void read_disk(std::vector<unsigned char> &disk) {
        cbm_open(handle_, device, 2, "#", 1);
        cbm_unlisten(handle_);
        if (!vestrik_bench::read_whole_disk(handle_, device, disk.data()))
            give_up("a block was not read whole");
        cbm_close(handle_, device, 2);
    }

    void command(const std::string &text) { cbm_exec_command(handle_, device, text.data(), text.size()); }

private:
    template <typename F>
    F function(const char *name) {
        auto found = reinterpret_cast<F>(cbm_get_plugin_function_address(name));
        if (!found)
            give_up(std::string("the iec plugin does not export ") + name);
        return found;
    }

    cbm_handle handle_ = nullptr;
    long long (*clock_)(cbm_handle) = nullptr;
    unsigned long long (*jiffy_)(cbm_handle) = nullptr;
};

// Every bus of the run, each opened once: sd2iec and the simulated 1541,
// standard and JiffyDOS.
class Buses {
public:
    Buses() {
        std::string templ = (fs::temp_directory_path() / "iec-jiffydos-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            give_up("cannot make a scratch directory");
        directory_ = templ;
        const fs::path peer = IEC_SD2IEC_DIR;
        if (peer.empty() || !fs::exists(peer / "libsd2iec-peer.so"))
            give_up("the sd2iec firmware peer is not built (../shared/peers/sd2iec is needed)");
        original_ = peer / "sd.img.files";
        for (const char *mode : {"off", "auto"}) {
            const fs::path home = directory_ / (std::string("sd2iec-") + mode);
            fs::create_directories(home);
            if (!copy_sparse(peer / "sd.img", home / "card.img"))
                give_up("cannot copy the test card");
            sd2iec_[mode] = std::make_unique<Bus>(
                home, "kind=sd2iec\nfirmware=" + (peer / "sd2iec.elf").string() + "\ncard=" + (home / "card.img").string() +
                          "\npeer-library=" + (peer / "libsd2iec-peer.so").string() + "\njiffydos=" + mode + "\n");
        }
        // The simulated 1541's disk: formatted, one 10 KB program on it.
        const fs::path image = directory_ / "disk.d64";
        {
            Bus setup(directory_ / "setup", "image=" + image.string() + "\njiffydos=off\n");
            setup.command("N:BENCH,BE");
            std::vector<unsigned char> program(file_size);
            for (std::size_t i = 0; i < program.size(); ++i)
                program[i] = static_cast<unsigned char>(i * 131 + i / 254);
            cbm_open(setup.handle(), device, 1, "TEN", 3);
            cbm_unlisten(setup.handle());
            cbm_listen(setup.handle(), device, 1);
            cbm_raw_write(setup.handle(), program.data(), program.size());
            cbm_unlisten(setup.handle());
            cbm_close(setup.handle(), device, 1);
            program_ = program;
        }
        for (const char *mode : {"off", "auto"})
            simulated_[mode] = std::make_unique<Bus>(directory_ / (std::string("sim-") + mode),
                                                     "image=" + image.string() + "\njiffydos-rom=yes\njiffydos=" + mode +
                                                         "\n");
    }
    ~Buses() {
        sd2iec_.clear();
        simulated_.clear();
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    Bus &sd2iec(const char *mode) { return *sd2iec_.at(mode); }
    Bus &simulated(const char *mode) { return *simulated_.at(mode); }
    // The simulated 1541's 10 KB program, as written.
    const std::vector<unsigned char> &program() const { return program_; }
    fs::path original(const std::string &name) const { return original_ / name; }

private:
    fs::path directory_;
    fs::path original_;
    std::map<std::string, std::unique_ptr<Bus>> sd2iec_;
    std::map<std::string, std::unique_ptr<Bus>> simulated_;
    std::vector<unsigned char> program_;
};

Buses &buses() {
    static Buses instance;
    return instance;
}

std::map<std::string, std::vector<double>> &figures() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}

std::vector<unsigned char> file_of(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

// Which drive and which way: the benchmark's arguments.
enum Drive { sd2iec = 0, simulated = 1 };
enum Way { standard = 0, jiffydos = 1, load_variant = 2 };
const char *mode_of(int way) { return way == standard ? "off" : "auto"; }

Bus &bus_of(int drive, int way) {
    return drive == sd2iec ? buses().sd2iec(mode_of(way)) : buses().simulated(mode_of(way));
}

// A 10 KB file: TEN.PRG of the card, TEN on the simulated 1541's disk.
void BM_FileRead(benchmark::State &state) {
    const int drive = static_cast<int>(state.range(0));
    const int way = static_cast<int>(state.range(1));
    Bus &bus = bus_of(drive, way);
    const std::string name = drive == sd2iec ? "TEN.PRG" : "TEN";
    const std::vector<unsigned char> expected =
        drive == sd2iec ? file_of(buses().original("TEN.PRG")) : buses().program();
    const unsigned char channel = way == load_variant ? 0 : 2;
    for (auto _ : state) {
        const unsigned long long jiffy = bus.jiffy_bytes();
        const double start = bus.seconds();
        const auto data = bus.read_file(name, channel);
        const double took = bus.seconds() - start;
        if (data != expected)
            give_up("the file read differs from the original");
        if ((way == standard) != (bus.jiffy_bytes() == jiffy))
            give_up("JiffyDOS was used where it should not be, or not where it should");
        state.SetIterationTime(took);
    }
}

// A whole D64 block by block (sd2iec: the D64 on its card).
void BM_DiskRead(benchmark::State &state) {
    const int drive = static_cast<int>(state.range(0));
    const int way = static_cast<int>(state.range(1));
    Bus &bus = bus_of(drive, way);
    std::vector<unsigned char> disk(static_cast<std::size_t>(blocks_on_disk) * 256);
    for (auto _ : state) {
        // sd2iec reads the D64 on its card from inside it.
        if (drive == sd2iec)
            bus.command("CD:TEST.D64");
        const auto host_start = std::chrono::steady_clock::now();
        const double start = bus.seconds();
        bus.read_disk(disk);
        const double took = bus.seconds() - start;
        const std::chrono::duration<double> host = std::chrono::steady_clock::now() - host_start;
        if (drive == sd2iec) {
            bus.command("CD:_");
            if (disk != file_of(buses().original("TEST.D64")))
                give_up("the disk read differs from the card's D64");
        }
        state.SetIterationTime(took);
        if (drive == sd2iec && way == jiffydos)
            figures()["sd2iec host"].push_back(host.count());
        figures()[std::to_string(drive) + "/" + std::to_string(way)].push_back(took);
    }
}

// The host time of the whole disk over JiffyDOS with the firmware, as the
// benchmark's time: against its bus time (BM_DiskRead/0/1), how much
// faster than real time the simulation runs.
void BM_Sd2iecHostTime(benchmark::State &state) {
    Bus &bus = buses().sd2iec("auto");
    std::vector<unsigned char> disk(static_cast<std::size_t>(blocks_on_disk) * 256);
    for (auto _ : state) {
        state.PauseTiming();
        bus.command("CD:TEST.D64");
        state.ResumeTiming();
        bus.read_disk(disk);
        state.PauseTiming();
        bus.command("CD:_");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FileRead)
    ->ArgsProduct({{sd2iec, simulated}, {standard, jiffydos, load_variant}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_DiskRead)
    ->ArgsProduct({{sd2iec, simulated}, {standard, jiffydos}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Sd2iecHostTime)->Unit(benchmark::kMillisecond)->Iterations(1);

void summary() {
    const double sd2iec_standard = median_of(figures()["0/0"]);
    const double sd2iec_jiffy = median_of(figures()["0/1"]);
    const double simulated_standard = median_of(figures()["1/0"]);
    const double simulated_jiffy = median_of(figures()["1/1"]);
    const double host = median_of(figures()["sd2iec host"]);
    if (sd2iec_jiffy <= 0 || simulated_jiffy <= 0)
        return;
    std::printf("\nJiffyDOS summary (medians of this run, virtual bus time)\n");
    std::printf("  whole disk, sd2iec: standard %.1f s, JiffyDOS %.1f s (%.1fx)\n", sd2iec_standard, sd2iec_jiffy,
                sd2iec_standard / sd2iec_jiffy);
    std::printf("  whole disk, simulated 1541: standard %.1f s, JiffyDOS %.1f s (%.1fx)\n", simulated_standard,
                simulated_jiffy, simulated_standard / simulated_jiffy);
    if (host > 0)
        std::printf("  the simulation with the firmware: %.1fx faster than real time\n", sd2iec_jiffy / host);
}

} // namespace

int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, buses, summary); }
