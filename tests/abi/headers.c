/* Compiled as strict C99: the public headers must stay valid C. */
#include "vestrik.h"
#include "vestrik_plugin.h"

int abi_headers_c99_compiled(void);
int abi_headers_c99_compiled(void) {
    enum cbm_device_type type = DEVICE_TYPE_8250;
    vestrik_plugin_listen_t listen = 0;
    return (int)type + (listen == 0);
}
