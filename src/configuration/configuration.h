// The configuration store inside the library: the records of an open
// configuration and the functions behind the exported vestrik_configuration_
// calls. Other subsystems (the plugin host) and internal tests call these
// directly; none of them is exported.
#pragma once

#include <memory>

#include "vestrik.h"

namespace vestrik::configuration {

// One line of the file that is not a section header.
struct configuration_entry {
    configuration_entry *Next;
    // Text before the first "="; "" for comment lines, empty lines and lines
    // without "=". Never null.
    char *Key;
    // Text after the first "=" (the whole line for a line without "="), less
    // its comment. Null for a comment line and for an entry made by a lookup
    // before a value is stored.
    char *Value;
    // Trailing white space and comment, or the whole line for a comment line;
    // "" when there is none. Never null.
    char *EntryComment;
    // The 1-based line of the file it was read from; 0 when it was made
    // after opening.
    int LineNumber;
};

// A "[name]" header with the lines after it.
struct configuration_section {
    configuration_section *Next;
    configuration_entry *Entries;
    // Null only for the leading unnamed section (the lines before the first
    // header), which no lookup by name can find.
    char *SectionName;
    // White space and comment after the header; "" when there is none.
    char *SectionComment;
    // The 1-based line of its header; 0 for the leading unnamed section and
    // for a section made after opening.
    int LineNumber;
};

} // namespace vestrik::configuration

// The handle behind configuration_handle.
struct vestrik_configuration {
    vestrik::configuration::configuration_section *FirstSection;
    char *PathName;
    // PathName + ".tmp": where a flush leaves the content it could not put in
    // place (the file was deleted meanwhile, or the rename failed).
    char *TempPathName;
    // Set by set_data, never cleared: only a changed handle is written back.
    int IsChanged;
    // Set when reading stopped before the end of the file (stream error, out
    // of memory, a NUL byte): the records then hold only part of the file, so
    // the handle is never written back over it and flush reports 1.
    int IsIncomplete;
};

namespace vestrik::configuration {

// ---- The exported operations (same arguments and results) ----------------

// $VESTRIK_HOME + "/etc/vestrik.conf" when VESTRIK_HOME is set, else the
// built-in path. Heap string for the caller; null when out of memory.
char *default_filename() noexcept;
// Null when the file cannot be read or memory runs out before it is opened.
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

// ---- Record helpers ------------------------------------------------------

// The first section named name (byte for byte); with create set, a missing
// one is linked after the last section. Null for no name, or not found and
// not created.
configuration_section *vestrik_configuration_find_section(configuration_handle handle,
                                                          const char *name, int create) noexcept;
// The first entry key of the section name. *LastEntry gets the entry before
// the result (or the section's last entry when not found), *LastSection the
// section searched. With create set, missing records are made. Both
// out-parameters are required (fatal assertion otherwise).
configuration_entry *vestrik_configuration_find_data_ex(configuration_handle handle,
                                                        const char *section, const char *key,
                                                        int create, configuration_entry **LastEntry,
                                                        configuration_section **LastSection) noexcept;
// Links a new section (copies of name, or null, and comment, "" when null)
// after `after`, or at the head of the list when after is null. Null when out
// of memory.
configuration_section *section_alloc_new(configuration_handle handle, configuration_section *after,
                                         const char *name, const char *comment) noexcept;
// Links a new entry (copies of key and comment, "" when null, and of value,
// or null) after `after`, or at the head of the section's entries when after
// is null. CurrentSection is required (fatal assertion). Null when out of
// memory.
configuration_entry *entry_alloc_new(configuration_section *CurrentSection, configuration_entry *after,
                                     const char *key, const char *value,
                                     const char *comment) noexcept;
// Release the record (a section with all its entries); the old Next.
configuration_section *configuration_section_free(configuration_section *section) noexcept;
configuration_entry *configuration_entry_free(configuration_entry *entry) noexcept;
// When text is given and not empty and comment is given: stores a heap copy
// of text in *comment and returns 1. Otherwise (or out of memory) returns 0
// and stores nothing.
int configuration_read_line_handle_comment(const char *text, char **comment) noexcept;

} // namespace vestrik::configuration
