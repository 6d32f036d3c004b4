/*
 * Points the library at the configuration beside the running program by setting VESTRIK_HOME,
 * which therefore has to happen before the library looks for its configuration.
 */
#include "own_tree.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vestrik::tool {

std::string adopt_own_configuration() {
    if (::secure_getenv("VESTRIK_HOME") != nullptr)
        return "VESTRIK_HOME";
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "the built-in default";
    // For /opt/v/bin/vestrik the tree is /opt/v; a missing etc/vestrik.conf makes the check below
    // false, not an exception.
    const std::filesystem::path tree = program.parent_path().parent_path();
    if (program.parent_path().filename() != "bin" || !std::filesystem::is_regular_file(tree / "etc" / "vestrik.conf", error))
        return "the built-in default";
    ::setenv("VESTRIK_HOME", tree.c_str(), 1);
    return "the tool's own tree (" + tree.string() + ", as VESTRIK_HOME is not set)";
}

} // namespace vestrik::tool
