// Runs the vestrik tool in a scratch VESTRIK_HOME of its own, with a
// generated configuration for the virtual drive and its own images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vestrik::tool::testing {

struct ToolRun {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

using Bytes = std::vector<std::uint8_t>;

// Which output stream of the tool is a terminal (a pseudo-terminal whose
// output the run captures); the others go to files.
enum class Terminal { none, out, err };

class ToolHome {
  public:
    ToolHome();
    ~ToolHome();
    ToolHome(const ToolHome &) = delete;
    ToolHome &operator=(const ToolHome &) = delete;

    const std::filesystem::path &path() const { return home_; }
    std::filesystem::path file(const std::string &name) const { return home_ / name; }
    std::filesystem::path configuration() const { return home_ / "etc" / "vestrik.conf"; }

    // Writes etc/vestrik.conf for the virtual drive at device on image
    // disk.d64, with extra lines added to its section.
    void configure(const std::string &extra = "", int device = 8);
    void write_configuration(const std::string &content);

    // Runs the tool with args; input becomes its standard input. environment
    // entries ("NAME=value") are added to the tool's environment; the entry
    // "VESTRIK_HOME" alone runs it without that variable.
    ToolRun run(const std::vector<std::string> &args, const std::string &input = "",
                const std::vector<std::string> &environment = {}, Terminal terminal = Terminal::none) const;

    // Runs script with sh in the home ($VESTRIK is the tool), standard
    // error into err; the exit status.
    int shell(const std::string &script, std::string *err = nullptr) const;

    static std::string tool();
    static std::string plugin();

  private:
    std::filesystem::path home_;
};

Bytes read_bytes(const std::filesystem::path &path);
void write_bytes(const std::filesystem::path &path, const Bytes &data);

// size bytes of a pattern that differs with seed and repeats no block.
Bytes patterned(size_t size, unsigned seed);

// The build tree the tests run against (VESTRIK_TEST_BUILD_DIR, else ".").
std::string test_build_dir();

// Shell words that bound the memory of the commands after them to about
// 400 MB: `ulimit -v`, or, under the address sanitizer (whose shadow memory
// cannot be reserved under that limit), the sanitizer's own limits on the
// resident size and on any one allocation.
std::string memory_limit();

// Writes the home's configuration with both the virtual drive ([vdrive])
// and the serial bus plugin on simulated wires ([iec], lines=sim), each on
// the home's disk.d64; iec_extra goes into [iec], default_plugin names the
// one used without -a.
void configure_with_bus(ToolHome &home, const std::string &iec_extra = "", const char *default_plugin = "vdrive");

// The last value of each wire in a VCD trace ('1' released, '0' pulled),
// by the trace's one-letter wire names.
std::map<char, char> final_wires(const std::filesystem::path &trace);

} // namespace vestrik::tool::testing
