// The library's drive services over a plugin whose every answer comes from
// the fuzzer: memory transfers in chunks ("M-R"/"M-W"), status reading and
// parsing, DOS commands, identification and the "$" listing. Whatever the
// plugin answers (short reads, failures, EOI anywhere, endless data), the
// services must end, stay inside their buffers and report within their
// documented ranges.
//
// Input: byte 0 picks the service sequence's addresses and sizes; the rest
// is the plugin's script, consumed one byte per decision: each call's
// result, each read's length and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/plugin_information.h"
#include "vestrik.h"
#include "vestrik_disk.h"

namespace {

using vestrik::plugin::bound_plugin;
using vestrik::plugin::Slot;

// The plugin's answers; when they run out every call fails, so that each
// service must give up instead of waiting for more.
struct Script {
    const uint8_t *at = nullptr;
    std::size_t left = 0;
    bool take(uint8_t *byte) {
        if (left == 0)
            return false;
        *byte = *at++;
        --left;
        return true;
    }
    // 0 (success) or 1, as the script says; 1 once it ran out.
    int result() {
        uint8_t byte = 0;
        return take(&byte) && (byte & 0x0F) != 0x0F ? 0 : 1;
    }
} script;

int raw_write(cbm_handle, const void *, size_t length) {
    uint8_t byte = 0;
    if (!script.take(&byte))
        return -1;
    // Most writes are taken whole; some only in part or not at all.
    if (byte < 0xC0)
        return static_cast<int>(length);
    return static_cast<int>(length * (byte - 0xC0) / 0x40);
}

int raw_read(cbm_handle, void *buffer, size_t length) {
    uint8_t count = 0;
    if (!script.take(&count))
        return -1;
    if (count == 0xFF)
        return -1;
    std::size_t got = 0;
    auto *out = static_cast<uint8_t *>(buffer);
    while (got < length && got < count) {
        if (!script.take(out + got))
            break;
        ++got;
    }
    return static_cast<int>(got);
}

int open_channel(cbm_handle, unsigned char, unsigned char, const void *, size_t) { return script.result(); }
int close_channel(cbm_handle, unsigned char, unsigned char) { return script.result(); }
int listen(cbm_handle, unsigned char, unsigned char) { return script.result(); }
int talk(cbm_handle, unsigned char, unsigned char) { return script.result(); }
int unlisten(cbm_handle) { return script.result(); }
int untalk(cbm_handle) { return script.result(); }
int get_eoi(cbm_handle) {
    uint8_t byte = 0;
    return !script.take(&byte) || (byte & 1) != 0 ? 1 : 0;
}
int clear_eoi(cbm_handle) { return 0; }
int reset(cbm_handle) { return script.result(); }
int iec_poll(cbm_handle) {
    uint8_t byte = 0;
    return script.take(&byte) ? byte & 0x0F : 0;
}
int iec_setrelease(cbm_handle, int, int) { return 0; }
int iec_wait(cbm_handle, int line, int) { return iec_poll(nullptr) & line; }
unsigned char pp_read(cbm_handle) {
    uint8_t byte = 0xFF;
    script.take(&byte);
    return byte;
}
void pp_write(cbm_handle, unsigned char) {}

template <typename Function>
void bind(Slot slot, Function function) {
    bound_plugin.slots[static_cast<std::size_t>(slot)] = reinterpret_cast<vestrik::plugin::EntryPoint>(function);
}

// The table filled as binding a plugin fills it; the library handle is a
// marker that is never unloaded.
void bind_scripted_plugin() {
    static char marker;
    if (bound_plugin.library != nullptr)
        return;
    bound_plugin.library = &marker;
    bind(Slot::raw_write, raw_write);
    bind(Slot::raw_read, raw_read);
    bind(Slot::open, open_channel);
    bind(Slot::close, close_channel);
    bind(Slot::listen, listen);
    bind(Slot::talk, talk);
    bind(Slot::unlisten, unlisten);
    bind(Slot::untalk, untalk);
    bind(Slot::get_eoi, get_eoi);
    bind(Slot::clear_eoi, clear_eoi);
    bind(Slot::reset, reset);
    bind(Slot::iec_poll, iec_poll);
    bind(Slot::iec_setrelease, iec_setrelease);
    bind(Slot::iec_wait, iec_wait);
    bind(Slot::pp_read, pp_read);
    bind(Slot::pp_write, pp_write);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    bind_scripted_plugin();
    script = {data + 1, size - 1};
    cbm_handle handle = nullptr;
    const unsigned char device = 8;
    const int address = (data[0] & 0x0F) * 0x1000 + (data[0] & 0x30);
    const std::size_t length = 1 + (data[0] >> 6) * 150;

    // Exactly sized buffers: a write past them is an ASan report.
    std::vector<uint8_t> memory(length);
    const int downloaded = cbm_download(handle, device, address, memory.data(), memory.size());
    if (downloaded < -1 || downloaded > static_cast<int>(length))
        std::abort();
    const int uploaded = cbm_upload(handle, device, address, memory.data(), memory.size());
    if (uploaded < -1 || uploaded > static_cast<int>(length))
        std::abort();

    std::vector<char> status(40);
    cbm_device_status(handle, device, status.data(), status.size());
    if (std::memchr(status.data(), '\0', status.size()) == nullptr)
        std::abort();
    vestrik_disk_status parsed{};
    // Whatever came, the result is the code stored and the texts end
    // within their fields.
    const int code = vestrik_disk_status_read(handle, device, &parsed);
    if (code != parsed.code || code < -1 || std::memchr(parsed.text, '\0', sizeof parsed.text) == nullptr ||
        std::memchr(parsed.message, '\0', sizeof parsed.message) == nullptr)
        std::abort();

    static const char command[] = "I0";
    cbm_exec_command(handle, device, command, sizeof command - 1);

    enum cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    const char *name = nullptr;
    cbm_identify(handle, device, &type, &name);
    if (name != nullptr)
        (void)std::strlen(name);

    vestrik_disk_directory *directory = nullptr;
    vestrik_disk_status listed{};
    vestrik_disk_directory_read(handle, device, &directory, &listed);
    vestrik_disk_directory_free(directory);
    return 0;
}
