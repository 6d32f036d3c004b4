// Compiled as C++: the public headers must stay valid C++.
#include "vestrik.h"
#include "vestrik_disk.h"
#include "vestrik_drivecode.h"
#include "vestrik_plugin.h"

int abi_headers_cxx_compiled();
int abi_headers_cxx_compiled() {
    vestrik_plugin_raw_read_t read = nullptr;
    vestrik_disk_header header{};
    vestrik_disk_directory *directory = nullptr;
    return static_cast<int>(DEVICE_TYPE_1581) + (read == nullptr ? 1 : 0) + header.has_blocks_free +
           (directory == nullptr ? 1 : 0) + VESTRIK_DISK_OK;
}
