/* A client of the installed library: formats the virtual drive's disk,
 * names the drive, prints its status and reads the directory through the
 * drive-level operations. */
#include <vestrik.h>
#include <vestrik_disk.h>

#include <stdio.h>
#include <string.h>

/* The exit status carries the result: 3 when no driver opens, 1 when a step fails or a name is not
   the expected one, 0 otherwise. */
int main(void) {
    cbm_handle handle;
    char status[64];
    const char *name = NULL;
    enum cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    char format[] = "n0:client,cl";

    if (cbm_driver_open_ex(&handle, NULL) != 0) {
        fprintf(stderr, "client: cannot open the driver\n");
        return 3;
    }
    /* The conversion works in place, which is why format is an array and not a pointer to a
       literal. */
    cbm_ascii2petscii(format);
    if (cbm_exec_command(handle, 8, format, 0) != 0 || cbm_device_status(handle, 8, status, sizeof status) != 0 ||
        cbm_identify(handle, 8, &type, &name) != 0) {
        fprintf(stderr, "client: the drive did not answer: %s\n", status);
        cbm_driver_close(handle);
        return 1;
    }
    vestrik_disk_directory *directory = NULL;
    vestrik_disk_status listed;
    if (vestrik_disk_directory_read(handle, 8, &directory, &listed) != VESTRIK_DISK_OK) {
        fprintf(stderr, "client: the directory could not be read: %s\n", listed.text);
        cbm_driver_close(handle);
        return 1;
    }
    /* Compared before the directory is freed, because the header text belongs to it; just the
       result is kept. */
    const int named = strcmp(vestrik_disk_directory_header(directory)->name.text, "client") == 0;
    vestrik_disk_directory_free(directory);
    cbm_driver_close(handle);
    printf("client: %s (type %d): %s", name, (int)type, cbm_petscii2ascii(status));
    /* Both names must match: the drive has to identify as 1541-II, and the disk has to carry the
       name given in the format command. */
    return strcmp(name, "1541-II") == 0 && named ? 0 : 1;
}
