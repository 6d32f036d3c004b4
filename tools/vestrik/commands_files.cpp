// Files by name: the directory, reading and writing files, scratch, rename
// and format.
#include "arguments.h"
#include "directory.h"
#include "disk_kind.h"
#include "disk_names.h"
#include "dos.h"
#include "drive_session.h"
#include "failure.h"
#include "host_files.h"
#include "interrupt.h"
#include "petscii_text.h"
#include "progress.h"
#include "tool.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace vestrik::tool {
namespace {

constexpr size_t progress_threshold = 4096;
// The blocks free on a freshly formatted 8250, the largest of the drives:
// no input beyond it fits on any disk, so reading stops there.
constexpr size_t largest_disk = 4133 * 254;

struct FileArguments {
    unsigned device = 8;
    std::string name;
    std::string host_file;
    std::string type; // "" = from the directory (read) or the host file (write)
    std::string new_name;
    bool json = false;
    bool replace = false;
    bool name_given = false; // NAME was on the command line, even as ""
    bool hex = false;        // name is the exact bytes in hexadecimal
};

const DirectoryEntry *entry_with_bytes(const Directory &directory, const std::string &bytes) {
    for (const DirectoryEntry &entry : directory.files)
        if (entry.bytes == bytes)
            return &entry;
    return nullptr;
}

// The library opens a relative file by its name alone and gives its records
// in order; the other types are named, so that the drive checks the type. A
// type the listing did not show sends the name alone.
int read_type(const std::string &type) { return vestrik_disk_type_from_name(type.c_str()); }

Directory read_directory(Bus &bus, unsigned device) {
    Bytes listing;
    read_file(bus, device, "$", VESTRIK_DISK_TYPE_UNKNOWN, listing, "reading the directory");
    return parse_listing(listing);
}

void list_directory(const Tool &tool, const FileArguments &arguments) {
    DriveSession session(tool.options);
    const Directory directory = read_directory(session.bus(), arguments.device);
    if (arguments.json) {
        const DiskKind kind = disk_kind(session.bus(), arguments.device);
        const ListedDrive drive{kind.drive, kind.geometry ? kind.geometry->name : "",
                                kind.geometry ? kind.geometry->total_sectors() : 0};
        print_directory_json(std::cout, directory, kind.geometry ? &drive : nullptr);
    } else
        print_directory(std::cout, directory);
}

// The disk type a host file's extension names (".prg", ".seq", ".usr"; ""
// for any other), and the file's name without its directory and extension,
// the name it gets on the disk unless NAME is given.
std::string extension_type(const std::string &path, std::string *stem) {
    const auto slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    std::string type;
    // A leading dot starts a hidden file's name, not an extension.
    if (dot != std::string::npos && dot != 0) {
        type = base.substr(dot + 1);
        for (char &c : type)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (type != "prg" && type != "seq" && type != "usr")
            type.clear();
        base.erase(dot);
    }
    if (stem)
        *stem = base;
    return type;
}

// The host file named after a name on the disk: it stays in the current
// directory whatever the disk holds, as a "/" becomes "_".
std::string host_name_for(std::string name, const std::string &type) {
    for (char &c : name)
        if (c == '/' || c == '\0')
            c = '_';
    return name + "." + type;
}

// Whether writing path replaces a file that holds something: said in the
// report, as the shell's redirection replaces it without a word.
bool replaces_a_file(const std::string &path) {
    struct stat information {};
    return path != "-" && ::stat(path.c_str(), &information) == 0 && S_ISREG(information.st_mode) &&
           information.st_size > 0;
}

// How to reach the bytes a typed name cannot hold.
std::string hex_instead(const char *argument) {
    return format("give %s as its bytes with --hex (`vestrik dir DEV --json` shows each name's bytes as name_hex)",
                  argument);
}

void read_command(const Tool &tool, const FileArguments &arguments) {
    // A name that cannot be typed, and a path that cannot take the file,
    // are found before any bus traffic.
    std::string sent = arguments.hex ? std::string() : typed_to_petscii(arguments.name, "the name", hex_instead("NAME"));
    std::optional<OutputFile> output;
    bool replacing = false;
    if (!arguments.host_file.empty()) {
        replacing = replaces_a_file(arguments.host_file);
        output.emplace(arguments.host_file);
    }
    DriveSession session(tool.options);
    Bus &bus = session.bus();
    std::string name = arguments.name;
    std::string type = arguments.type;
    size_t expected = 0;
    const bool pattern = !arguments.hex && arguments.name.find_first_of("*?") != std::string::npos;
    if (arguments.hex) {
        const std::string bytes = from_hex(arguments.name);
        const Directory directory = read_directory(bus, arguments.device);
        sent = exact_name(directory, bytes, false, Matches::first, arguments.device);
        const DirectoryEntry *entry = entry_with_bytes(directory, bytes);
        name = entry ? entry->name : arguments.name;
        if (entry && type.empty())
            type = entry->type;
        expected = entry ? entry->blocks * 254u : 0;
    } else if (type.empty() || (pattern && arguments.host_file.empty())) {
        // The directory tells the type (and the real name behind a pattern,
        // which names the host file), so a SEQ or USR file reads without
        // --type. A name the listing does not show is still asked of the
        // drive, which then tells what it has.
        const Directory directory = read_directory(bus, arguments.device);
        if (const DirectoryEntry *entry = find_entry(directory, sent)) {
            name = entry->name;
            if (type.empty())
                type = entry->type;
            expected = entry->blocks * 254u;
        }
    }
    const std::string host_file = arguments.host_file.empty()
                                      ? (type.empty() ? host_name_for(name, "prg") : host_name_for(name, type))
                                      : arguments.host_file;
    if (!output) {
        replacing = replaces_a_file(host_file);
        output.emplace(host_file);
    }
    const std::string what = format("reading \"%s\"", name.c_str());
    // With --type the size is unknown until the end: then progress counts bytes.
    Progress progress("read " + name, expected, tool.options.quiet || (expected != 0 && expected < progress_threshold));
    Bytes data;
    try {
        read_file(bus, arguments.device, "0:" + sent, read_type(type), data, what,
                  [&progress](size_t done) { progress.update(done); });
    } catch (const Failure &failure) {
        progress.finish();
        if (!is_interruption(failure.status()) || output->written_through())
            throw;
        output->write(data);
        const std::string partial = output->keep_partial();
        fail(failure.status(), format("%s: the %s of \"%s\" read so far are in %s", interruption().c_str(),
                                      counted(data.size(), "byte").c_str(), name.c_str(), partial.c_str()));
    }
    progress.finish();
    output->write(data);
    output->commit();
    if (!tool.options.quiet && host_file != "-")
        std::cerr << format("read \"%s\" (%s, %s) into %s%s\n", name.c_str(),
                            type.empty() ? "type not listed" : type.c_str(), counted(data.size(), "byte").c_str(),
                            host_file.c_str(), replacing ? ", replacing its old content" : "");
}

constexpr int disk_full = 72;

// The drive answers 72 both when its blocks run out and when the directory
// has no free entry left; the listing tells which, and only the second
// needs another advice than scratching big files. Rethrows the drive's
// failure when the listing cannot be read.
// After a write that failed or was cut short once the drive had opened the
// file: what is on the disk is incomplete, so it is scratched. The sentence
// that says what became of it.
std::string scratch_partial(Bus &bus, unsigned device, const std::string &bytes, const std::string &name,
                            bool replacing) {
    // The library closed the channel also when Ctrl-C broke off the
    // transfer, which makes the drive end the file, so that it can be
    // scratched.
    DriveStatus status{-1, "no answer", VESTRIK_BUS_OK, ""};
    try {
        status = run_command(bus, device, "S0:" + bytes, "scratching the incomplete file");
    } catch (const Failure &) {
    }
    if (status.code != 1)
        return format("the incomplete %s may be on the disk (scratching it gave %s): `vestrik scratch --hex %u "
                      "%s` removes it",
                      name.c_str(), status.text.c_str(), device, to_hex(bytes).c_str());
    // "01,files scratched,NN,00": NN counts them.
    const auto count_at = status.text.find(',', status.text.find(',') + 1);
    const bool none = count_at != std::string::npos && std::atoi(status.text.c_str() + count_at + 1) == 0;
    if (none)
        return "nothing of it stays on the disk";
    return format("the incomplete %s was scratched from the disk%s", name.c_str(),
                  replacing ? " (and with it the file it was to replace)" : "");
}

void explain_disk_full(Bus &bus, unsigned device, const std::string &what, size_t size, const Failure &failure,
                       const std::string &left) {
    // The failure as thrown, with what became of the partial file.
    const auto plain = [&] {
        if (left.empty())
            throw failure;
        throw Failure(failure.status(), format("%s\n  %s", failure.what(), left.c_str()), failure.drive_code());
    };
    std::optional<Directory> directory;
    try {
        directory = read_directory(bus, device);
    } catch (const Failure &) {
        plain();
    }
    const size_t needed = std::max<size_t>(1, (size + 253) / 254);
    if (!directory->blocks_free || *directory->blocks_free < needed)
        plain();
    fail(exit_drive_error,
         format("%s on device %u failed: 72,disk full: the directory is full (it holds %s) although %s are "
                "free.\n  try: scratch files to free directory entries (`vestrik scratch %u PATTERN`), or use "
                "another disk",
                what.c_str(), device, counted(directory->files.size(), "file").c_str(),
                counted(*directory->blocks_free, "block").c_str(), device));
}

void write_command(const Tool &tool, const FileArguments &arguments) {
    std::string stem;
    std::string type = extension_type(arguments.host_file, &stem);
    if (!arguments.type.empty())
        type = arguments.type;
    if (type.empty())
        type = "prg";
    if ((arguments.host_file == "-" || arguments.hex) && !arguments.name_given)
        fail(exit_usage, format("%s needs the NAME for the disk: vestrik write DEV %s NAME",
                                arguments.hex ? "--hex" : "writing standard input", arguments.hex ? "FILE" : "-"));
    std::string bytes;
    if (arguments.hex) {
        bytes = from_hex(arguments.name);
        check_new_bytes(bytes, arguments.name, "the name");
    } else if (arguments.name_given) {
        bytes = new_name(arguments.name, "the name", hex_instead("NAME"));
    } else {
        bytes = new_name(stem, "the name taken from FILE", "give the name for the disk as NAME");
    }
    // As the listing will show it.
    const std::string name = listed_name(bytes, terminal_charset());
    const Bytes data = read_host_file(arguments.host_file, largest_disk,
                                      format("the largest disk holds (%zu bytes)", largest_disk));
    DriveSession session(tool.options);
    const std::string what = format("writing %s", name.c_str());
    Progress progress("write " + name, data.size(), tool.options.quiet || data.size() < progress_threshold);
    size_t written = 0;
    bool opened = false;
    try {
        // "@0:" replaces a file of the name; it is not part of the name.
        write_file(session.bus(), arguments.device, (arguments.replace ? "@0:" : "0:") + bytes,
                   vestrik_disk_type_from_name(type.c_str()), data, what, [&](size_t done) {
                       opened = true;
                       written = done;
                       progress.update(done);
                   });
    } catch (const Failure &failure) {
        progress.finish();
        // Nothing cut short may stay on the disk looking complete.
        const std::string left =
            opened ? scratch_partial(session.bus(), arguments.device, bytes, name, arguments.replace) : std::string();
        if (is_interruption(failure.status()))
            fail(failure.status(), format("%s: %zu of %s of %s were written as %s on device %u; %s",
                                          interruption().c_str(), written, counted(data.size(), "byte").c_str(),
                                          arguments.host_file.c_str(), name.c_str(), arguments.device, left.c_str()));
        if (failure.drive_code() == disk_full)
            explain_disk_full(session.bus(), arguments.device, what, data.size(), failure, left);
        if (!left.empty())
            throw Failure(failure.status(), format("%s\n  %s", failure.what(), left.c_str()), failure.drive_code());
        throw;
    }
    progress.finish();
    if (!tool.options.quiet)
        std::cerr << format("wrote %s as %s (%s, %s)%s\n", arguments.host_file.c_str(), name.c_str(), type.c_str(),
                            counted(data.size(), "byte").c_str(), arguments.replace ? ", replacing any file of the name" : "");
}

void dos_command(const Tool &tool, unsigned device, const std::string &command, const std::string &what) {
    DriveSession session(tool.options);
    const DriveStatus status = run_command(session.bus(), device, command, what);
    expect_success(status, device, what);
    if (!tool.options.quiet)
        std::cout << status.text << '\n';
}

// The third field of a status line: the file count of "01, files scratched".
int status_track(const DriveStatus &status) {
    const auto first = status.text.find(',');
    const auto second = first == std::string::npos ? first : status.text.find(',', first + 1);
    if (second == std::string::npos)
        return -1;
    return std::atoi(status.text.c_str() + second + 1);
}

void scratch(const Tool &tool, const FileArguments &arguments) {
    std::string pattern =
        arguments.hex ? std::string() : typed_to_petscii(arguments.name, "the pattern", hex_instead("PATTERN"));
    DriveSession session(tool.options);
    const std::string what = format("scratching \"%s\"", arguments.name.c_str());
    if (arguments.hex)
        pattern = exact_name(read_directory(session.bus(), arguments.device), from_hex(arguments.name), true,
                             Matches::only, arguments.device);
    const DriveStatus status = run_command(session.bus(), arguments.device, "S0:" + pattern, what);
    expect_success(status, arguments.device, what);
    if (status.code == 1 && status_track(status) == 0)
        fail(exit_drive_error, format("no file on device %u matches \"%s\": nothing was scratched (%s)\n  try: "
                                      "`vestrik dir %u` lists the names (locked files are not scratched)",
                                      arguments.device, arguments.name.c_str(), status.text.c_str(), arguments.device));
    if (!tool.options.quiet)
        std::cout << status.text << '\n';
}

void rename(const Tool &tool, const FileArguments &arguments) {
    const std::string new_bytes =
        new_name(arguments.new_name, "the new name",
                 "other bytes go to the drive as they are with `vestrik command --raw DEV` and the DOS command "
                 "R0:NEW=OLD");
    std::string old_name =
        arguments.hex ? std::string() : typed_to_petscii(arguments.name, "the name", hex_instead("OLD"));
    DriveSession session(tool.options);
    if (arguments.hex)
        old_name = exact_name(read_directory(session.bus(), arguments.device), from_hex(arguments.name), true,
                              Matches::first, arguments.device);
    const std::string what = format("renaming \"%s\" to \"%s\"", arguments.name.c_str(), arguments.new_name.c_str());
    // The drive's command names the new file first: R0:NEW=OLD.
    const DriveStatus status = run_command(session.bus(), arguments.device, "R0:" + new_bytes + "=" + old_name, what);
    expect_success(status, arguments.device, what);
    if (!tool.options.quiet)
        std::cout << status.text << '\n';
}

void format_disk(const Tool &tool, const FileArguments &arguments) {
    const std::size_t comma = arguments.name.find(',');
    const auto usage = [] {
        fail(exit_usage, "format needs NAME,ID: a disk name of up to 16 characters and a two-character id, "
                         "e.g. \"games,g1\"");
    };
    if (comma == std::string::npos || comma == 0 || comma + 1 == arguments.name.size())
        usage();
    const std::string instead = "other bytes go to the drive as they are with `vestrik command --raw DEV` and the "
                                "DOS command N0:NAME,ID";
    const std::string disk = new_name(arguments.name.substr(0, comma), "the disk name", instead);
    const std::string id = new_name(arguments.name.substr(comma + 1), "the disk id", instead);
    if (id.size() != 2)
        usage();
    dos_command(tool, arguments.device, "N0:" + disk + "," + id,
                format("formatting the disk as \"%s\"", arguments.name.c_str()));
}

} // namespace

std::string hex_help(const char *argument) {
    return std::string(argument) + " is the name's exact bytes in hexadecimal, as `dir --json` gives name_hex";
}

void add_file_commands(CLI::App &app, Tool &tool) {
    auto arguments = std::make_shared<FileArguments>();
    const auto add_type = [&arguments](CLI::App *command, const char *help, std::vector<std::string> types) {
        std::string names;
        for (const std::string &type : types)
            names += (names.empty() ? "" : ", ") + type;
        command->add_option("--type", arguments->type, std::string(help) + "; one of " + names)
            ->check(CLI::Validator(
                [types, names](std::string &text) -> std::string {
                    for (const std::string &type : types)
                        if (text == type)
                            return {};
                    return "the file type must be one of " + names + ", not \"" + text + "\"";
                },
                ""));
    };

    auto *dir = app.add_subcommand("dir", "List the disk: name and id, files with blocks and types, blocks free");
    add_device(*dir, arguments->device);
    dir->add_flag("--json", arguments->json, "Print the directory as JSON");
    runs(dir, tool, [&tool, arguments] { list_directory(tool, *arguments); });

    auto *read = app.add_subcommand("read", "Copy a file from the disk to the host");
    add_device(*read, arguments->device);
    read->add_option("NAME", arguments->name, "Name on the disk (* and ? match)")->required();
    read->add_option("FILE", arguments->host_file,
                     "Host file, - for standard output (default: NAME with the file type as extension); an "
                     "existing file is replaced, as a shell redirection does, and the report says so");
    add_type(read, "File type on the disk (default: as the directory lists it)", {"prg", "seq", "usr", "rel", "del"});
    read->add_flag("--hex", arguments->hex, hex_help("NAME"));
    runs(read, tool, [&tool, arguments] { read_command(tool, *arguments); });

    auto *write = app.add_subcommand("write", "Copy a host file onto the disk");
    add_device(*write, arguments->device);
    write->add_option("FILE", arguments->host_file, "Host file, - for standard input")->required();
    write->add_flag("--hex", arguments->hex, hex_help("NAME") + " (for bytes a typed name cannot hold)");
    auto *write_name =
        write->add_option("NAME", arguments->name, "Name on the disk (default: FILE without its directory and its "
                                                   "extension, whatever it is: note.txt is written as note)");
    add_type(write, "File type on the disk (default: FILE's extension .prg/.seq/.usr, else prg)",
             {"prg", "seq", "usr"});
    write->add_flag("--replace", arguments->replace,
                    "Replace a file of the same name (the DOS \"@0:\" form); without it an existing name is an error");
    runs(write, tool, [&tool, arguments, write_name] {
        arguments->name_given = write_name->count() > 0;
        write_command(tool, *arguments);
    });

    auto *scratch_command = app.add_subcommand("scratch", "Delete the files matching a pattern");
    add_device(*scratch_command, arguments->device);
    scratch_command->add_option("PATTERN", arguments->name, "Name or pattern (* and ? match)")->required();
    scratch_command->add_flag("--hex", arguments->hex, hex_help("PATTERN"));
    runs(scratch_command, tool, [&tool, arguments] { scratch(tool, *arguments); });

    auto *rename_command = app.add_subcommand("rename", "Rename a file: OLD becomes NEW");
    add_device(*rename_command, arguments->device);
    rename_command->add_option("OLD", arguments->name, "The file's present name (required)")->required();
    rename_command->add_option("NEW", arguments->new_name, "The new name (required)")->required();
    rename_command->add_flag("--hex", arguments->hex, hex_help("OLD"));
    runs(rename_command, tool, [&tool, arguments] { rename(tool, *arguments); });

    auto *format_command = app.add_subcommand("format", "Format the disk (all data is lost)");
    add_device(*format_command, arguments->device);
    format_command->add_option("DISK", arguments->name, "Disk name and two-character id, e.g. games,g1")->required();
    runs(format_command, tool, [&tool, arguments] { format_disk(tool, *arguments); });
}

} // namespace vestrik::tool
