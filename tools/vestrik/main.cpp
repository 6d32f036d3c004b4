// vestrik: everyday work with Commodore drives from the shell.
#include "configuration_check.h"
#include "failure.h"
#include "interrupt.h"
#include "notices.h"
#include "own_tree.h"
#include "tool.h"

#include <CLI/CLI.hpp>

#include <vestrik.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace vestrik::tool;

namespace {

constexpr int drive_not_ready = 74;

constexpr const char *exit_statuses =
    "Exit status: 0 success; 1 the drive reported an error or a transfer gave up; 2 usage error; "
    "3 no driver (configuration, plugin or adapter); 4 a host file (or standard input or output) cannot be "
    "read or written; 130 interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP), what was written so far kept.\n";

// Help without the parser's own notation: each option shows the name of its
// value, positionals only their name, and what they take is in their text.
class PlainFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option *option) const override {
        if (option->get_positional() || option->get_expected_max() == 0)
            return {};
        std::string value = option->get_lnames().empty() ? option->get_name() : option->get_lnames().front();
        for (char &c : value)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return " " + value;
    }
    // The default of an option with a value, unless its text says it.
    std::string make_option_desc(const CLI::Option *option) const override {
        std::string text = option->get_description();
        const std::string value = option->get_default_str();
        if (!value.empty() && text.find("default") == std::string::npos)
            text += " (default: " + value + ")";
        return text;
    }
};

// Every command and subcommand lists the exit statuses under its help.
void add_footers(CLI::App &app) {
    for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; })) {
        command->footer(exit_statuses);
        add_footers(*command);
    }
}

// The first word that is not an option, skipping the value of -a/--adapter.
std::string command_word(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-a" || word == "--adapter") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] != '-')
            return word;
    }
    return {};
}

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

// Output that never reached standard output (a full disk, a failing
// device) is a failure of its own, also when the command did its work.
int finish_output(int status) {
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::cout.good())
        return status;
    const int error = errno;
    std::fprintf(stderr, "vestrik: cannot write standard output: %s\n",
                 error != 0 ? std::strerror(error) : "the write failed");
    return status == exit_success ? exit_host_file : status;
}

} // namespace

int main(int argc, char **argv) {
    Tool tool;
    tool.options.configuration_source = adopt_own_configuration();
    CLI::App app{"Work with Commodore disk drives through the vestrik library.\n"
                 "Device numbers are 8 to 30. Names on the disk are typed as they look: a-z, A-Z (the shifted\n"
                 "letters), digits and the signs from space to @, [ ] \u00a3 \u2191 \u2190; other bytes with --hex.",
                 "vestrik"};
    app.formatter(std::make_shared<PlainFormatter>());
    app.footer(exit_statuses);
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
    add_line_commands(app, tool);
    add_footers(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &request) {
        return app.exit(request) == 0 ? exit_success : exit_usage;
    } catch (const CLI::CallForAllHelp &request) {
        return app.exit(request) == 0 ? exit_success : exit_usage;
    } catch (const CLI::CallForVersion &request) {
        return app.exit(request) == 0 ? exit_success : exit_usage;
    } catch (const CLI::ParseError &error) {
        const std::string word = command_word(argc, argv);
        bool known = word.empty();
        for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; }))
            known = known || command->check_name(word);
        std::string help = "vestrik help";
        for (const CLI::App *command = &app; !command->get_subcommands().empty();) {
            command = command->get_subcommands().front();
            help += " " + command->get_name();
        }
        if (word.empty() && app.get_subcommands().empty())
            std::fprintf(stderr, "vestrik: no command given\n  try: `vestrik help` lists the commands\n");
        else if (!known)
            std::fprintf(stderr, "vestrik: unknown command \"%s\"\n  try: `vestrik help` lists the commands\n",
                         word.c_str());
        else
            std::fprintf(stderr, "vestrik: %s\n  try: `%s` describes the arguments\n", error.what(), help.c_str());
        return exit_usage;
    }

    install_interrupt_handler();
    install_notice_handler();
    // A file-size limit makes a write fail with a message, not kill the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        warn_about_configuration();
        tool.action();
    } catch (const Failure &failure) {
        std::cout.flush();
        std::fprintf(stderr, "vestrik: %s\n", failure.what());
        // A drive without a disk: the driver knows why (for the virtual
        // drive: the image it could not use and what the file is instead).
        if (failure.drive_code() == drive_not_ready) {
            const char *name = cbm_get_driver_name_ex(tool.options.adapter.empty() ? nullptr
                                                                                   : tool.options.adapter.c_str());
            if (name != nullptr && *name != '\0')
                std::fprintf(stderr, "  the driver says: %s\n", name);
        }
        return finish_output(failure.status());
    } catch (const std::exception &error) {
        std::cout.flush();
        std::fprintf(stderr, "vestrik: %s\n", error.what());
        return finish_output(exit_drive_error);
    }
    return finish_output(exit_success);
}
