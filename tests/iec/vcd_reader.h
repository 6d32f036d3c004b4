// A VCD trace of the wires read back for a test: whether every line of its
// body is a time or a value, times never going back, and each signal's last
// value ('1' released, '0' pulled for the wires).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace iec_test {

struct VcdRead {
    bool well_formed = true;
    std::string why;            // what was wrong, when it is not
    std::map<char, char> last;  // signal id -> '0' / '1'
    char last_of(char id) const { return last.count(id) ? last.at(id) : '?'; }
};

inline VcdRead read_vcd(const std::filesystem::path &path) {
    VcdRead read;
    std::ifstream in(path);
    std::string line;
    bool body = false;
    long long time = -1;
    while (std::getline(in, line)) {
        if (!body) {
            body = line == "$enddefinitions $end";
            continue;
        }
        if (line.size() > 1 && line[0] == '#' && line.find_first_not_of("0123456789", 1) == std::string::npos) {
            const long long now = std::stoll(line.substr(1));
            if (now < time) {
                read.well_formed = false;
                read.why = "time goes back at " + line;
            }
            time = now;
        } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
            read.last[line[1]] = line[0];
        } else {
            read.well_formed = false;
            read.why = "line \"" + line + "\"";
        }
    }
    if (!body) {
        read.well_formed = false;
        read.why = "no header";
    }
    return read;
}

} // namespace iec_test
