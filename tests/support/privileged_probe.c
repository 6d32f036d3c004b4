/* Run by the privileges test as a set-user-ID program: prints whether the
 * kernel marked it as running with raised privileges and the configuration
 * file the library would read. */
#include <stdio.h>
#include <sys/auxv.h>

#include "vestrik.h"

int main(void) {
    char *name = configuration_get_default_filename();
    printf("%lu %s\n", getauxval(AT_SECURE), name != NULL ? name : "(null)");
    cbmlibmisc_strfree(name);
    return 0;
}
