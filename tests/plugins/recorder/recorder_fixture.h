// Test-side helpers for the recording plugin: a private VESTRIK_HOME with a
// generated configuration, and a handle on a recorder variant's script.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recorder.h"

namespace vestrik::test {

// Where the build tree keeps the plugins (<build>/lib/NAME.so): the build
// tree named by VESTRIK_TEST_BUILD_DIR, else the one holding the test
// program (<build>/bin), so that a test binary also runs on its own.
inline std::string plugin_path(const std::string &name) {
    std::filesystem::path build;
    if (const char *named = std::getenv("VESTRIK_TEST_BUILD_DIR"); named != nullptr) {
        build = named;
    } else {
        std::error_code ignored;
        build =
            std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().parent_path();
    }
    return (build / "lib" / (name + ".so")).string();
}

// A temporary directory that VESTRIK_HOME points at while the object lives;
// the configuration file is <home>/etc/vestrik.conf.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vestrik-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        directory_ = pattern;
        std::filesystem::create_directories(directory_ / "etc");
        if (const char *old = std::getenv("VESTRIK_HOME"); old != nullptr) {
            previous_ = old;
        }
        setenv("VESTRIK_HOME", directory_.c_str(), 1);
    }
    ~TemporaryHome() {
        if (previous_) {
            setenv("VESTRIK_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("VESTRIK_HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    std::filesystem::path configuration_path() const { return directory_ / "etc" / "vestrik.conf"; }
    void write_configuration(const std::string &text) const {
        std::ofstream(configuration_path(), std::ios::binary | std::ios::trunc) << text;
    }
    void remove_configuration() const { std::filesystem::remove(configuration_path()); }

private:
    std::filesystem::path directory_;
    std::optional<std::string> previous_;
};

// "[name]\nlocation=...\n" with an "Active" line when active is given.
inline std::string plugin_section(const std::string &name, const std::string &location,
                                  const char *active = nullptr) {
    std::string text = "[" + name + "]\nlocation=" + location + "\n";
    if (active != nullptr) {
        text += std::string("Active=") + active + "\n";
    }
    return text;
}

// Holds a recorder variant open, so that its script and record are shared
// with the library's own load of it and outlive the library's unload.
class Recorder {
public:
    explicit Recorder(const std::string &variant)
        : name_(variant), path_(plugin_path(variant)), library_(dlopen(path_.c_str(), RTLD_NOW)) {
        if (library_ == nullptr) {
            throw std::runtime_error("cannot load " + path_ + ": " + dlerror());
        }
        using Control = const recorder_api *(*)();
        auto control = reinterpret_cast<Control>(dlsym(library_, "recorder_control"));
        if (control == nullptr) {
            throw std::runtime_error(path_ + " has no recorder_control");
        }
        api_ = control();
        api_->reset();
    }
    // A hook the test installed is the test's to remove.
    ~Recorder() {
        api_->reset();
        dlclose(library_);
    }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    const recorder_api &operator*() const { return *api_; }
    const recorder_api *operator->() const { return api_; }

    // The record so far, one text per call.
    std::vector<std::string> calls() const {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < api_->call_count(); ++i) {
            texts.emplace_back(api_->call(i));
        }
        return texts;
    }
    // The record so far, then forgotten.
    std::vector<std::string> take_calls() const {
        std::vector<std::string> texts = calls();
        api_->clear_calls();
        return texts;
    }

private:
    std::string name_;
    std::string path_;
    void *library_;
    const recorder_api *api_ = nullptr;
};

} // namespace vestrik::test
