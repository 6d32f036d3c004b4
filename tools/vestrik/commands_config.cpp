// The configuration file through the library's configuration store: get,
// set, list and remove values.
#include "bus.h"
#include "failure.h"
#include "file_lock.h"
#include "owned.h"
#include "tool.h"

#include <CLI/CLI.hpp>

#include <vestrik.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <iostream>
#include <memory>
#include <vector>

namespace vestrik::tool {
namespace {

// One instance is shared by the four subcommands. An empty key carries meaning: the section word
// may still be SECTION.KEY, or, for remove, name a whole section.
struct ConfigArguments {
    std::string file; // "" = the library's default file
    std::string section;
    std::string key;
    std::string value;
};

std::string file_name(const ConfigArguments &arguments) {
    if (!arguments.file.empty())
        return arguments.file;
    // The library's string is owned here and copied into the result before it is released. A null
    // name becomes an empty path.
    LibraryString name(configuration_get_default_filename());
    return name ? name.get() : "";
}

// Why path cannot be the configuration file, or "" when nothing is known
// against it: the library alone would report a directory as a read error.
std::string unusable_file(const std::string &path, bool create) {
    struct stat information {};
    // A missing file is no obstacle when it may be created, but ends a read. Other stat failures,
    // such as a directory on the way that may not be searched, are reported in the system's words.
    if (::stat(path.c_str(), &information) != 0)
        return errno == ENOENT ? (create ? "" : "it does not exist") : std::strerror(errno);
    if (S_ISDIR(information.st_mode))
        return "it is a directory, not a file";
    if (!S_ISREG(information.st_mode))
        return "it is not a regular file (a device, a pipe or a socket)";
    if (::access(path.c_str(), R_OK) != 0)
        return "no permission to read it";
    return {};
}

// Gives a usable handle or does not return, so callers need no check of their own. With create
// set, a missing file is accepted; get, list and remove pass false and fail on it instead.
Configuration open_configuration(const std::string &path, bool create) {
    const std::string problem = unusable_file(path, create);
    // A known problem skips the library call and leaves the handle null, so both kinds of failure
    // reach the one message below, with the reason added when there is one.
    Configuration configuration(!problem.empty() ? nullptr
                                : create         ? vestrik_configuration_create(path.c_str())
                                                 : vestrik_configuration_open(path.c_str()));
    if (!configuration)
        fail(exit_no_driver, format("cannot %s the configuration file %s%s%s.\n  try: --file PATH, or "
                                    "VESTRIK_HOME=<dir> for <dir>/etc/vestrik.conf",
                                    create ? "create" : "read", path.c_str(), problem.empty() ? "" : ": ",
                                    problem.c_str()));
    return configuration;
}

// Takes the configuration by value: the caller gives up its handle, and changes count as stored
// only once this returns. set and remove call it as their last step, while their lock is still
// held.
void close_configuration(Configuration configuration, const std::string &path) {
    // Cleared so that an error left over from an earlier call is not blamed on this write; if it
    // is still 0 after a failure, a general text is used.
    errno = 0;
    // release() gives up ownership before the library closes the handle, so the destructor of the
    // parameter does not close it a second time.
    if (vestrik_configuration_close(configuration.release()) != 0) {
        // Saved at once, since building the message may itself change errno.
        const int error = errno;
        fail(exit_host_file, format("cannot write the configuration file %s: %s; it keeps its old content",
                                    path.c_str(), error != 0 ? std::strerror(error) : "the write failed"));
    }
}

std::string value_of(configuration_handle configuration, const std::string &section, const std::string &key) {
    char *value = nullptr;
    if (vestrik_configuration_get_data(configuration, section.c_str(), key.c_str(), &value) != 0)
        fail(exit_drive_error,
             format("the configuration has no key \"%s\" in section [%s]", key.c_str(), section.c_str()));
    // Frees the library's copy on leaving the function, which is after the returned std::string
    // has been built from it. A key stored without a value gives "".
    const LibraryString owned(value);
    return value ? value : "";
}

void get(const ConfigArguments &arguments) {
    const std::string path = file_name(arguments);
    Configuration configuration = open_configuration(path, false);
    std::cout << value_of(configuration.get(), arguments.section, arguments.key) << '\n';
}

// "vdrive.model" names section and key in one word, as git's configuration
// does; the key is what follows the last dot, so a section may hold dots.
void split_dotted(ConfigArguments &arguments) {
    // A key given as its own word leaves the section untouched, dots included.
    if (!arguments.key.empty())
        return;
    const auto dot = arguments.section.rfind('.');
    // Both halves must be non-empty: "vdrive", ".model" and "vdrive." are all refused.
    if (dot == std::string::npos || dot == 0 || dot + 1 == arguments.section.size())
        fail(exit_usage, format("give SECTION KEY or SECTION.KEY, not \"%s\" alone (e.g. vdrive.model)",
                                arguments.section.c_str()));
    // The key is copied out before the section is cut, because it lies in the part being erased.
    // "a.b.c" gives section "a.b" and key "c".
    arguments.key = arguments.section.substr(dot + 1);
    arguments.section.erase(dot);
}

// What a file of lines cannot hold, each with the way it would read back
// otherwise: a key, section or value refused here is never half stored.
struct Unstorable {
    const char *part; // "key", "value", "section"
    bool (*holds)(const std::string &text);
    const char *why;
};
// The order matters: check_storable stops at the first rule that holds, so the rules for empty
// names must stay ahead of those calling front() or back(), which need at least one character. An
// empty value is allowed, hence the emptiness test inside the last rule.
constexpr Unstorable unstorable[] = {
    {"section", [](const std::string &t) { return t.empty(); }, "a section needs a name"},
    {"key", [](const std::string &t) { return t.empty(); }, "a key needs a name"},
    {"key", [](const std::string &t) { return t.find('=') != std::string::npos; },
     "a key cannot hold '=': the file would read what follows it as the value"},
    {"key", [](const std::string &t) { return t.find('#') != std::string::npos; },
     "a key cannot hold '#': the file would read the rest of the line as a comment"},
    {"key", [](const std::string &t) { return t.front() == '['; },
     "a key cannot start with '[': the file would read the line as a section header"},
    {"key", [](const std::string &t) { return t.front() == ' ' || t.back() == ' ' || t.front() == '\t' || t.back() == '\t'; },
     "a key cannot start or end with a blank: the library would read the blank as part of the key"},
    {"section", [](const std::string &t) { return t.find('#') != std::string::npos; },
     "a section name cannot hold '#': the file would read the rest of the header as a comment"},
    {"value", [](const std::string &t) { return t.find('#') != std::string::npos; },
     "a value cannot hold '#': the file would read the rest of it as a comment"},
    {"value", [](const std::string &t) { return !t.empty() && (t.back() == ' ' || t.back() == '\t'); },
     "a value cannot end with a blank: the file does not keep blanks before the end of a line"},
};

void check_storable(const ConfigArguments &arguments) {
    for (const auto &[part, text] : {std::pair{"section", &arguments.section}, std::pair{"key", &arguments.key},
                                     std::pair{"value", &arguments.value}}) {
        // Tested for all three parts ahead of the table. The text goes through printable so that
        // the message stays on one line, a line feed showing as \x0a.
        if (text->find_first_of("\r\n") != std::string::npos)
            fail(exit_usage, format("cannot store the %s %s: it holds a line end, and each entry is one line "
                                    "of the file",
                                    part, printable(*text).c_str()));
        for (const Unstorable &rule : unstorable)
            if (std::string_view(rule.part) == part && rule.holds(*text))
                fail(exit_usage, format("cannot store the %s \"%s\": %s", part, text->c_str(), rule.why));
    }
}

void set(const ConfigArguments &arguments) {
    // Refuses bad input before a directory is made, the lock is taken or the file is opened.
    check_storable(arguments);
    const std::string path = file_name(arguments);
    // A first `config set` on a fresh prefix or home has no etc/ yet.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // Selects the forms of the filesystem calls that do not throw, so a failure ends in the tool's
    // own message. A bare file name has an empty parent and needs no directory.
    std::error_code error;
    if (!parent.empty() && !std::filesystem::exists(parent, error) &&
        !std::filesystem::create_directories(parent, error))
        fail(exit_no_driver, format("cannot create the directory %s for the configuration file: %s",
                                    parent.c_str(), error.message().c_str()));
    // The whole read-change-write under one lock: a concurrent `config set`
    // or `remove` changes the file before or after, never in between.
    const FileLock lock(path, true);
    // Declared after the lock and therefore destroyed before it, so on an early failure too the
    // handle is gone by the time the lock is released.
    Configuration configuration = open_configuration(path, true);
    if (vestrik_configuration_set_data(configuration.get(), arguments.section.c_str(), arguments.key.c_str(),
                                       arguments.value.c_str()) != 0)
        fail(exit_drive_error, format("cannot store %s in section [%s]: the configuration store refused it (out of "
                                      "memory?)",
                                      arguments.key.c_str(), arguments.section.c_str()));
    close_configuration(std::move(configuration), path);
}

// Filled by the library's callbacks. They are plain functions that cannot capture, so the lists
// reach them through the context pointer.
struct Listing {
    std::vector<std::string> sections;
    std::vector<std::string> keys;
};

void list(const ConfigArguments &arguments) {
    const std::string path = file_name(arguments);
    Configuration configuration = open_configuration(path, false);
    Listing listing;
    // Names are copied into the listing first, so the keys and values are looked up after this
    // walk has ended and not from inside its callback.
    vestrik_configuration_enum_sections(
        configuration.get(),
        [](configuration_handle, const char *section, void *context) {
            if (section != nullptr)
                static_cast<Listing *>(context)->sections.emplace_back(section);
            return 0;
        },
        &listing);
    // Without a SECTION argument there is nothing to miss: a configuration with no sections prints
    // nothing and succeeds. With one, this stays false until a name matches exactly.
    bool found = arguments.section.empty();
    for (const std::string &section : listing.sections) {
        if (!arguments.section.empty() && section != arguments.section)
            continue;
        found = true;
        // The listing is reused for each section. Keys left from the previous one would be looked
        // up in this section, and value_of would fail on the first it does not hold.
        listing.keys.clear();
        vestrik_configuration_enum_data(
            configuration.get(), section.c_str(),
            [](configuration_handle, const char *, const char *key, void *context) {
                if (key != nullptr && *key != '\0')
                    static_cast<Listing *>(context)->keys.emplace_back(key);
                return 0;
            },
            &listing);
        std::cout << '[' << section << "]\n";
        for (const std::string &key : listing.keys)
            std::cout << "  " << key << '=' << value_of(configuration.get(), section, key) << '\n';
    }
    if (!found)
        fail(exit_drive_error, format("the configuration has no section [%s]", arguments.section.c_str()));
}

// Works on its own copy of the arguments, since split_dotted may rewrite section and key. The lock
// is taken before the file is read and held until it is written, as in set.
void remove(ConfigArguments arguments) {
    const std::string path = file_name(arguments);
    const FileLock lock(path, false);
    Configuration configuration = open_configuration(path, false);
    bool removed = false;
    if (arguments.key.empty()) {
        // One word is a whole section, or else SECTION.KEY as get and set
        // take it: a section's name may hold dots.
        removed = vestrik_configuration_section_remove(configuration.get(), arguments.section.c_str()) == 0;
        const auto dot = arguments.section.rfind('.');
        // The same conditions as in split_dotted, so its usage failure cannot occur here. For
        // "a.b", section [a.b] is tried first, then key "b" in section [a]; a plain "vdrive" goes
        // on to the message about a missing section.
        if (!removed && dot != std::string::npos && dot != 0 && dot + 1 != arguments.section.size()) {
            // Kept for the message, because split_dotted cuts the section down to the part before
            // the last dot.
            const std::string whole = arguments.section;
            split_dotted(arguments);
            removed = vestrik_configuration_entry_remove(configuration.get(), arguments.section.c_str(),
                                                         arguments.key.c_str()) == 0;
            if (!removed)
                fail(exit_drive_error, format("the configuration has no section [%s] and no key \"%s\" in section "
                                              "[%s]",
                                              whole.c_str(), arguments.key.c_str(), arguments.section.c_str()));
        }
    } else {
        // With a separate KEY the section is taken literally, and one with dots in its name is not
        // split.
        removed = vestrik_configuration_entry_remove(configuration.get(), arguments.section.c_str(),
                                                     arguments.key.c_str()) == 0;
    }
    // A failure ends the command before anything is marked as changed or written.
    if (!removed)
        fail(exit_drive_error, arguments.key.empty()
                                   ? format("the configuration has no section [%s]", arguments.section.c_str())
                                   : format("the configuration has no key \"%s\" in section [%s]",
                                            arguments.key.c_str(), arguments.section.c_str()));
    // A removal alone leaves the handle unchanged and would never be written:
    // storing and removing a scratch section marks it changed without
    // leaving a trace in the file.
    static const char scratch[] = "vestrik tool: pending removal";
    // The store has to come before the removal: it is what marks the handle as changed, and the
    // removal then takes the scratch section out again before the file is written.
    vestrik_configuration_set_data(configuration.get(), scratch, "k", "");
    vestrik_configuration_section_remove(configuration.get(), scratch);
    close_configuration(std::move(configuration), path);
}

} // namespace

void add_config_commands(CLI::App &app, Tool &tool) {
    // Shared ownership, because the parser fills these fields and the command actions read them
    // after this function has returned.
    auto arguments = std::make_shared<ConfigArguments>();
    auto *config = app.add_subcommand("config", "Read and change the configuration file");
    config->add_option("--file", arguments->file, "The file to work on (default: the library's configuration file)");
    config->require_subcommand(1);

    auto *get_command =
        config->add_subcommand("get", "Print the value of KEY in SECTION (`get vdrive model` or `get vdrive.model`)");
    get_command->add_option("SECTION", arguments->section, "The section, or SECTION.KEY (required)")->required();
    get_command->add_option("KEY", arguments->key, "The key");
    // The split happens here, so that get itself always works with a separate section and key.
    runs(get_command, tool, [arguments] {
        split_dotted(*arguments);
        get(*arguments);
    });

    auto *set_command = config->add_subcommand(
        "set", "Store VALUE for KEY in SECTION (`set vdrive model 1571` or `set vdrive.model 1571`); the file, "
               "its directory and the section are made when missing");
    set_command->add_option("SECTION", arguments->section, "The section, or SECTION.KEY (required)")->required();
    // With SECTION.KEY the second word is the value.
    set_command->add_option("KEY", arguments->key, "The key")->required();
    set_command->add_option("VALUE", arguments->value, "The value (required)");
    runs(set_command, tool, [arguments, set_command] {
        // Counts the words given instead of testing for an empty value, so `set vdrive model ""`
        // stores an empty value under vdrive and model.
        if (set_command->get_option("VALUE")->count() == 0) {
            // `set vdrive.model 1571` arrives with section "vdrive.model" and key "1571". The key
            // moves to the value and must then be cleared, since split_dotted does nothing while a
            // key is present; the result is vdrive, model and 1571.
            arguments->value = arguments->key;
            arguments->key.clear();
            split_dotted(*arguments);
        }
        set(*arguments);
    });

    auto *list_command = config->add_subcommand("list", "Show the sections and their keys");
    list_command->add_option("SECTION", arguments->section, "Only this section");
    // The section is not split here: "a.b" lists the section of that name, never a single key.
    runs(list_command, tool, [arguments] { list(*arguments); });

    auto *remove_command = config->add_subcommand(
        "remove", "Remove KEY from SECTION (`remove vdrive model` or `remove vdrive.model`), or the whole SECTION");
    remove_command->add_option("SECTION", arguments->section, "The section, or SECTION.KEY (required)")->required();
    remove_command->add_option("KEY", arguments->key, "The key (default: the whole section)");
    // Unlike get and set, the word is passed on unsplit, because remove first has to try it as the
    // name of a whole section.
    runs(remove_command, tool, [arguments] { remove(*arguments); });
}

} // namespace vestrik::tool
