/*
 * vestrik: access to Commodore disk drives and tape units through an
 * adapter cable, by way of one driver plugin named in a configuration file.
 *
 * This header declares every function that libvestrik exports. It compiles
 * as C99 and as C++. Every function is safe to call from C: none lets an
 * exception escape.
 *
 * General rules:
 *  - Results are int. Control functions return 0 for success; transfer
 *    functions return a count of bytes, or -1 when they give up.
 *  - Strings the library hands to a caller for keeping are heap strings made
 *    by the cbmlibmisc_ helpers; the caller releases each exactly once with
 *    cbmlibmisc_strfree(). Two texts stay owned by the library: the driver
 *    name of cbm_get_driver_name_ex() and the name text of cbm_identify().
 *  - The library keeps process-wide state (the bound plugin) without locks:
 *    call it from one thread at a time.
 *  - Every bus, command channel and drive function needs an open driver:
 *    cbm_driver_open() or cbm_driver_open_ex() returned 0, cbm_driver_close()
 *    has not been called since, and the handle is the one that open stored.
 *    Called without a bound plugin they return -1 (void functions do nothing).
 */
#ifndef VESTRIK_H
#define VESTRIK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define VESTRIK_API __attribute__((visibility("default")))
#define VESTRIK_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define VESTRIK_API
#define VESTRIK_PRINTF_FORMAT(fmt, first)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Shared types                                                             */
/* ------------------------------------------------------------------------ */

/* The driver handle. Created by the plugin's driver-open entry point, ended by
 * its driver-close entry point; the library passes it on and never looks
 * inside. */
typedef struct cbm_handle_s *cbm_handle;

/* An open configuration file. Owned by the caller from
 * vestrik_configuration_open()/_create() until vestrik_configuration_close(). */
typedef struct vestrik_configuration *configuration_handle;

/* Called once per section by vestrik_configuration_enum_sections(). section is
 * the record's own name (NULL for the unnamed lines before the first header);
 * it stays valid until the section is removed or the handle closed. Return
 * nonzero to stop the walk. The callback must not remove its section nor
 * close the handle. */
typedef int (*vestrik_configuration_section_callback)(configuration_handle handle,
                                                      const char *section, void *context);

/* Called once per entry by vestrik_configuration_enum_data(). key is "" for
 * comment lines, empty lines and lines without "=". Return nonzero to stop. */
typedef int (*vestrik_configuration_entry_callback)(configuration_handle handle,
                                                    const char *section, const char *key,
                                                    void *context);

/* Drive models as cbm_identify() reports them. 4 and 8 are never produced. */
enum cbm_device_type {
    DEVICE_TYPE_UNKNOWN = -1,
    DEVICE_TYPE_1541 = 0,
    DEVICE_TYPE_1570 = 1,
    DEVICE_TYPE_1571 = 2,
    DEVICE_TYPE_1581 = 3,
    DEVICE_TYPE_2031 = 5,
    DEVICE_TYPE_3040 = 6,
    DEVICE_TYPE_4040 = 7,
    DEVICE_TYPE_8050 = 9,
    DEVICE_TYPE_8250 = 10
};

/* ------------------------------------------------------------------------ */
/* Heap strings                                                             */
/* ------------------------------------------------------------------------ */
/* Each making function returns a new heap block (never a shared or constant
 * string, not even ""), owned by the caller and released with
 * cbmlibmisc_strfree(); NULL when memory runs out. A NULL source text counts
 * as the empty string. No helper changes the texts it is given. */

/* An empty string with room for length characters: a block of length + 1
 * bytes whose byte 0 and byte [length] are 0. NULL for length UINT32_MAX. */
VESTRIK_API char *cbmlibmisc_stralloc(uint32_t length);

/* A copy of text ("" for NULL). */
VESTRIK_API char *cbmlibmisc_strdup(const char *text);

/* The first min(strlen(text), limit) bytes of text. text must be
 * NUL-terminated even when longer than limit. */
VESTRIK_API char *cbmlibmisc_strndup(const char *text, size_t limit);

/* Releases a string made by these helpers; NULL is ignored. */
VESTRIK_API void cbmlibmisc_strfree(const char *string);

/* first followed by second. */
VESTRIK_API char *cbmlibmisc_strcat(const char *first, const char *second);

/* The text vsnprintf() makes of format and the arguments. format is required.
 * Should the arguments change between the measuring and the writing pass,
 * the process is ended with exit status 1 after a message on stderr. */
VESTRIK_API char *cbmlibmisc_sprintf(const char *format, ...) VESTRIK_PRINTF_FORMAT(1, 2);

/* ------------------------------------------------------------------------ */
/* Configuration store                                                      */
/* ------------------------------------------------------------------------ */
/* A sectioned text file ("[section]" headers, "key=value" lines, "#"
 * comments) that is written back line for line, comments and unknown lines
 * intact. Results: 0 for success, 1 for failure (a lookup that finds nothing
 * included). */

/* The default configuration file: $VESTRIK_HOME followed by
 * "/etc/vestrik.conf" when VESTRIK_HOME is set (to anything, "" included),
 * else <install prefix>/etc/vestrik.conf. A program running with raised
 * privileges (set-user-ID, set-group-ID, file capabilities) never reads
 * VESTRIK_HOME. Caller frees; NULL when out of memory. */
VESTRIK_API char *configuration_get_default_filename(void);

/* Reads the file at path. NULL when it cannot be opened for reading (or path
 * is NULL), is no regular file (errno EISDIR for a directory, EINVAL for a
 * FIFO, device or socket: none is opened in a way that could wait or read
 * without end) or memory runs out. */
VESTRIK_API configuration_handle vestrik_configuration_open(const char *path);

/* As open; when no file exists at path an empty one is made first. Never
 * empties an existing file it could not read (then NULL). */
VESTRIK_API configuration_handle vestrik_configuration_create(const char *path);

/* Writes a changed configuration back so that the file holds either its
 * old or its complete new content at every moment, also when the process is
 * killed and when other processes flush it at the same time: the content
 * goes to an unnamed temporary file (or, where the file system has none, to
 * "<file>.vestrik-<pid>-XXXXXX", which a later flush removes once its
 * writer is dead), is synced and replaces the file in one step; then the
 * directory is synced. The replacement keeps the file's permissions and, as
 * far as the process may, its owner. A path that is a symbolic link is
 * updated at the file it points to. A file with other hard links, or in a
 * directory that takes no new file, is written in place (the links stay;
 * not crash-safe). A file the process may not write (as cp decides: root
 * may) is not written.
 * 0 when nothing needed writing (handle unchanged or NULL) or the file was
 * written; 1 when writing failed or the handle's reading had stopped early
 * (the file is then left alone, no temporary file stays, and errno tells
 * why). When the file was deleted (or became a directory) since it was
 * opened, or the final rename fails, the new content is kept under path +
 * ".tmp" and the result is 1. Serializing whole read-change-write cycles of
 * several processes is the caller's part (an advisory lock, as the vestrik
 * tool takes). */
VESTRIK_API int vestrik_configuration_flush(configuration_handle handle);

/* Flushes, then releases the handle in every case. Returns the flush result
 * (0 for NULL), with errno as the flush left it. */
VESTRIK_API int vestrik_configuration_close(configuration_handle handle);

/* Looks up key in the first section named section (byte-exact, case
 * sensitive). On success stores a heap copy of the value in *value (caller
 * frees with cbmlibmisc_strfree) and returns 0; else returns 1 and stores
 * nothing. The lines before the first header cannot be reached. */
VESTRIK_API int vestrik_configuration_get_data(configuration_handle handle, const char *section,
                                               const char *key, char **value);

/* Stores value (NULL counts as "") for key in section, making the section at
 * the end of the file and the entry at the end of its section when missing,
 * and marks the handle changed. A trailing comment of the line survives.
 * 0 when stored; 1 for a NULL section or key, out of memory, or texts that
 * the file could not give back as stored (an LF anywhere; a "#" or trailing
 * white space in the value; "#", "=" or a leading "[" in the key, or for the
 * key "" in the value; "#" in the section name). On 1 nothing changes. */
VESTRIK_API int vestrik_configuration_set_data(configuration_handle handle, const char *section,
                                               const char *key, const char *value);

/* Calls callback for every section in file order, the unnamed leading section
 * first (name NULL). 1 when a callback returned nonzero (the walk stops
 * there), else 0. */
VESTRIK_API int vestrik_configuration_enum_sections(configuration_handle handle,
                                                    vestrik_configuration_section_callback callback,
                                                    void *context);

/* Calls callback for every entry of the first section named section, comment
 * and empty lines included (key ""). 1 when a callback returned nonzero, else
 * 0 (also for a missing section). */
VESTRIK_API int vestrik_configuration_enum_data(configuration_handle handle, const char *section,
                                                vestrik_configuration_entry_callback callback,
                                                void *context);

/* Removes the first section named section with all its lines. 0 when removed,
 * 1 when there is none. A removal alone does not mark the handle changed. */
VESTRIK_API int vestrik_configuration_section_remove(configuration_handle handle,
                                                     const char *section);

/* The 1-based line of the file on which the entry key of the first section
 * named section was read; with key NULL the line of that section's header.
 * 0 when there is none (no such section or key, or NULL section) or it was
 * added after opening. */
VESTRIK_API int vestrik_configuration_line_of(configuration_handle handle, const char *section,
                                              const char *key);

/* The path the handle was opened with, as given; owned by the handle (valid
 * until it is closed), NULL for a NULL handle. */
VESTRIK_API const char *vestrik_configuration_path(configuration_handle handle);

/* Removes the first entry key of section. 0 when removed, 1 when missing.
 * A removal alone does not mark the handle changed. */
VESTRIK_API int vestrik_configuration_entry_remove(configuration_handle handle, const char *section,
                                                   const char *key);

/* ------------------------------------------------------------------------ */
/* Driver lifecycle and plugin access                                       */
/* ------------------------------------------------------------------------ */
/* Adapter text: "plugin", "plugin:port", ":port" or NULL. Without a plugin
 * name the plugin named by key "default" of section "plugins" is used; its
 * section's "location" names the library, and an "Active" value of 0 or ""
 * disables it. The port text is passed to the plugin unchanged. The first
 * driver call binds the plugin for the whole process until
 * cbm_driver_close(); later calls reuse it whatever name they give. */

/* Binds the plugin and opens the driver, storing the handle in *handle.
 * 0 on success; 1 when the configuration, the plugin or its library cannot be
 * used (a plugin lacking a required entry point included, or memory ran
 * out); otherwise the plugin's init or driver-open failure code.
 * vestrik_driver_error() tells why. The configuration's location= of a
 * plugin may be relative: it is taken from the configuration file's
 * directory. Only a regular file is loaded. With raised privileges
 * (set-user-ID, file capabilities) VESTRIK_HOME and VESTRIK_TRACE are not
 * read, and a configuration or plugin library that others than root and
 * the real user may change (through the file or a directory above it) is
 * not used. */
VESTRIK_API int cbm_driver_open_ex(cbm_handle *handle, const char *adapter);

/* Why the last driver call (open, or driver name) could not bind a driver.
 * Stable numbers; the text names the file, the section or the library and
 * what to try. */
#define VESTRIK_DRIVER_OK                  0 /* the last driver call bound its driver (or none was made) */
#define VESTRIK_DRIVER_NO_CONFIGURATION    1 /* the configuration file cannot be read (or only in part) */
#define VESTRIK_DRIVER_UNTRUSTED           2 /* raised privileges: a file others may write is not used */
#define VESTRIK_DRIVER_NO_PLUGIN           3 /* no plugin named, and no "default" in [plugins] */
#define VESTRIK_DRIVER_INACTIVE            4 /* the plugin's section says Active=0 */
#define VESTRIK_DRIVER_NO_LOCATION         5 /* the plugin's section has no (or an empty) location= */
#define VESTRIK_DRIVER_NOT_LOADED          6 /* the library at location is no regular file or cannot be loaded */
#define VESTRIK_DRIVER_MISSING_ENTRY_POINT 7 /* the library lacks a required entry point */
#define VESTRIK_DRIVER_REFUSED             8 /* the plugin's init or driver open refused */
#define VESTRIK_DRIVER_NO_MEMORY           9 /* memory ran out */

/* The code of why the last cbm_driver_open(_ex) or cbm_get_driver_name(_ex)
 * call could not bind or open its driver, VESTRIK_DRIVER_OK when it did;
 * copies the text of it into text (NUL-terminated, cut to size; "" for OK;
 * text may be NULL when size is 0). The reason stays until the next of
 * those calls; reading it changes nothing. The loader's own error text is
 * also written to stderr by the load, as plugin_load() says; nothing else
 * is printed. */
VESTRIK_API int vestrik_driver_error(char *text, size_t size);

/* As cbm_driver_open_ex() with the adapter text ":N" for port N 0..9, ":0"
 * for any larger number. */
VESTRIK_API int cbm_driver_open(cbm_handle *handle, unsigned int port);

/* Closes the driver and releases the plugin. */
VESTRIK_API void cbm_driver_close(cbm_handle handle);

/* The plugin's driver name for the adapter text, or "NO PLUGIN DRIVER!" when
 * no plugin can be bound. The text is owned by the library and valid until
 * the next driver name call; NULL when copying failed. Leaves the plugin
 * bound. */
VESTRIK_API const char *cbm_get_driver_name_ex(const char *adapter);

/* As cbm_get_driver_name_ex() with the adapter text of cbm_driver_open(). */
VESTRIK_API const char *cbm_get_driver_name(unsigned int port);

/* Address of symbol name in the bound plugin library; NULL when none is
 * bound or the plugin lacks it. */
VESTRIK_API void *cbm_get_plugin_function_address(const char *name);

/* Opens a shared library (immediate binding). NULL for a NULL path or when
 * the loader fails; the loader's error text then goes to stderr. */
VESTRIK_API void *plugin_load(const char *path);

/* The loader's symbol lookup in library; NULL for a NULL library or name
 * (never a search of the global scope). */
VESTRIK_API void *plugin_get_address(void *library, const char *name);

/* Closes a library opened by plugin_load(); the loader's result (-1 for
 * NULL). */
VESTRIK_API int plugin_unload(void *library);

/* Nonzero when the plugin's section has no "Active" key (or plugin is
 * NULL), or one holding a nonzero decimal number (the result is then that
 * number, at most INT_MAX) or text that is not a plain number (1). */
VESTRIK_API int plugin_is_active(configuration_handle configuration, const char *plugin);

/* Kept for compatibility: change nothing and return 0. */
VESTRIK_API int plugin_set_active(void);
VESTRIK_API int plugin_set_inactive(void);

/* Notices: what a driver has to tell the user while it works. The library
 * itself prints nothing for them; a client that wants them shown sets a
 * handler. */
#define VESTRIK_NOTICE_WARNING 1 /* something the user should know (e.g. an unknown key) */
#define VESTRIK_NOTICE_WAITING 2 /* the driver waits for something outside it (a lock held by another process) */

/* Called with each notice. Return nonzero to ask the driver to give up what
 * it waits for (WAITING): the operation then fails with nothing written and
 * the bus error VESTRIK_BUS_INTERRUPTED; the answer to a WARNING is ignored.
 * text is never NULL and only valid during the call. The driver may call it
 * from a thread of its own, during any driver or bus call. */
typedef int (*vestrik_notice_callback)(void *context, int kind, const char *text);

/* Sets the process-wide notice handler and the context passed to it; NULL
 * (the default) drops notices. Kept across driver open and close; may be
 * set at any time. */
VESTRIK_API void vestrik_set_notice_handler(vestrik_notice_callback callback, void *context);

/* ------------------------------------------------------------------------ */
/* Bus primitives                                                           */
/* ------------------------------------------------------------------------ */
/* Each forwards to the bound plugin's entry point of the same name with the
 * arguments unchanged and returns its result. Where a plugin lacks an
 * optional entry point the fallback noted applies. */

VESTRIK_API void cbm_lock(cbm_handle handle);   /* optional: nothing */
VESTRIK_API void cbm_unlock(cbm_handle handle); /* optional: nothing */

/* Number of bytes written / read (negative on a failed read). */
VESTRIK_API int cbm_raw_write(cbm_handle handle, const void *bytes, size_t length);
VESTRIK_API int cbm_raw_read(cbm_handle handle, void *buffer, size_t length);

/* 0 on success. */
VESTRIK_API int cbm_listen(cbm_handle handle, unsigned char device, unsigned char secondary);
VESTRIK_API int cbm_talk(cbm_handle handle, unsigned char device, unsigned char secondary);
VESTRIK_API int cbm_unlisten(cbm_handle handle);
VESTRIK_API int cbm_untalk(cbm_handle handle);
VESTRIK_API int cbm_close(cbm_handle handle, unsigned char device, unsigned char secondary);

VESTRIK_API int cbm_get_eoi(cbm_handle handle);
VESTRIK_API int cbm_clear_eoi(cbm_handle handle);
VESTRIK_API int cbm_reset(cbm_handle handle);

/* The byte on the parallel lines as the adapter reads them; 255 without a
 * parallel port entry point. */
VESTRIK_API unsigned char cbm_pp_read(cbm_handle handle);
VESTRIK_API void cbm_pp_write(cbm_handle handle, unsigned char byte); /* optional: nothing */

/* Bus lines: masks whose bits the plugin defines. */
VESTRIK_API int cbm_iec_poll(cbm_handle handle);
/* Falls back to cbm_iec_setrelease(handle, mask, 0). */
VESTRIK_API int cbm_iec_set(cbm_handle handle, int mask);
/* Falls back to cbm_iec_setrelease(handle, 0, mask). */
VESTRIK_API int cbm_iec_release(cbm_handle handle, int mask);
VESTRIK_API int cbm_iec_setrelease(cbm_handle handle, int set, int release);
VESTRIK_API int cbm_iec_wait(cbm_handle handle, int line, int state);
/* 1 when any line of mask is set now (one poll), else 0. */
VESTRIK_API int cbm_iec_get(cbm_handle handle, int mask);

/* Parallel burst. Byte read falls back to 0, byte write to nothing, the track
 * transfers to -1. The _n block transfers move length bytes one at a time
 * through the single-byte entry point and return length (-1 for a nonzero
 * length without it or with a NULL buffer); the variable-length track read
 * always returns -1. */
VESTRIK_API unsigned char cbm_parallel_burst_read(cbm_handle handle);
VESTRIK_API void cbm_parallel_burst_write(cbm_handle handle, unsigned char byte);
VESTRIK_API int cbm_parallel_burst_read_n(cbm_handle handle, unsigned char *buffer,
                                          unsigned int length);
VESTRIK_API int cbm_parallel_burst_write_n(cbm_handle handle, const unsigned char *bytes,
                                           unsigned int length);
VESTRIK_API int cbm_parallel_burst_read_track(cbm_handle handle, unsigned char *buffer,
                                              unsigned int length);
VESTRIK_API int cbm_parallel_burst_read_track_var(cbm_handle handle, unsigned char *buffer,
                                                  unsigned int length);
VESTRIK_API int cbm_parallel_burst_write_track(cbm_handle handle, unsigned char *buffer,
                                               unsigned int length);

/* SRQ burst: as the parallel burst family. */
VESTRIK_API unsigned char cbm_srq_burst_read(cbm_handle handle);
VESTRIK_API void cbm_srq_burst_write(cbm_handle handle, unsigned char byte);
VESTRIK_API int cbm_srq_burst_read_n(cbm_handle handle, unsigned char *buffer, unsigned int length);
VESTRIK_API int cbm_srq_burst_write_n(cbm_handle handle, const unsigned char *bytes,
                                      unsigned int length);
VESTRIK_API int cbm_srq_burst_read_track(cbm_handle handle, unsigned char *buffer,
                                         unsigned int length);
VESTRIK_API int cbm_srq_burst_write_track(cbm_handle handle, unsigned char *buffer,
                                          unsigned int length);

/* Tape: arguments pass through unchanged; -1 without the entry point. */
VESTRIK_API int cbm_tap_prepare_capture(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_prepare_write(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_get_sense(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_wait_for_stop_sense(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_wait_for_play_sense(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_motor_on(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_motor_off(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_start_capture(cbm_handle handle, unsigned char *buffer, unsigned int length,
                                      int *status, int *count);
VESTRIK_API int cbm_tap_start_write(cbm_handle handle, unsigned char *buffer, unsigned int length,
                                    int *status, int *count);
VESTRIK_API int cbm_tap_get_ver(cbm_handle handle, int *status);
VESTRIK_API int cbm_tap_download_config(cbm_handle handle, unsigned char *buffer,
                                        unsigned int length, int *status, int *count);
VESTRIK_API int cbm_tap_upload_config(cbm_handle handle, unsigned char *buffer, unsigned int length,
                                      int *status, int *count);
VESTRIK_API int cbm_tap_break(cbm_handle handle);

/* Debug line access: not offered by any plugin; always -1. */
VESTRIK_API int cbm_iec_dbg_read(cbm_handle handle);
VESTRIK_API int cbm_iec_dbg_write(cbm_handle handle, unsigned char value);

/* Why the most recent failed bus operation failed. Stable numbers: a later
 * version may add codes, never change one. */
#define VESTRIK_BUS_OK              0 /* nothing failed since the reason was last read */
#define VESTRIK_BUS_UNKNOWN         1 /* a call failed; the driver does not say why */
#define VESTRIK_BUS_NO_DEVICE       2 /* no device answered its address: cable, power, number */
#define VESTRIK_BUS_HOST_LATE       3 /* the host missed a protocol deadline (preempted, overrun) */
#define VESTRIK_BUS_NO_ACKNOWLEDGE  4 /* a device is there but did not acknowledge a frame or byte */
#define VESTRIK_BUS_TALKER_STOPPED  5 /* the talker stopped in the middle of a byte or a stream */
#define VESTRIK_BUS_LINE_STUCK      6 /* a line stays asserted that should have been released */
#define VESTRIK_BUS_TIMEOUT         7 /* the device took longer than the deadline (a slow drive) */
#define VESTRIK_BUS_ADAPTER         8 /* the adapter itself failed (GPIO, image file, host I/O) */
#define VESTRIK_BUS_INTERRUPTED     9 /* the caller asked to stop (a notice handler said so) */

/* Returns the code of the most recent failure on the handle's bus and clears
 * it; copies a text naming what happened (the driver's own, else the code's
 * standard text) into text, NUL-terminated and cut to size; text may be NULL
 * when size is 0. A driver without the extension, or no bound driver, gives
 * VESTRIK_BUS_UNKNOWN (whether or not a call failed); a code the library
 * does not know is passed on as the driver gave it. After the library's own
 * calls of several steps (cbm_exec_command, cbm_device_status, cbm_open) it
 * is the reason of the step that failed, not that of the UNTALK or UNLISTEN
 * that followed it (which fails too when the drive stopped). */
VESTRIK_API int vestrik_bus_error(cbm_handle handle, char *text, size_t size);

/* The standard text of a code ("no device answered", ...); a static text,
 * never NULL (a general one for a code the library does not know). */
VESTRIK_API const char *vestrik_bus_error_text(int code);

/* ------------------------------------------------------------------------ */
/* Command channel, status and file open                                    */
/* ------------------------------------------------------------------------ */
/* A length of 0 means the string length of the text. */

/* Sends command on secondary address 15 (LISTEN, bytes, UNLISTEN). 0 when all
 * bytes went out; 1 for a short write, and for a failed UNLISTEN whose driver
 * names a reason (vestrik_bus_error other than OK or UNKNOWN: a driver may
 * send the last byte with the UNLISTEN); the nonzero LISTEN result when the
 * drive did not listen; -1 for a NULL command. A failed UNLISTEN of a driver
 * that gives no reason is not reported. */
VESTRIK_API int cbm_exec_command(cbm_handle handle, unsigned char device, const void *command,
                                 size_t length);

/* Reads the drive's status text into buffer (always zero-terminated within
 * length) and returns its leading number. When nothing can be read the buffer
 * holds "99, DRIVER ERROR,00,00\r" (no TALK) or "99, DRIVER ERROR,01,00\r"
 * (failed read), cut to the buffer. 99 for a NULL buffer or length 0; a
 * length of 1 stores "" and returns 0 without bus traffic; -1 without a bound
 * plugin (the buffer then holds the no-TALK text). */
VESTRIK_API int cbm_device_status(cbm_handle handle, unsigned char device, void *buffer,
                                  size_t length);

/* Opens the file name on secondary address secondary: the plugin's open,
 * then the name bytes, then UNLISTEN. 0 on success (also for a NULL or empty
 * name); -1 when the plugin refused the open; 1 for a short write of the
 * name, and for a failed UNLISTEN after it whose driver names a reason (as
 * for cbm_exec_command). */
VESTRIK_API int cbm_open(cbm_handle handle, unsigned char device, unsigned char secondary,
                         const void *name, size_t length);

/* ------------------------------------------------------------------------ */
/* Drive memory transfer                                                    */
/* ------------------------------------------------------------------------ */
/* Addresses wrap at 65536. Each failed step is retried; the sixth failure
 * since the start or since the last clean chunk gives up. */

/* Writes size bytes of data to drive memory at address with "M-W" commands of
 * at most 32 bytes. size on success, 0 for size 0 (no bus traffic), -1 when
 * it gave up (chunks written before stay in drive memory); -1 without bus
 * traffic when size exceeds INT_MAX or data is NULL. */
VESTRIK_API int cbm_upload(cbm_handle handle, unsigned char device, int address, const void *data,
                           size_t size);

/* Reads size bytes of drive memory at address into buffer with "M-R"
 * commands that never cross a 256-byte page. size on success, 0 for size 0
 * (no bus traffic), -1 when it gave up (buffer then holds what arrived); -1
 * without bus traffic when size exceeds INT_MAX or buffer is NULL. */
VESTRIK_API int cbm_download(cbm_handle handle, unsigned char device, int address, void *buffer,
                             size_t size);

/* ------------------------------------------------------------------------ */
/* Drive identification and parallel cable detection                        */
/* ------------------------------------------------------------------------ */

/* Names the drive from its ROM footprint. Stores the type and a pointer to a
 * library-owned name text (do not free or change it; an unknown footprint
 * gives one shared text "*unknown*, footprint=<....>" whose letters each
 * later unknown footprint overwrites) where given. 0 when the drive answered,
 * -1 when the command, TALK or read failed. */
VESTRIK_API int cbm_identify(cbm_handle handle, unsigned char device, enum cbm_device_type *type,
                             const char **name);

/* Tests for an XP1541-style parallel cable. *type (may be NULL) holds the
 * known type or DEVICE_TYPE_UNKNOWN to have the drive identified first (it
 * then receives the type). *cable receives 1 when present, 0 when absent or
 * untestable, -1 when identification failed. Result: 1 for a NULL cable
 * pointer, -1 when identification failed, else 0. */
VESTRIK_API int cbm_identify_xp1541(cbm_handle handle, unsigned char device,
                                    enum cbm_device_type *type, int *cable);

/* Drive address of the parallel port data register for a type: 0x1801 for
 * 1541, 0x4001 for 1570 and 1571, 0 for any other. */
VESTRIK_API int cbm_determine_pport_address(int type);

/* ------------------------------------------------------------------------ */
/* PETSCII conversion                                                       */
/* ------------------------------------------------------------------------ */

/* One character each way. The directions are separate rule sets, not
 * inverses: PETSCII to ASCII gives '.' for codes without a counterpart,
 * ASCII to PETSCII moves only letters and the signs around them. Neither
 * turns a nonzero code into 0; the locale and the signedness of char change
 * nothing. */
VESTRIK_API char cbm_petscii2ascii_c(char character);
VESTRIK_API char cbm_ascii2petscii_c(char character);
/* Convert a NUL-terminated string in place; return it (NULL for NULL). */
VESTRIK_API char *cbm_petscii2ascii(char *string);
VESTRIK_API char *cbm_ascii2petscii(char *string);

/* ------------------------------------------------------------------------ */
/* GCR 4-to-5 group code                                                    */
/* ------------------------------------------------------------------------ */
/* One group per call. Neither function reads source[source_length] or beyond
 * nor writes dest[dest_length] or beyond. -1 for a NULL pointer or a source
 * length of 0; else a dest_length of 0 gives 0 and nothing is read or
 * written. */

/* Up to 4 data bytes to up to 5 GCR bytes. 0 on success. */
VESTRIK_API int gcr_4_to_5_encode(const unsigned char *source, unsigned char *dest,
                                  size_t source_length, size_t dest_length);

/* Up to 5 GCR bytes to up to 4 data bytes. The error value: for each data
 * byte i of m written, bit 2(m-i)+1 marks an invalid high code and bit 2(m-i)
 * an invalid low code (0 when all codes were valid, or dest_length is 0). */
VESTRIK_API int gcr_5_to_4_decode(const unsigned char *source, unsigned char *dest,
                                  size_t source_length, size_t dest_length);

#ifdef __cplusplus
}
#endif

#endif /* VESTRIK_H */
