// What every command shares: the global options and the one action that the
// parsed command line selected.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace vestrik::tool {

struct GlobalOptions {
    std::string adapter; // empty: the configured default plugin
    bool quiet = false;
    bool verbose = false;
    std::string configuration_source; // what selected the configuration file, for `vestrik driver`
};

struct Tool {
    GlobalOptions options;
    std::function<void()> action; // set by the callback of the chosen subcommand
};

// Makes action the work to do when the command line selects command.
void runs(CLI::App *command, Tool &tool, std::function<void()> action);

// One registration function per command family.
void add_status_commands(CLI::App &app, Tool &tool);
void add_file_commands(CLI::App &app, Tool &tool);
void add_memory_commands(CLI::App &app, Tool &tool);
void add_image_commands(CLI::App &app, Tool &tool);
void add_config_commands(CLI::App &app, Tool &tool);
void add_codec_commands(CLI::App &app, Tool &tool);
void add_line_commands(CLI::App &app, Tool &tool);

} // namespace vestrik::tool
