// Opens arbitrary bytes as a configuration, runs lookups, stores, removals
// and walks chosen by the input, writes the result back and reads that file
// again: written back once more, it must come out byte for byte the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "configuration/configuration.h"
#include "support/strings.h"

namespace {

namespace store = vestrik::configuration;

// tmpfs when there is one: a write-back syncs its file, which on a disk
// would make every run wait for it.
const std::string &scratch_path() {
    static const std::string path = [] {
        const char *directory = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(directory) + "/vestrik-fuzz-" + std::to_string(::getpid()) + ".conf";
    }();
    return path;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "configuration fuzz: %s\n", what);
    std::abort();
}

// Texts reach the store as C strings, so they end at a NUL.
std::string text(FuzzedDataProvider &input, std::size_t limit) {
    return input.ConsumeRandomLengthString(limit).c_str();
}

// A name that is often one the file already holds.
std::string pick_name(FuzzedDataProvider &input) {
    static const char *const common[] = {"", "s", "plugins", "default", "a", "k", "[x", "a b"};
    if (input.ConsumeBool()) {
        return common[input.ConsumeIntegralInRange<std::size_t>(0, std::size(common) - 1)];
    }
    return text(input, 24);
}

int walk_section(configuration_handle handle, const char *section, void *) {
    // Every named section hands out its entries; the first of each name is
    // the one a lookup finds.
    if (section != nullptr && store::find_section(handle, section) == nullptr) {
        fail("walked section not found by name");
    }
    return 0;
}

int walk_entry(configuration_handle handle, const char *section, const char *key, void *) {
    char *value = nullptr;
    if (store::get_data(handle, section, key, &value) != 0) {
        fail("walked entry not found by its key");
    }
    vestrik::support::release_string(value);
    return 0;
}

void exercise(configuration_handle handle, FuzzedDataProvider &input) {
    for (int step = 0; step < 16 && input.remaining_bytes() > 0; ++step) {
        const std::string section = pick_name(input);
        const std::string key = pick_name(input);
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            char *value = nullptr;
            if (store::get_data(handle, section.c_str(), key.c_str(), &value) == 0) {
                vestrik::support::release_string(value);
            }
            break;
        }
        case 1: {
            const std::string value = text(input, 32);
            if (store::set_data(handle, section.c_str(), key.c_str(), value.c_str()) == 0) {
                char *stored = nullptr;
                if (store::get_data(handle, section.c_str(), key.c_str(), &stored) != 0 ||
                    value != stored) {
                    fail("stored value not found");
                }
                vestrik::support::release_string(stored);
            }
            break;
        }
        case 2:
            store::entry_remove(handle, section.c_str(), key.c_str());
            break;
        case 3:
            store::section_remove(handle, section.c_str());
            break;
        case 4:
            store::enum_sections(handle, walk_section, nullptr);
            break;
        default:
            store::enum_data(handle, section.c_str(), walk_entry, nullptr);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input{data, size};
    const std::string &path = scratch_path();
    const std::string content = input.ConsumeRandomLengthString(4096);
    write_file(path, content);

    configuration_handle handle = store::open(path.c_str());
    if (handle == nullptr) {
        fail("open of an existing file failed");
    }
    const bool complete = !handle->incomplete;
    exercise(handle, input);
    handle->changed = true;
    const int first = store::close(handle);
    if (!complete) {
        // A file the store could not hold whole is never replaced.
        if (first != 1 || read_file(path) != content) {
            fail("incompletely read file was written back");
        }
        return 0;
    }
    if (first != 0) {
        fail("write-back failed");
    }
    const std::string written = read_file(path);

    handle = store::open(path.c_str());
    if (handle == nullptr || handle->incomplete) {
        fail("written file cannot be read whole");
    }
    handle->changed = true;
    if (store::close(handle) != 0) {
        fail("second write-back failed");
    }
    if (read_file(path) != written) {
        fail("the file read back does not write back the same");
    }
    return 0;
}
