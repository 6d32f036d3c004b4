// sigrok-cli's Commodore-bus decoder (`-P iec`, written elsewhere: an
// independent reading of the wires) run over a VCD trace of the bus.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace iec_test {

inline bool have_sigrok() { return std::system("sigrok-cli --version >/dev/null 2>&1") == 0; }

// The decoder's items for the annotation classes asked (e.g. "items:eoi",
// "gpib"), one text each, in order.
inline std::vector<std::string> sigrok_items(const std::filesystem::path &trace, const std::string &annotations) {
    const std::string command = "sigrok-cli -I vcd -i '" + trace.string() +
                                "' -P iec:data=DATA:clk=CLK:atn=ATN -A iec=" + annotations + " 2>&1";
    std::vector<std::string> out;
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const auto colon = text.find(": ");
        if (colon == std::string::npos)
            continue;
        std::string value = text.substr(colon + 2);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        out.push_back(value);
    }
    ::pclose(pipe);
    return out;
}

// The decoder's names of the command bytes (T8, R15 as "R?", O0, C0, UNT,
// UNL), in order, without its names of data bytes (a character, CR, ...).
inline std::vector<std::string> sigrok_commands(const std::filesystem::path &trace) {
    std::vector<std::string> out;
    for (const std::string &item : sigrok_items(trace, "gpib"))
        if (std::regex_match(item, std::regex("[TLROC][0-9?]+|UNT|UNL")))
            out.push_back(item);
    return out;
}

} // namespace iec_test
