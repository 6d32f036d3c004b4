// A scratch directory per test, and whole-file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vestrik.h"

namespace vestrik::testing {

// A file that cannot be opened also reads as "", so a test that cares about the difference must
// ask exists as well.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// Releases a heap string from the library.
struct Text {
    char *text = nullptr;
    Text() = default;
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { cbmlibmisc_strfree(text); }
    // For calls that store a new string through the pointer. A text already held is not released
    // first, so use it once per object.
    char **out() { return &text; }
    std::string str() const { return text != nullptr ? text : "(null)"; }
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vestrik-config-XXXXXX").string();
        // mkdtemp replaces the six X in place, hence the writable string. A failure here is fatal,
        // and GoogleTest then skips the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        path = directory + "/test.conf";
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Opens content written to path; the test closes the handle.
    configuration_handle open_with(const std::string &content) {
        write_file(path, content);
        return vestrik_configuration_open(path.c_str());
    }

    // Value of key in section, or "(missing)".
    static std::string lookup(configuration_handle handle, const char *section, const char *key) {
        Text value;
        // Any non-zero result counts as missing, whatever the cause.
        if (vestrik_configuration_get_data(handle, section, key, value.out()) != 0) {
            return "(missing)";
        }
        return value.str();
    }

    std::string directory;
    // Only a name after SetUp; the file appears once a test writes or creates it.
    std::string path;
};

} // namespace vestrik::testing
