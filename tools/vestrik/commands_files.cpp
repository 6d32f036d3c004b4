// Files by name: the directory, reading and writing files, scratch, rename
// and format.
#include "arguments.h"
#include "directory.h"
#include "disk_kind.h"
#include "disk_names.h"
#include "disk_writes.h"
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
    bool unclosed = false;   // read a file never closed, in the drive's modify mode
    bool force = false;
};

// The library opens a relative file by its name alone and gives its records
// in order; the other types are named, so that the drive checks the type. A
// type the listing did not show sends the name alone.
int read_type(const std::string &type) { return vestrik_disk_type_from_name(type.c_str()); }

// A listing is whole when it ends with its blocks-free line; a JSON
// listing also needs the drive that answered. Either cut short is an
// error: a script would take it for all there is.
void list_directory(const Tool &tool, const FileArguments &arguments) {
    DriveSession session(tool.options);
    const unsigned device = arguments.device;
    const Directory directory = read_directory(session.bus(), device);
    const auto incomplete = [&] {
        fail(exit_drive_error, format("the listing from device %u ended before its last line (blocks free): it may "
                                      "lack files.\n  try: run it again; `vestrik status %u`",
                                      device, device));
    };
    if (!arguments.json) {
        print_directory(std::cout, directory);
        if (!directory.blocks_free)
            incomplete();
        return;
    }
    if (!directory.blocks_free)
        incomplete();
    const DiskKind kind = disk_kind(session.bus(), device);
    if (kind.drive.empty())
        fail(exit_drive_error, format("the drive on device %u did not answer the identification (%s), so the listing "
                                      "would lack the drive's model, kind and totals; nothing was printed.\n  try: "
                                      "run it again; `vestrik dir %u` lists the disk without them",
                                      device,
                                      (kind.failure.bus_reason.empty() ? vestrik_bus_error_text(kind.failure.bus_error)
                                                                       : kind.failure.bus_reason.c_str()),
                                      device));
    const ListedDrive drive{kind.drive, kind.geometry ? kind.geometry->name : "",
                            kind.geometry ? kind.geometry->total_sectors() : 0};
    print_directory_json(std::cout, directory, &drive);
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
// directory whatever the disk holds, as a "/" becomes "_". A name that ends
// in its type already (a file TEN.PRG on a memory card's own filesystem,
// which the drive lists as "ten.prg", a program) takes no second one.
std::string host_name_for(std::string name, const std::string &type) {
    for (char &c : name)
        if (c == '/' || c == '\0')
            c = '_';
    const std::string extension = "." + type;
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    if (name.size() > extension.size() &&
        std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()), same))
        return name;
    return name + extension;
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

constexpr int write_file_open = 60;
constexpr int file_not_found = 62;

// A file the listing shows as never closed ("*"): the drive does not read
// it as it stands.
[[noreturn]] void never_closed(const DirectoryEntry &entry, unsigned device) {
    const std::string name = listed_name(entry.bytes, terminal_charset());
    fail(exit_drive_error,
         format("%s on device %u was never closed (listed with *: the write that made it did not end), so the drive "
                "does not read it as it stands.\n  try: `vestrik read --unclosed %u %s` reads what its blocks hold "
                "through the drive's modify mode (,M), where the drive has it (DOS 2.6 and later: the 1541, 2031, "
                "1570, 1571 and 1581; not the 4040, 8050 and 8250); a "
                "validate (`vestrik command %u v`) would delete it",
                name.c_str(), device, device, name.c_str(), device));
}

// The open text of a read in the drive's modify mode: name,T,M.
std::string modify_mode_name(const std::string &name, const std::string &type) {
    static const std::pair<const char *, char> letters[] = {{"prg", 'P'}, {"seq", 'S'}, {"usr", 'U'}};
    for (const auto &[listed, letter] : letters)
        if (type == listed)
            return name + "," + letter + ",M";
    fail(exit_usage, format("--unclosed reads PRG, SEQ and USR files; %s", type.empty()
                                                                            ? "give the type with --type"
                                                                            : ("not " + type).c_str()));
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
    std::optional<DirectoryEntry> listed; // the entry the listing shows, when it was read
    bool listing_read = false;
    const bool pattern = !arguments.hex && arguments.name.find_first_of("*?") != std::string::npos;
    if (arguments.hex) {
        const std::string bytes = from_hex(arguments.name);
        const Directory directory = read_directory(bus, arguments.device);
        listing_read = true;
        sent = exact_name(directory, bytes, false, Matches::first, arguments.device);
        if (const DirectoryEntry *entry = entry_with_bytes(directory, bytes))
            listed = *entry;
    } else if (type.empty() || (pattern && arguments.host_file.empty()) || arguments.unclosed) {
        // The directory tells the type (and the real name behind a pattern,
        // which names the host file), so a SEQ or USR file reads without
        // --type. A name the listing does not show is still asked of the
        // drive, which then tells what it has.
        const Directory directory = read_directory(bus, arguments.device);
        listing_read = true;
        if (const DirectoryEntry *entry = find_entry(directory, sent))
            listed = *entry;
    }
    if (listed) {
        name = listed->name;
        if (type.empty())
            type = listed->type;
        expected = listed->blocks * 254u;
        if (!listed->closed && !arguments.unclosed)
            never_closed(*listed, arguments.device);
    }
    const std::string host_file = arguments.host_file.empty()
                                      ? (type.empty() ? host_name_for(name, "prg") : host_name_for(name, type))
                                      : arguments.host_file;
    if (!output) {
        replacing = replaces_a_file(host_file);
        output.emplace(host_file);
    }
    const std::string what = format("reading \"%s\"", name.c_str());
    // The modify mode names the type in the open itself.
    const std::string opened = arguments.unclosed ? modify_mode_name("0:" + sent, type) : "0:" + sent;
    const int open_type = arguments.unclosed ? VESTRIK_DISK_TYPE_UNKNOWN : read_type(type);
    // With --type the size is unknown until the end: then progress counts bytes.
    Progress progress("read " + name, expected, tool.options.quiet || (expected != 0 && expected < progress_threshold));
    Bytes data;
    try {
        read_file(bus, arguments.device, opened, open_type, data, what,
                  [&progress](size_t done) { progress.update(done); });
    } catch (const Failure &failure) {
        progress.finish();
        const int code = failure.drive_code();
        if ((code == file_not_found || code == write_file_open) && !is_interruption(failure.status())) {
            // What the listing shows of the name says more than the drive's
            // answer: a file never closed, or one that is there after all.
            if (!listing_read) {
                try {
                    const Directory directory = read_directory(bus, arguments.device);
                    if (const DirectoryEntry *entry = find_entry(directory, sent))
                        listed = *entry;
                } catch (const Failure &) {
                }
            }
            if (listed && !listed->closed && !arguments.unclosed)
                never_closed(*listed, arguments.device);
            if (listed && arguments.unclosed)
                fail(exit_drive_error, format("%s on device %u in the drive's modify mode failed: the drive answered "
                                              "%d, so its DOS may not have the modify mode (,M)",
                                              what.c_str(), arguments.device, code));
            if (listed && code == file_not_found)
                fail(exit_drive_error,
                     format("%s on device %u failed: the drive answered 62 (file not found), although the listing "
                            "shows %s (a %s file of %s): the drive did not get the whole name, as with a drive "
                            "slower than the bus allows or a failing bus.\n  try: run the command again; `vestrik "
                            "status %u`",
                            what.c_str(), arguments.device,
                            listed_name(listed->bytes, terminal_charset()).c_str(), listed->type.c_str(),
                            counted(listed->blocks, "block").c_str(), arguments.device));
        }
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
        std::cerr << format("read \"%s\" (%s, %s) into %s%s%s\n", name.c_str(),
                            type.empty() ? "type not listed" : type.c_str(), counted(data.size(), "byte").c_str(),
                            host_file.c_str(), replacing ? ", replacing its old content" : "",
                            arguments.unclosed ? ", read in the drive's modify mode (a file never closed may end "
                                                 "anywhere in its last block)"
                                               : "");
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
    const WriteJob job{session.bus(), arguments.device, arguments.host_file, vestrik_disk_type_from_name(type.c_str()),
                       data, tool.options.quiet};
    // What the disk holds before anything is written: whether a failed
    // write may scratch what it finds under the name (only where there was
    // nothing), and what a replace has to keep.
    const Directory before = read_directory(session.bus(), arguments.device);
    const DirectoryEntry *old = entry_with_bytes(before, bytes);
    if (old && arguments.replace) {
        const DirectoryEntry replaced = *old;
        replace_file(job, before, replaced, bytes, name);
        if (!tool.options.quiet)
            std::cerr << format("wrote %s as %s (%s, %s), replacing the old %s (%s, %s)\n",
                                arguments.host_file.c_str(), name.c_str(), type.c_str(),
                                counted(data.size(), "byte").c_str(), name.c_str(), replaced.type.c_str(),
                                counted(replaced.blocks, "block").c_str());
        return;
    }
    write_whole(job, bytes, name, old == nullptr, "");
    if (!tool.options.quiet)
        std::cerr << format("wrote %s as %s (%s, %s)%s\n", arguments.host_file.c_str(), name.c_str(), type.c_str(),
                            counted(data.size(), "byte").c_str(),
                            arguments.replace ? format(", a new file: the disk had no %s", name.c_str()).c_str() : "");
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

// The listed names of the locked files that pattern (bytes) matches.
std::vector<std::string> locked_matches(const Directory &directory, const std::string &pattern) {
    std::vector<std::string> names;
    for (const DirectoryEntry &entry : directory.files)
        if (entry.locked && name_matches(pattern, entry.bytes))
            names.push_back(listed_name(entry.bytes, terminal_charset()));
    return names;
}

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

void scratch(const Tool &tool, const FileArguments &arguments) {
    std::string pattern =
        arguments.hex ? std::string() : typed_to_petscii(arguments.name, "the pattern", hex_instead("PATTERN"));
    DriveSession session(tool.options);
    Bus &bus = session.bus();
    const std::string what = format("scratching \"%s\"", arguments.name.c_str());
    std::optional<Directory> directory;
    if (arguments.hex) {
        directory = read_directory(bus, arguments.device);
        pattern = exact_name(*directory, from_hex(arguments.name), true, Matches::only, arguments.device);
    }
    const DriveStatus status = run_command(bus, arguments.device, "S0:" + pattern, what);
    expect_success(status, arguments.device, what);
    // The drive leaves locked files without a word: the listing tells
    // which stayed, where the pattern could have matched one.
    const int count = status_track(status);
    std::vector<std::string> locked;
    if (status.code == 1 && (count == 0 || pattern.find_first_of("*?") != std::string::npos)) {
        if (!directory || count != 0)
            directory = read_directory(bus, arguments.device);
        locked = locked_matches(*directory, pattern);
    }
    if (status.code == 1 && count == 0 && !locked.empty())
        fail(exit_drive_error,
             format("%s on device %u %s locked (listed with <): the drive does not scratch a locked file, and "
                    "nothing was scratched (%s).\n  try: %s",
                    joined(locked).c_str(), arguments.device, locked.size() == 1 ? "is" : "are", status.text.c_str(),
                    locked_advice(locked.size() == 1 ? locked.front() : "them").c_str()));
    if (status.code == 1 && count == 0)
        fail(exit_drive_error, format("no file on device %u matches \"%s\": nothing was scratched (%s)\n  try: "
                                      "`vestrik dir %u` lists the names",
                                      arguments.device, arguments.name.c_str(), status.text.c_str(), arguments.device));
    if (!locked.empty())
        std::cerr << format("note: %s on device %u %s locked and stayed (the drive does not scratch a locked file)\n",
                            joined(locked).c_str(), arguments.device, locked.size() == 1 ? "is" : "are");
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
                     "Host file, - for standard output (default: NAME with the file type as extension, unless it ends in it); an "
                     "existing file is replaced, as a shell redirection does, and the report says so");
    add_type(read, "File type on the disk (default: as the directory lists it)", {"prg", "seq", "usr", "rel", "del"});
    read->add_flag("--hex", arguments->hex, hex_help("NAME"));
    read->add_flag("--unclosed", arguments->unclosed,
                   "Read a file that was never closed (listed with *) in the drive's modify mode (,M), as far as its "
                   "blocks go");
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
                    "Replace a file of the same name: the new file is written whole under a temporary name, then the "
                    "old one scratched and the new one renamed (the disk needs room for both; a locked file is not "
                    "replaced); without it an existing name is an error");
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
