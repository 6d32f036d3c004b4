// vestrik: everyday work with Commodore drives from the shell.
#include "failure.h"
#include "interrupt.h"
#include "tool.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace vestrik::tool;

namespace {

void add_help_command(CLI::App &app, Tool &tool) {
    auto *help = app.add_subcommand("help", "Show the commands, or the options of one command");
    auto words = std::make_shared<std::vector<std::string>>();
    help->add_option("command", *words, "The command to describe (e.g. `dir`, `config set`)");
    runs(help, tool, [&app, words] {
        CLI::App *target = &app;
        std::string path = "vestrik";
        for (const std::string &word : *words) {
            CLI::App *next = nullptr;
            try {
                next = target->get_subcommand(word);
            } catch (const CLI::OptionNotFound &) {
            }
            if (next == nullptr)
                fail(exit_usage, "there is no command \"" + word + "\"; `vestrik help` lists them");
            target = next;
            path += " " + word;
        }
        // help() would describe the selected subcommand, which is "help" itself.
        std::cout << target->get_formatter()->make_help(target, path, CLI::AppFormatMode::Normal);
    });
}

} // namespace

int main(int argc, char **argv) {
    Tool tool;
    CLI::App app{"Work with Commodore disk drives through the vestrik library.\n"
                 "Device numbers are 8 to 30. Names on the disk are typed in lower case.\n"
                 "Exit status: 0 success, 1 the drive reported an error, 2 usage error, "
                 "3 no driver (configuration, plugin or adapter).",
                 "vestrik"};
    app.set_version_flag("--version", std::string("vestrik ") + VESTRIK_TOOL_VERSION);
    app.add_option("-a,--adapter", tool.options.adapter,
                   "Adapter text passed to the library: PLUGIN, PLUGIN:PORT or :PORT "
                   "(default: the plugin configured as default)");
    app.add_flag("-q,--quiet", tool.options.quiet, "Print only results and errors, no progress");
    app.add_flag("-v,--verbose", tool.options.verbose, "Log one line per bus operation to standard error");
    app.fallthrough();
    app.require_subcommand(1);

    add_help_command(app, tool);
    add_status_commands(app, tool);
    add_file_commands(app, tool);
    add_memory_commands(app, tool);
    add_image_commands(app, tool);
    add_config_commands(app, tool);
    add_codec_commands(app, tool);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        const int status = app.exit(error);
        return status == 0 ? exit_success : exit_usage;
    }

    install_interrupt_handler();
    try {
        tool.action();
    } catch (const Failure &failure) {
        std::cout.flush();
        std::fprintf(stderr, "vestrik: %s\n", failure.what());
        return failure.status();
    } catch (const std::exception &error) {
        std::cout.flush();
        std::fprintf(stderr, "vestrik: %s\n", error.what());
        return exit_drive_error;
    }
    std::cout.flush();
    return std::cout.good() ? exit_success : exit_drive_error;
}
