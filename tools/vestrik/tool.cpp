#include "tool.h"

#include <CLI/CLI.hpp>

namespace vestrik::tool {

// Commands only choose their work while the command line is parsed; main()
// runs it afterwards, so that parse errors are reported before any bus work.
void runs(CLI::App *command, Tool &tool, std::function<void()> action) {
    command->callback([&tool, action = std::move(action)] { tool.action = action; });
}

} // namespace vestrik::tool
