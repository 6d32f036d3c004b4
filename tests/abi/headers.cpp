// Compiled as C++: the public headers must stay valid C++.
#include "vestrik.h"
#include "vestrik_plugin.h"

int abi_headers_cxx_compiled();
int abi_headers_cxx_compiled() {
    vestrik_plugin_raw_read_t read = nullptr;
    return static_cast<int>(DEVICE_TYPE_1581) + (read == nullptr ? 1 : 0);
}
