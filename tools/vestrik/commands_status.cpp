// The drive as a whole: its status, DOS commands, reset, what model answers,
// which drives are on the bus, the parallel cable, and the driver in use.
#include "arguments.h"
#include "directory.h"
#include "dos.h"
#include "drive_session.h"
#include "failure.h"
#include "json.h"
#include "petscii_text.h"
#include "tool.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include <sys/auxv.h>

namespace vestrik::tool {
namespace {

// Carries out the commands that concern a drive, the bus or the driver and not the files on a
// disk. Most open a session, ask one question of the bus and print the answer as text or JSON.
// Where a step fails, the reason recorded for the bus is weighed first, and only a silent device
// leads to the advice about number, cable and power. Results are usually printed before a failure
// is raised, so that a script gets both the output and the exit status. The driver command opens
// no session, because it must also describe a driver that does not start.
struct StatusArguments {
    unsigned device = 8;
    std::string text;
    bool raw = false;
    bool force = false; // a validate also where it deletes files never closed
    std::string type = "unknown";
    bool json = false;
};

// The fields of a status line "62, file not found,00,00"; -1 for a field the
// line lacks.
struct StatusFields {
    // The text between the first and second comma, without its leading spaces; empty when the line
    // has no comma.
    std::string message;
    long track = -1;
    long sector = -1;
};

// Cuts the line at its commas and stops at the first one missing, so later fields keep their
// defaults. "62, file not found,00,00" has commas at 2 and 18, which gives the message "file not
// found", track 0 and sector 0.
StatusFields split_status(const std::string &text) {
    StatusFields fields;
    const auto first = text.find(',');
    if (first == std::string::npos)
        return fields;
    const auto second = text.find(',', first + 1);
    // Without a second comma the message runs to the end of the line, and track and sector stay at
    // -1.
    fields.message = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    // If the message is nothing but spaces, the search finds no other character and the erase
    // empties the string.
    fields.message.erase(0, fields.message.find_first_not_of(' '));
    if (second == std::string::npos)
        return fields;
    char *end = nullptr;
    fields.track = std::strtol(text.c_str() + second + 1, &end, 10);
    // strtol leaves end at the first character it did not take. Only a comma there means that a
    // sector follows; otherwise the sector stays at -1.
    if (end != nullptr && *end == ',')
        fields.sector = std::strtol(end + 1, nullptr, 10);
    return fields;
}

// A status read that failed on the bus is no drive's answer: nothing at
// the device took TALK.
bool no_drive(const DriveStatus &status) {
    // The code is not enough by itself: the text must also say "driver error" before the answer is
    // taken as coming from the driver and not from a drive.
    return status.code == 99 && status.text.find("driver error") != std::string::npos;
}

// A bus failure whose reason says more than that nothing answered.
bool names_a_reason(const DriveStatus &status) {
    // UNKNOWN counts as no reason, as does NO_DEVICE; both lead to the general advice about device
    // number, cable and power.
    return status.bus_error != VESTRIK_BUS_OK && status.bus_error != VESTRIK_BUS_UNKNOWN &&
           status.bus_error != VESTRIK_BUS_NO_DEVICE;
}

// A status read that failed on the bus: "no drive answers" (and the cable
// and the power) only where nothing answered, or where the driver cannot
// tell; any other reason is named.
[[noreturn]] void no_drive_at(unsigned device, const DriveStatus &status, const std::string &what) {
    // fail_on_bus has to end the command here, as must the fail below: the function is declared as
    // not returning, and its callers go on as if a drive had answered.
    if (names_a_reason(status))
        fail_on_bus(status, device, what);
    fail(exit_drive_error, format("no drive answers at device %u.\n  try: check the device number (`vestrik detect` "
                                  "lists the drives that answer), the cable and the power",
                                  device));
}

// One drive as a JSON object, used alone by identify and as a list element by detect. A null name
// becomes an empty string, since a string_view must not be built from a null pointer.
std::string drive_json(unsigned device, const char *name, cbm_device_type type) {
    return JsonObject()
        .number("device", device)
        .text("model", std::string_view(name ? name : ""))
        .text("type", std::string_view(device_type_name(type)))
        .str();
}

// Prints the status line first and fails afterwards if it reports an error, so the line reaches
// standard output in both cases and the exit status still tells them apart.
void show_status(const Tool &tool, const StatusArguments &arguments) {
    DriveSession session(tool.options);
    const DriveStatus status = session.bus().status(arguments.device);
    // Has to come before the output: what the driver puts in place of a status must not be printed
    // as if the drive had said it.
    if (no_drive(status))
        no_drive_at(arguments.device, status, "reading the status");
    if (arguments.json) {
        // The JSON has the line both split and whole, so a status that lacks fields shows -1 for
        // track and sector and can still be read in "text".
        const StatusFields fields = split_status(status.text);
        std::cout << JsonObject()
                         .number("device", arguments.device)
                         .number("code", status.code)
                         .text("message", std::string_view(fields.message))
                         .number("track", fields.track)
                         .number("sector", fields.sector)
                         .text("text", std::string_view(status.text))
                         .flag("error", is_error(status))
                         .str()
                  << '\n';
    } else {
        std::cout << status.text << '\n';
    }
    if (is_error(status))
        fail(exit_drive_error, format("device %u reports an error: %s\n  try: %s", arguments.device,
                                      status.text.c_str(), advice(status, arguments.device).c_str()));
}

// A validate ("V", "V0", "VALIDATE") deletes every file never closed ("*"
// in the listing): sent only when there are none, or with --force.
void check_validate(Bus &bus, unsigned device, const std::string &bytes, bool force) {
    // Looks at the bytes after conversion, where a typed lower case "v" has become the PETSCII
    // letter with the value of 'V'. With --force the directory is not read at all.
    if (bytes.empty() || bytes[0] != 'V' || force)
        return;
    std::string names;
    size_t count = 0;
    // Reads the directory from the drive before the command goes out. The names are collected
    // along with the count, so that the refusal can say which files would be lost.
    for (const DirectoryEntry &entry : read_directory(bus, device).files)
        if (!entry.closed) {
            // The comma goes in front of a name when the list already holds one, so two files read
            // "A, B" with nothing trailing.
            names += (names.empty() ? "" : ", ") + listed_name(entry.bytes, terminal_charset());
            ++count;
        }
    if (count == 0)
        return;
    fail(exit_drive_error,
         format("a validate on device %u would delete %s never closed (listed with *): %s; nothing was sent.\n  try: "
                "read %s first (`vestrik read --unclosed %u NAME` reads what the blocks hold), then `vestrik command "
                "--force %u v` validates all the same",
                device, count == 1 ? "the file" : counted(count, "file").c_str(), names.c_str(),
                count == 1 ? "it" : "them", device, device));
}

// Converts the text, makes sure a validate would not delete files unasked, and only then sends the
// bytes. The conversion comes before the session, so a text that cannot be converted is refused
// without touching the bus.
void send_command(const Tool &tool, const StatusArguments &arguments) {
    // Names in a command are typed as for the file commands.
    const std::string bytes =
        arguments.raw ? arguments.text : typed_to_petscii(arguments.text, "the command", "send other bytes with --raw");
    DriveSession session(tool.options);
    // Must stay ahead of run_command: once the drive has begun a validate, the entries of unclosed
    // files can no longer be saved by a refusal.
    check_validate(session.bus(), arguments.device, bytes, arguments.force);
    const DriveStatus status =
        run_command(session.bus(), arguments.device, bytes, "command " + printable(arguments.text));
    // Printed before the check, so the drive's answer is shown even when it is an error and the
    // command then fails.
    std::cout << status.text << '\n';
    expect_success(status, arguments.device, "command " + printable(arguments.text));
}

// Acts on the whole bus, so it takes no device number and reports no single drive.
void reset_bus(const Tool &tool) {
    DriveSession session(tool.options);
    if (session.bus().reset() != 0)
        fail(exit_drive_error, "the bus reset failed: check the adapter and its cable");
    if (!tool.options.quiet)
        std::cout << "bus reset; the drives restart\n";
}

// Sorts a failed identification into three cases: a bus failure with a reason of its own, a device
// that does not answer, and a drive that answers but cannot be identified. The bus error left from
// earlier work is taken away first, so that the one looked at later belongs to this step.
void identify(const Tool &tool, const StatusArguments &arguments) {
    DriveSession session(tool.options);
    cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    const char *name = nullptr;
    (void)session.bus().take_bus_error();
    if (session.bus().identify(arguments.device, &type, &name) != 0) {
        // What the failed step met, before the status read below (which
        // fails too after a drive that stopped dead, with NO_DEVICE).
        const DriveStatus step = session.bus().take_bus_error();
        if (names_a_reason(step))
            fail_on_bus(step, arguments.device, "identifying the drive");
        // The failed step gave no telling reason, so the drive is asked for its status: silence
        // means no drive, and an error in the status explains the failure better than a general
        // text.
        const DriveStatus status = session.bus().status(arguments.device);
        if (no_drive(status))
            no_drive_at(arguments.device, status, "identifying the drive");
        // Passes when the drive reports no error. The failure after it covers that remaining case:
        // the drive is there and content, yet did not identify itself.
        expect_success(status, arguments.device, "identifying the drive");
        fail(exit_drive_error, format("identifying the drive on device %u failed: it did not answer the "
                                      "memory read.\n  try: `vestrik status %u`",
                                      arguments.device, arguments.device));
    }
    if (arguments.json)
        std::cout << drive_json(arguments.device, name, type) << '\n';
    else
        std::cout << format("device %u: %s (drive type %s)\n", arguments.device, name ? name : "?",
                            device_type_name(type));
}

// Tries the device numbers in turn. A number without an answer is the normal case here, so a
// failed identification is skipped without asking for the reason.
void detect(const Tool &tool, const StatusArguments &arguments) {
    DriveSession session(tool.options);
    std::string drives;
    int found = 0;
    for (unsigned device = first_device; device <= last_device; ++device) {
        // Declared inside the loop, so the type and name found at one device cannot show up for
        // the next.
        cbm_device_type type = DEVICE_TYPE_UNKNOWN;
        const char *name = nullptr;
        if (session.bus().identify(device, &type, &name) != 0)
            continue;
        ++found;
        // Text output appears as drives are found, while the JSON objects are gathered and printed
        // as one list after the loop.
        if (arguments.json)
            drives += (drives.empty() ? "" : ", ") + drive_json(device, name, type);
        else
            std::cout << format("%u: %s (drive type %s)\n", device, name ? name : "?", device_type_name(type));
    }
    // A script gets the empty list as well as the failure.
    if (arguments.json)
        std::cout << JsonObject().raw("drives", "[" + drives + "]").str() << '\n';
    // An empty bus is a failure, so a script can test the exit status without reading the list.
    if (found == 0)
        fail(exit_drive_error, format("no drive answers at devices %u to %u.\n  try: check that the drive is "
                                      "switched on and cabled (for the virtual drive: the device setting "
                                      "in its configuration section)",
                                      first_device, last_device));
}

// Identifies the drive and looks for the cable in one call, then decides whether its answer means
// anything for this type of drive.
void cable(const Tool &tool, const StatusArguments &arguments) {
    // Parsed before the session is made, so a type that is refused is refused without work on the
    // bus.
    const cbm_device_type given = parse_device_type(arguments.type);
    DriveSession session(tool.options);
    // Goes in as the type the user gave, "unknown" by default, and is passed by address so that
    // the call can fill in what it finds; the lines below report this value and not the given one.
    cbm_device_type type = given;
    int present = 0;
    (void)session.bus().take_bus_error();
    // A negative value for present is treated as a failure like a nonzero result, since it would
    // otherwise count as true and be printed as a fitted cable.
    if (session.bus().identify_xp1541(arguments.device, &type, &present) != 0 || present < 0) {
        if (const DriveStatus step = session.bus().take_bus_error(); names_a_reason(step))
            fail_on_bus(step, arguments.device, "identifying the drive for the parallel cable test");
        fail(exit_drive_error, format("testing for a parallel cable on device %u failed: the drive was not "
                                      "identified.\n  try: `vestrik identify %u`, or give the drive type with "
                                      "--type",
                                      arguments.device, arguments.device));
    }
    // A type without a parallel port address cannot be tested, so the value of present says
    // nothing for it. In JSON, "cable" is then false together with "tested"; a reader needs both
    // to tell "no cable" from "not tested".
    const bool tested = cbm_determine_pport_address(type) != 0;
    if (arguments.json)
        std::cout << JsonObject()
                         .number("device", arguments.device)
                         .text("type", std::string_view(device_type_name(type)))
                         .flag("tested", tested)
                         .flag("cable", tested && present)
                         .str()
                  << '\n';
    else if (!tested)
        std::cout << format("device %u: no parallel cable test for drive type %s (only 1541, 1570, 1571)\n",
                            arguments.device, device_type_name(type));
    else
        std::cout << format("device %u: %s\n", arguments.device,
                            present ? "parallel cable fitted" : "no parallel cable");
}

// Describes the choice of driver from the configuration, then opens it once to see whether it
// starts. The description is printed before a failure is raised, because it is needed most when
// the driver does not start.
void driver(const Tool &tool, const StatusArguments &arguments) {
    const DriverSetup setup = read_driver_setup(tool.options.adapter);
    // An empty adapter text is passed on as a null pointer, the form that stands for no adapter
    // given.
    const char *adapter = tool.options.adapter.empty() ? nullptr : tool.options.adapter.c_str();
    const char *name = cbm_get_driver_name_ex(adapter);
    // A driver that gives no name leaves this empty. That is also used at the end, where the
    // message for a failed start depends on whether a name was found.
    const std::string driver_name = name ? name : "";
    // Whether the driver starts at all: a plugin that loads may still refuse
    // its settings.
    cbm_handle handle = nullptr;
    // Only a trial. The handle is closed at once on success, so the driver is not held while the
    // rest is printed; after a failure there is nothing to close.
    const int opened = cbm_driver_open_ex(&handle, adapter);
    if (opened == 0)
        cbm_driver_close(handle);
    if (arguments.json) {
        // Plugin and location are passed as nullopt when empty, which keeps "none" distinct from
        // an empty text; the text output prints "(none)" for the same case.
        std::cout << JsonObject()
                         .text("configuration_file", std::string_view(setup.configuration_file))
                         .flag("configuration_readable", setup.configuration_readable)
                         .text("selected_by", std::string_view(tool.options.configuration_source))
                         .text("plugin", setup.plugin.empty() ? std::nullopt : std::optional(setup.plugin))
                         .text("plugin_named_by", std::string_view(setup.plugin_named_by_adapter ? "adapter" : "default"))
                         .text("location", setup.location.empty() ? std::nullopt : std::optional(setup.location))
                         .text("active", setup.active)
                         .text("driver", std::string_view(driver_name))
                         .flag("starts", opened == 0)
                         .str()
                  << '\n';
    } else {
        // The remark on VESTRIK_HOME appears only when the built-in default was used. AT_SECURE is
        // set by the kernel for a program started with raised privileges, such as a set-user-ID
        // one, and tells that case from a variable that is simply not set.
        std::cout << "configuration file: " << setup.configuration_file
                  << (setup.configuration_readable ? "" : " (cannot be read)") << '\n'
                  << "selected by:        " << tool.options.configuration_source
                  << (tool.options.configuration_source != "the built-in default" ? ""
                      : ::getauxval(AT_SECURE) != 0 ? " (VESTRIK_HOME is not read: the tool runs with raised privileges)"
                                                    : " (VESTRIK_HOME is not set)")
                  << '\n'
                  << "plugin:             " << (setup.plugin.empty() ? "(none)" : setup.plugin)
                  << (setup.plugin_named_by_adapter ? " (named by the adapter text)"
                                                    : " (key \"default\" of section [plugins])")
                  << '\n'
                  << "location:           " << (setup.location.empty() ? "(none)" : setup.location) << '\n';
        // Left out when there is no value, unlike the lines above, which print a placeholder.
        if (setup.active)
            std::cout << "Active:             " << *setup.active << '\n';
        std::cout << "driver:             " << driver_name << '\n'
                  << "starts:             " << (opened == 0 ? "yes" : "no") << '\n';
    }
    if (opened != 0)
        fail(exit_no_driver, driver_problem(tool.options.adapter, opened, !driver_name.empty()));
}

} // namespace

// Registers the commands with one shared set of arguments. An option that a command does not offer
// keeps its default from the struct, so "force" stays false unless the command that has the flag
// sets it.
void add_status_commands(CLI::App &app, Tool &tool) {
    // Held by a shared pointer because the callbacks run after this function has returned; those
    // that need the arguments copy the pointer and keep the struct alive.
    auto arguments = std::make_shared<StatusArguments>();

    auto *status = app.add_subcommand("status", "Print the drive's status line");
    add_device(*status, arguments->device);
    status->add_flag("--json", arguments->json, "Print the status as JSON");
    runs(status, tool, [&tool, arguments] { show_status(tool, *arguments); });

    auto *command = app.add_subcommand("command", "Send a DOS command, then print the status");
    add_device(*command, arguments->device);
    command->add_option("TEXT", arguments->text, "The command, e.g. \"i0\" or \"v\" (lower case; names in it are typed as for the file commands)")->required();
    command->add_flag("--raw", arguments->raw, "Send the bytes unconverted instead of as PETSCII");
    command->add_flag("--force", arguments->force,
                      "Send a validate (v) also when it deletes files never closed (listed with *); without it such "
                      "a validate is refused, naming the files");
    runs(command, tool, [&tool, arguments] { send_command(tool, *arguments); });

    auto *reset = app.add_subcommand("reset", "Reset the bus and every drive on it");
    // The one callback here without the arguments, as a reset concerns the bus and has no options
    // of its own.
    runs(reset, tool, [&tool] { reset_bus(tool); });

    auto *identify_command = app.add_subcommand("identify", "Name the drive model and its DOS");
    add_device(*identify_command, arguments->device);
    identify_command->add_flag("--json", arguments->json, "Print the model as JSON");
    runs(identify_command, tool, [&tool, arguments] { identify(tool, *arguments); });

    // Takes no device number: detect goes through the whole range itself.
    auto *detect_command = app.add_subcommand("detect", "List the drives that answer at devices 8 to 30");
    detect_command->add_flag("--json", arguments->json, "Print the drives as JSON");
    runs(detect_command, tool, [&tool, arguments] { detect(tool, *arguments); });

    auto *cable_command = app.add_subcommand("cable", "Tell whether a parallel cable is fitted to the drive");
    add_device(*cable_command, arguments->device);
    // Kept as text and turned into a drive type when the command runs; left out, it stays
    // "unknown" and the drive is identified from its answers.
    cable_command->add_option("--type", arguments->type, "The drive type, when known (1541, 1570, 1571, ...)");
    cable_command->add_flag("--json", arguments->json, "Print the result as JSON");
    runs(cable_command, tool, [&tool, arguments] { cable(tool, *arguments); });

    auto *driver_command = app.add_subcommand("driver", "Show which plugin is in use, and why");
    driver_command->add_flag("--json", arguments->json, "Print what the library finds as JSON");
    runs(driver_command, tool, [&tool, arguments] { driver(tool, *arguments); });
}

} // namespace vestrik::tool
