// The configuration store inside the library: the records of an open
// configuration and the functions behind the exported vestrik_configuration_
// calls. Other subsystems (the plugin host) and internal tests call these
// directly; none of them is exported.
//
// Memory: the file's bytes are read into a few large blocks and stay there;
// the records point into them (a key is made NUL-terminated where its "="
// stood, a section name where its "]" stood), so an entry read from the file
// costs one small fixed record and no copy. Entries are carved from pools of
// records. Only a changed entry, a header that cannot be cut in place and
// what is added after opening have blocks of their own.
//
// Lookups: a section by name and, in a section of many entries, an entry by
// key go through hash tables built at the first lookup that needs them, so a
// lookup costs the same in a file of 200,000 sections as in one of 2. Every
// table is an aid: when memory for one runs out the lookup walks the list,
// with the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "vestrik.h"

namespace vestrik::configuration {

// An open-addressing table of records, the first record of each name; see
// index.h. Empty (no slots) until a lookup builds it.
template <typename Record> struct NameTable {
    Record **slots = nullptr;
    std::uint32_t capacity = 0; // a power of two, 0 for none
    std::uint32_t used = 0;
};

inline constexpr std::uint32_t no_value = UINT32_MAX;
inline constexpr std::uint32_t no_line = 0;
inline constexpr std::uint32_t last_line = (1U << 30) - 1; // later lines read as none

// One line of the file that is not a section header: its key, its value
// (none for a comment line) and the white space and comment at its end (the
// whole line for a comment line).
struct Entry {
    Entry *next;
    // NUL-terminated, never null; "" for comment lines, empty lines and
    // lines without "=". Stays where it is while the entry lives, also when
    // its value changes.
    const char *key;
    // The value's bytes (value_length of them), then the comment, which
    // runs to the NUL; the whole comment line when there is no value.
    const char *rest;
    std::uint32_t value_length; // no_value for none
    std::uint32_t line : 30;    // 1-based line of the file; 0 when made after opening
    std::uint32_t own_key : 1;  // key is a block of the entry's own
    std::uint32_t own_rest : 1; // rest is a block of the entry's own

    std::optional<std::string_view> value() const noexcept {
        if (value_length == no_value) {
            return std::nullopt;
        }
        return std::string_view{rest, value_length};
    }
    std::string_view comment() const noexcept {
        return rest + (value_length == no_value ? 0 : value_length);
    }
};

// A "[name]" header with the lines after it, or the unnamed lines before the
// first header (the leading section, which no lookup by name finds).
struct Section {
    Section *next;
    Section *previous;
    // The next section of the same name, and (in the first of a name only)
    // the last one: the section table's chains.
    Section *next_same_name;
    Section *last_same_name;
    // NUL-terminated; null only for the leading section.
    const char *name;
    // The white space and comment after the header; "" when there is none.
    const char *comment;
    Entry *first;
    Entry *last;
    NameTable<Entry> keys;
    std::uint32_t count;            // entries
    std::uint32_t line : 30;        // 1-based line of the header; 0 for none
    std::uint32_t own_name : 1;     // name is a block of the section's own
    std::uint32_t own_comment : 1;  // comment is a block of the section's own
};

// A block of the file's text, or of records carved from a pool.
struct Block {
    Block *next;
    std::size_t size; // bytes (text) or records (pool) after the header
};

// Records of one kind carved from blocks that grow with the file; released
// records are taken again first. Nothing goes back to the heap before the
// handle closes.
struct Pool {
    Block *blocks;
    void *released; // a list through the records' first pointer
    std::size_t left; // records left in the newest block
};

} // namespace vestrik::configuration

// The handle behind configuration_handle.
struct vestrik_configuration {
    vestrik::configuration::Section *first_section;
    vestrik::configuration::Section *last_section;
    std::uint32_t section_count;
    vestrik::configuration::NameTable<vestrik::configuration::Section> sections;
    char *path;
    // path + ".tmp": where a flush leaves the content it could not put in
    // place (the file was deleted meanwhile, or the rename failed).
    char *temporary_path;
    // Set by set_data, never cleared: only a changed handle is written back.
    bool changed;
    // Set when reading stopped before the end of the file (read error, out
    // of memory, a NUL byte): the records then hold only part of the file,
    // so the handle is never written back over it and flush reports 1.
    bool incomplete;
    // Why open refused or stopped reading the file (an errno value), 0 when
    // it did not.
    int error;
    vestrik::configuration::Block *texts; // the file's bytes
    vestrik::configuration::Pool entries;
    vestrik::configuration::Pool section_records;
};

namespace vestrik::configuration {

// ---- The exported operations (same arguments and results) ----------------

// $VESTRIK_HOME + "/etc/vestrik.conf" when VESTRIK_HOME is set, else the
// built-in path. Heap string for the caller; null when out of memory.
char *default_filename() noexcept;
// Null when the file cannot be read (it is no regular file, among others)
// or memory runs out before it is opened; errno tells why.
configuration_handle open(const char *path) noexcept;
// As open, making an empty file first where none exists; null (file left as
// it is) when an existing file cannot be read.
configuration_handle create(const char *path) noexcept;
// 0 when nothing needed writing or the file was replaced; 1 on failure or for
// a handle whose reading stopped early.
int flush(configuration_handle handle) noexcept;
// Flush, then release the handle in every case; the flush result.
int close(configuration_handle handle) noexcept;
// 0 and a heap copy of the value in *value; 1 (nothing stored) otherwise.
int get_data(configuration_handle handle, const char *section, const char *key,
             char **value) noexcept;
int set_data(configuration_handle handle, const char *section, const char *key,
             const char *value) noexcept;
int enum_sections(configuration_handle handle, vestrik_configuration_section_callback callback,
                  void *context) noexcept;
int enum_data(configuration_handle handle, const char *section,
              vestrik_configuration_entry_callback callback, void *context) noexcept;
int section_remove(configuration_handle handle, const char *section) noexcept;
int entry_remove(configuration_handle handle, const char *section, const char *key) noexcept;
int line_of(configuration_handle handle, const char *section, const char *key) noexcept;

// Closes the handle it owns (result ignored), for callers that only read.
struct HandleCloser {
    void operator()(configuration_handle handle) const noexcept { close(handle); }
};
using Handle = std::unique_ptr<vestrik_configuration, HandleCloser>;

// ---- Records -------------------------------------------------------------

// The first section named name (byte for byte); null for no name or none.
Section *find_section(configuration_handle handle, const char *name) noexcept;
// The first entry key of section; null for none.
Entry *find_entry(Section *section, const char *key) noexcept;
// The first entry key of the first section named section; null for none.
Entry *find(configuration_handle handle, const char *section, const char *key) noexcept;

// A new empty section named name (copied; none for the leading section)
// linked after the last one. Null when out of memory, with nothing linked.
Section *append_section(configuration_handle handle, std::optional<std::string_view> name) noexcept;
// A new entry key (copied) with value (copied, or none) and no comment,
// linked after the section's last entry. Null when out of memory, with
// nothing linked.
Entry *append_entry(configuration_handle handle, Section *section, std::string_view key,
                    std::optional<std::string_view> value) noexcept;
// Gives entry the value (key and comment stay). false, with nothing
// changed, when out of memory.
bool set_value(Entry *entry, std::string_view value) noexcept;
// Unlinks and releases the record (a section with all its entries).
void remove_section(configuration_handle handle, Section *section) noexcept;
void remove_entry(configuration_handle handle, Section *section, Entry *entry) noexcept;

} // namespace vestrik::configuration
