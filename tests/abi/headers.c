/* Compiled as strict C99: the public headers must stay valid C. */
#include "vestrik.h"
#include "vestrik_disk.h"
#include "vestrik_drivecode.h"
#include "vestrik_plugin.h"

/* Declares objects of the headers' types and adds them into one returned sum, so that each is
   used. Of entry only blocks is set, so no other member may be read. */
int abi_headers_c99_compiled(void);
int abi_headers_c99_compiled(void) {
    enum cbm_device_type type = DEVICE_TYPE_8250;
    vestrik_plugin_listen_t listen = 0;
    vestrik_disk_status status = {0};
    vestrik_disk_entry entry;
    vestrik_disk_progress progress = 0;
    vestrik_fast_sector sector = {0};
    entry.blocks = 1;
    return (int)type + (listen == 0) + status.code + (int)entry.blocks + (progress == 0) + sector.code +
           VESTRIK_DISK_NAME_BYTES;
}
