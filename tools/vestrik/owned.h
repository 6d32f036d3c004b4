// Owners of the C resources the tool holds: host files, configuration
// handles and heap strings the library hands out.
#pragma once

#include <cstdio>
#include <memory>

#include <vestrik.h>

namespace vestrik::tool {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ConfigurationCloser {
    void operator()(vestrik_configuration *handle) const { vestrik_configuration_close(handle); }
};
using Configuration = std::unique_ptr<vestrik_configuration, ConfigurationCloser>;

struct LibraryStringRelease {
    void operator()(char *text) const { cbmlibmisc_strfree(text); }
};
using LibraryString = std::unique_ptr<char, LibraryStringRelease>;

} // namespace vestrik::tool
