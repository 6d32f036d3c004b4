// Lines of a configuration file that the library reads without complaint
// but that cannot be what the user meant.
#include "configuration_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vestrik::tool {
namespace {

TEST(ConfigurationCheck, SlipsAreNamedWithFileAndLine) {
    struct Case {
        const char *text;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"[plugins]\ndefault=vdrive\n[vdrive]\nlocation=/x.so\n", {}},
        {"# a comment [plugins\n[plugins]  # ok\ndefault=vdrive # also ok\n", {}},
        {"[plugins\ndefault=vdrive\n", {"f:1: the section header [plugins has no closing ]"}},
        {"[plugin]\ndefault=vdrive\n", {"f:1: section [plugin] is not read by the plugin host; did you mean [plugins]?"}},
        {"[Plugins]\n", {"f:1: section [Plugins] is not read by the plugin host; did you mean [plugins]?"}},
        {"[plugins]\ndefualt=vdrive\n", {"f:2: key \"defualt\" in [plugins] is not read; did you mean \"default\"?"}},
        {"[vdrive]\nlocaton=/x.so\n", {"f:2: key \"locaton\" in [vdrive] is not read; did you mean \"location\"?"}},
        {"[vdrive]\nLocation=/x.so\nlocation=/y.so\n", {}},
        {"[plugins]\ndefault = vdrive\n",
         {"f:2: the key \"default \" has blanks around it, and the library reads them as part of it; write "
          "default=VALUE"}},
        // A section far from "plugins" is some plugin's own.
        {"[vdrive]\nimage=/x.d64\n[gpio]\nchip=0\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check_configuration("f", c.text), c.warnings) << c.text;
}

} // namespace
} // namespace vestrik::tool
