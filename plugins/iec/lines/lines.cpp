#include "lines/lines.h"

namespace vestrik::iec {

// Out of line, so the interface's type information lives in one place for
// every backend and the plugin.
Lines::~Lines() = default;

bool open_for_line_test = false;

} // namespace vestrik::iec
