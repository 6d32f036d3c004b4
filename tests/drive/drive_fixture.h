// Binds the drive model plugin through a generated configuration file in a
// temporary VESTRIK_HOME and hands each test a fresh model.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "drive_model.h"
#include "vestrik.h"

namespace drive_test {

using drive_model::Fault;
using drive_model::forever;
using drive_model::Operation;

// The bus address the tests use; it appears as the 8 in trace lines such as "listen 8 15".
inline constexpr unsigned char device = 8;

// A test scripts faults and memory through model, calls the library through handle, and then reads
// the recorded calls back. The model belongs to the plugin, so neither pointer should be used
// after TearDown has closed the driver.
class DriveTest : public ::testing::Test {
  protected:
    // The plugin section the driver is opened with.
    virtual const char *plugin() const { return "drive_model"; }

    void SetUp() override {
        namespace fs = std::filesystem;
        // mkdtemp overwrites the six X in place, so this must be a writable string; afterwards it
        // holds the real directory name.
        std::string pattern = (fs::temp_directory_path() / "vestrik-drive-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        fs::create_directories(home_ / "etc");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the driver is opened. There is one section for each plugin build, and
        // plugin() selects between them.
        std::ofstream(home_ / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=drive_model\n\n"
            << "[drive_model]\nlocation=" << DRIVE_MODEL_PATH << "\n\n"
            << "[drive_model_no_pp]\nlocation=" << DRIVE_MODEL_NO_PP_PATH << "\n";
        ASSERT_EQ(setenv("VESTRIK_HOME", home_.c_str(), 1), 0);

        ASSERT_EQ(cbm_driver_open_ex(&handle, plugin()), 0);
        // Set only after a successful open. A failed assertion leaves SetUp early, but TearDown
        // still runs and must not close a handle that was never opened.
        opened_ = true;
        using State = drive_model::Model *(*)();
        // Looking the accessor up in the loaded plugin gives the test the same model object that
        // the driver calls reach.
        const auto state =
            reinterpret_cast<State>(cbm_get_plugin_function_address("drive_model_state"));
        ASSERT_NE(state, nullptr);
        model = state();
        // Clears recorded calls and scripted faults, so that traces and call numbers begin with
        // the test's own traffic.
        model->reset();
    }

    void TearDown() override {
        if (opened_) {
            cbm_driver_close(handle);
        }
        // The overload with an error code reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Calls are numbered from 0 for each operation separately. With first 2 and count forever, two
    // LISTENs go through and the third and later ones return value.
    void fail(Operation operation, std::size_t first, std::size_t count, int value) {
        model->faults.push_back(Fault{operation, first, count, value});
    }

    std::vector<std::string> trace() const { return drive_model::describe(model->calls); }

    // The memory commands written, in order, as trace lines.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        for (const std::string &line : trace()) {
            // rfind with position 0 looks at the start of the line only, which makes it a prefix
            // test; M-R and M-W both match.
            if (line.rfind("write M-", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::size_t count(Operation operation) const {
        std::size_t n = 0;
        for (const auto &call : model->calls) {
            n += call.operation == operation ? 1 : 0;
        }
        return n;
    }

    // Each "M-W" command with the data write that followed it: the drive
    // address and the bytes.
    std::vector<std::pair<unsigned, std::vector<unsigned char>>> memory_writes() const {
        std::vector<std::pair<unsigned, std::vector<unsigned char>>> writes;
        const auto &calls = model->calls;
        // Writing the bound as i + 1 leaves room for the following call and also holds for an
        // empty list, where size() - 1 would wrap round.
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            const auto &bytes = calls[i].bytes;
            if (calls[i].operation == Operation::raw_write && bytes.size() == 6 &&
                bytes[0] == 'M' && bytes[1] == '-' && bytes[2] == 'W' &&
                calls[i + 1].operation == Operation::raw_write) {
                // The address comes low byte first: 03 18 gives 0x03 | 0x18 << 8 = 0x1803.
                writes.emplace_back(bytes[3] | (bytes[4] << 8), calls[i + 1].bytes);
            }
        }
        return writes;
    }

    cbm_handle handle = nullptr;
    drive_model::Model *model = nullptr;

  private:
    std::filesystem::path home_;
    bool opened_ = false;
};

// Lines repeated: a group of trace lines n times over.
inline std::vector<std::string> repeated(const std::vector<std::string> &group, std::size_t n) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < n; ++i) {
        lines.insert(lines.end(), group.begin(), group.end());
    }
    return lines;
}

inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto &part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

} // namespace drive_test
