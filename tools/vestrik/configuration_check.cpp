#include "configuration_check.h"

#include "failure.h"
#include "owned.h"
#include "spelling/edit_distance.h"

#include <vestrik.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::tool {
namespace {

constexpr std::size_t close_enough = 2; // edits that still look like a slip of the keyboard

struct Line {
    int number = 0;
    std::string section; // the section the line stands in
    std::string key;     // "" for a header, a comment or a line without "="
    bool header = false;
    bool unclosed = false;
};

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Ignoring case: "Plugins", "plugin", "defualt" are all close to what was
// meant.
std::size_t distance(const std::string &a, const std::string &b) {
    return spelling::edit_distance(lower(a), lower(b));
}

bool looks_like(const std::string &written, const std::string &meant) {
    return written != meant && distance(written, meant) <= close_enough;
}

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The lines as the library reads them: "#" starts a comment, "[" a header
// (whose name ends at the last "]"), "key=value" an entry.
std::vector<Line> read_lines(const std::string &text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    std::string section;
    for (int number = 1; std::getline(in, raw); ++number) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line;
        line.number = number;
        std::string body = raw.substr(0, raw.find('#'));
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t'))
            body.pop_back();
        if (!body.empty() && body.front() == '[') {
            const auto close = body.rfind(']');
            line.header = true;
            line.unclosed = close == std::string::npos;
            section = body.substr(1, line.unclosed ? std::string::npos : close - 1);
        } else if (const auto equals = body.find('='); equals != std::string::npos && equals != 0) {
            line.key = body.substr(0, equals);
        }
        line.section = section;
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::vector<std::string> check_configuration(const std::string &path, const std::string &text) {
    const std::vector<Line> lines = read_lines(text);
    std::vector<std::string> warnings;
    const auto warn = [&](const Line &line, const std::string &what) {
        warnings.push_back(format("%s:%d: %s", path.c_str(), line.number, what.c_str()));
    };
    // What the plugin host reads: [plugins] default=NAME, then [NAME] location=PATH.
    std::map<std::string, std::map<std::string, bool>> keys; // section -> key -> present
    for (const Line &line : lines) {
        if (line.header)
            keys[line.section];
        if (!line.key.empty())
            keys[line.section][line.key] = true;
    }

    for (const Line &line : lines) {
        if (line.header && line.unclosed)
            warn(line, format("the section header [%s has no closing ]", line.section.c_str()));
        if (line.header && !keys.count("plugins") && looks_like(line.section, "plugins"))
            warn(line, format("section [%s] is not read by the plugin host; did you mean [plugins]?",
                              line.section.c_str()));
        // Any section but [plugins] may be a plugin's, named by "default" or
        // by an adapter text, so each is checked for its "location".
        if (!line.key.empty() && trimmed(line.key) != line.key)
            warn(line, format("the key \"%s\" has blanks around it, and the library reads them as part of it; "
                              "write %s=VALUE",
                              line.key.c_str(), trimmed(line.key).c_str()));
        else if (line.section == "plugins" && !keys["plugins"].count("default") && looks_like(line.key, "default"))
            warn(line, format("key \"%s\" in [plugins] is not read; did you mean \"default\"?", line.key.c_str()));
        else if (line.section != "plugins" && !keys[line.section].count("location") && looks_like(line.key, "location"))
            warn(line, format("key \"%s\" in [%s] is not read; did you mean \"location\"?", line.key.c_str(),
                              line.section.c_str()));
    }
    return warnings;
}

void warn_about_configuration() {
    LibraryString name(configuration_get_default_filename());
    if (!name)
        return;
    // Only a regular file is read, as the library reads only those: a FIFO
    // would hold the tool up, /dev/zero never end (the library then says
    // what the file is).
    const int fd = ::open(name.get(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat information {};
    std::string text;
    if (::fstat(fd, &information) == 0 && S_ISREG(information.st_mode)) {
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    for (const std::string &warning : check_configuration(name.get(), text))
        std::fprintf(stderr, "vestrik: warning: %s\n", warning.c_str());
}

} // namespace vestrik::tool
