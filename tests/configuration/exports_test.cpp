// The configuration store through libvestrik.so, as a client uses it.
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace vestrik::testing {
namespace {

TEST_F(StoreTest, ClientOpensLooksUpEditsAndWritesBack) {
    write_file(path, "# plugins\n[plugins]\ndefault=xu1541 # driver\n");
    configuration_handle handle = vestrik_configuration_open(path.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lookup(handle, "plugins", "default"), "xu1541");
    // Only the value is replaced; the comment behind it stays on the line, as the final comparison
    // shows.
    EXPECT_EQ(vestrik_configuration_set_data(handle, "plugins", "default", "xa1541"), 0);
    // The section does not exist yet, so the store creates it at the end of the file.
    EXPECT_EQ(vestrik_configuration_set_data(handle, "xa1541", "Active", "1"), 0);
    EXPECT_EQ(vestrik_configuration_entry_remove(handle, "plugins", "missing"), 1);
    EXPECT_EQ(vestrik_configuration_close(handle), 0);
    EXPECT_EQ(read_file(path), "# plugins\n[plugins]\ndefault=xa1541 # driver\n[xa1541]\nActive=1\n");

    configuration_handle made = vestrik_configuration_create((directory + "/new.conf").c_str());
    ASSERT_NE(made, nullptr);
    // A newly created configuration has no such section, so the removal reports 1.
    EXPECT_EQ(vestrik_configuration_section_remove(made, "none"), 1);
    EXPECT_EQ(vestrik_configuration_close(made), 0);

    char *name = configuration_get_default_filename();
    ASSERT_NE(name, nullptr);
    // The caller owns the returned name and frees it through the library, whose allocator it came
    // from.
    cbmlibmisc_strfree(name);
}

} // namespace
} // namespace vestrik::testing
