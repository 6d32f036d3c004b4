/* Prints every section of a configuration file with its keys and values.
 * usage: vestrik-config-example [FILE]   (default: the library's default file) */
#include <stdio.h>

#include "vestrik.h"

static int print_entry(configuration_handle handle, const char *section, const char *key,
                       void *context) {
    char *value = NULL;
    (void)context;
    if (key[0] == '\0') {
        return 0; /* comments and blank lines */
    }
    /* On success the string belongs to this function and is released after printing. An entry
       whose value cannot be read is skipped without a message. */
    if (vestrik_configuration_get_data(handle, section, key, &value) == 0) {
        printf("  %s = %s\n", key, value);
        cbmlibmisc_strfree(value);
    }
    return 0;
}

static int print_section(configuration_handle handle, const char *section, void *context) {
    (void)context;
    /* This test must come before the printf, since passing NULL for %s is undefined. */
    if (section == NULL) {
        return 0;
    }
    printf("[%s]\n", section);
    vestrik_configuration_enum_data(handle, section, print_entry, NULL);
    return 0;
}

int main(int argc, char **argv) {
    /* The argument is duplicated so that both sources yield a string that cbmlibmisc_strfree may
       release; argv[1] itself must not be freed. The path is still needed for the messages, so
       each exit frees it last. */
    char *path = argc > 1 ? cbmlibmisc_strdup(argv[1]) : configuration_get_default_filename();
    configuration_handle handle = vestrik_configuration_open(path);
    if (handle == NULL) {
        fprintf(stderr, "vestrik-config-example: cannot read %s\n", path ? path : "(null)");
        cbmlibmisc_strfree(path);
        return 1;
    }
    printf("# %s\n", path);
    vestrik_configuration_enum_sections(handle, print_section, NULL);
    vestrik_configuration_close(handle);
    cbmlibmisc_strfree(path);
    return 0;
}
