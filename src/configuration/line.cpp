#include "configuration/line.h"

namespace vestrik::configuration {

ParsedLine parse_line(std::string_view line) noexcept {
    ParsedLine parsed{LineKind::Entry, {}, {}, std::string_view{}, {}};
    if (!line.empty() && line.front() == '#') {
        parsed.kind = LineKind::Comment;
        parsed.value.reset();
        parsed.comment = line;
        return parsed;
    }

    const std::size_t hash = line.find('#');
    std::size_t cut = hash == std::string_view::npos ? line.size() : hash;
    while (cut > 0 && is_white_space(line[cut - 1])) {
        --cut;
    }
    if (cut == 0) {
        // Nothing but white space before the comment start. With a "#" it
        // is a comment that does not begin in the first column: kept whole,
        // so that writing it back reproduces it. Without one the line is
        // empty.
        if (hash != std::string_view::npos) {
            parsed.kind = LineKind::Comment;
            parsed.value.reset();
            parsed.comment = line;
        }
        return parsed;
    }
    parsed.comment = line.substr(cut);
    const std::string_view text = line.substr(0, cut);

    if (text.front() == '[') {
        const std::string_view rest = text.substr(1);
        parsed.kind = LineKind::Header;
        parsed.name = rest.substr(0, rest.rfind(']'));
        return parsed;
    }
    const std::size_t equals = text.find('=');
    // An empty key is what marks a line without "=" when it is written
    // back, so a line that begins with "=" keeps that "=" in its value:
    // dropping it would turn "=[x" into a header and "= " into an empty line.
    if (equals == std::string_view::npos || equals == 0) {
        parsed.value = text;
    } else {
        parsed.key = text.substr(0, equals);
        parsed.value = text.substr(equals + 1);
    }
    return parsed;
}

} // namespace vestrik::configuration
