/*
 * vestrik drive-level operations: the DOS conventions that every program
 * reaching a disk drive needs on top of the bus functions of vestrik.h.
 * The status line read and taken apart, DOS commands, the "$" listing
 * parsed into entries, whole files read and written by name and type,
 * sectors read and written through a direct-access channel, and what to try
 * after an error.
 *
 * Everything here is built on the functions of vestrik.h alone: a program
 * can mix these calls with its own bus calls on the same open driver. The
 * same rules hold as there (one thread at a time, an open driver for every
 * function taking a cbm_handle, no exception escapes). The header compiles
 * as C99 and as C++.
 *
 * Results: functions that talk to the drive return an enum vestrik_disk_result
 * and, where they take a vestrik_disk_status pointer (always optional: NULL
 * is allowed), store the drive's last status there:
 *  - VESTRIK_DISK_OK: done; the status is a message (code below 20, or 73).
 *  - VESTRIK_DISK_DRIVE_ERROR: the drive refused; the status holds its error.
 *  - VESTRIK_DISK_NO_ANSWER: a bus step failed (the drive stopped answering);
 *    the status has code -1 and its text names the step.
 *  - VESTRIK_DISK_CANCELLED: the progress callback asked to stop.
 *  - VESTRIK_DISK_INVALID: a required pointer was NULL or a length too long;
 *    no bus traffic happened.
 *  - VESTRIK_DISK_NO_MEMORY: memory ran out.
 * Every channel a function opens is closed again and every TALK or LISTEN
 * ended before it returns, whatever the result.
 *
 * Each function that talks to the drive first reads (and so clears) the
 * bus error reason of vestrik_bus_error(), so that the reason it reports
 * after a bus failure (status->bus_error) is that of its own calls.
 */
#ifndef VESTRIK_DISK_H
#define VESTRIK_DISK_H

#include <stddef.h>

#include "vestrik.h"

#ifdef __cplusplus
extern "C" {
#endif

enum vestrik_disk_result {
    VESTRIK_DISK_OK = 0,
    VESTRIK_DISK_DRIVE_ERROR = 1,
    VESTRIK_DISK_NO_ANSWER = 2,
    VESTRIK_DISK_CANCELLED = 3,
    VESTRIK_DISK_INVALID = 4,
    VESTRIK_DISK_NO_MEMORY = 5
};

/* File types with the numbers the drive's directory uses. */
enum vestrik_disk_file_type {
    VESTRIK_DISK_TYPE_UNKNOWN = -1,
    VESTRIK_DISK_TYPE_DEL = 0,
    VESTRIK_DISK_TYPE_SEQ = 1,
    VESTRIK_DISK_TYPE_PRG = 2,
    VESTRIK_DISK_TYPE_USR = 3,
    VESTRIK_DISK_TYPE_REL = 4
};

/* The lower-case name of a type ("del", "seq", "prg", "usr", "rel"); "" for
 * any other value. A constant text owned by the library. */
VESTRIK_API const char *vestrik_disk_type_name(int type);

/* The type of a name as vestrik_disk_type_name() gives it, in either case;
 * VESTRIK_DISK_TYPE_UNKNOWN for any other text or NULL. */
VESTRIK_API int vestrik_disk_type_from_name(const char *name);

/* ------------------------------------------------------------------------ */
/* Status                                                                   */
/* ------------------------------------------------------------------------ */

#define VESTRIK_DISK_STATUS_TEXT 128

/* A status line taken apart. Plain data: copy it freely. */
typedef struct vestrik_disk_status {
    int code;   /* the leading number; -1 when no status came from the drive */
    int track;  /* the third field; -1 when the line has none */
    int sector; /* the fourth field; -1 when the line has none */
    /* The second field in ASCII without surrounding blanks ("file not found"). */
    char message[VESTRIK_DISK_STATUS_TEXT];
    /* The whole line in ASCII without its line end ("62,file not found,00,00"),
     * or with code -1 what went wrong on the bus. */
    char text[VESTRIK_DISK_STATUS_TEXT];
    /* When the status did not come from the drive because a bus call failed
     * (code -1 with the result VESTRIK_DISK_NO_ANSWER, or the driver error 99
     * of a status read that failed on the bus): why, as vestrik_bus_error()
     * tells it (a VESTRIK_BUS_ code, and the driver's text or the code's
     * standard text). Also beside an error status the drive sent after a
     * step of the operation failed on the bus, where the driver said why
     * (an OPEN whose name the drive got only in part answers 62): the
     * drive's answer may then follow from the broken step. VESTRIK_BUS_OK
     * and "" otherwise. */
    int bus_error;
    char bus_error_text[VESTRIK_DISK_STATUS_TEXT];
} vestrik_disk_status;

/* The numbers a drive's DOS reports as the status code, by name, and the
 * library's own 99 for a status it could not read. */
enum vestrik_disk_status_code {
    VESTRIK_DOS_OK = 0,
    VESTRIK_DOS_FILES_SCRATCHED = 1,
    VESTRIK_DOS_PARTITION_SELECTED = 2,
    VESTRIK_DOS_READ_ERROR_HEADER = 20,       /* header block not found */
    VESTRIK_DOS_READ_ERROR_SYNC = 21,         /* no sync mark */
    VESTRIK_DOS_READ_ERROR_DATA = 22,         /* data block not present */
    VESTRIK_DOS_READ_ERROR_CHECKSUM = 23,     /* data block checksum */
    VESTRIK_DOS_READ_ERROR_DECODE = 24,       /* byte decoding */
    VESTRIK_DOS_WRITE_ERROR_VERIFY = 25,
    VESTRIK_DOS_WRITE_PROTECT_ON = 26,
    VESTRIK_DOS_READ_ERROR_HEADER_CHECKSUM = 27,
    VESTRIK_DOS_WRITE_ERROR_LONG = 28,
    VESTRIK_DOS_DISK_ID_MISMATCH = 29,
    VESTRIK_DOS_SYNTAX_ERROR = 30,
    VESTRIK_DOS_SYNTAX_ERROR_COMMAND = 31,
    VESTRIK_DOS_SYNTAX_ERROR_LONG = 32,
    VESTRIK_DOS_SYNTAX_ERROR_NAME = 33,
    VESTRIK_DOS_SYNTAX_ERROR_NO_FILE = 34,
    VESTRIK_DOS_RECORD_NOT_PRESENT = 50,
    VESTRIK_DOS_OVERFLOW_IN_RECORD = 51,
    VESTRIK_DOS_FILE_TOO_LARGE = 52,
    VESTRIK_DOS_WRITE_FILE_OPEN = 60,
    VESTRIK_DOS_FILE_NOT_OPEN = 61,
    VESTRIK_DOS_FILE_NOT_FOUND = 62,
    VESTRIK_DOS_FILE_EXISTS = 63,
    VESTRIK_DOS_FILE_TYPE_MISMATCH = 64,
    VESTRIK_DOS_NO_BLOCK = 65,
    VESTRIK_DOS_ILLEGAL_TRACK_OR_SECTOR = 66,
    VESTRIK_DOS_ILLEGAL_SYSTEM_TRACK_OR_SECTOR = 67,
    VESTRIK_DOS_NO_CHANNEL = 70,
    VESTRIK_DOS_DIRECTORY_ERROR = 71,
    VESTRIK_DOS_DISK_FULL = 72,
    VESTRIK_DOS_DOS_VERSION = 73,             /* the message after a reset, no error */
    VESTRIK_DOS_DRIVE_NOT_READY = 74,
    VESTRIK_DOS_PARTITION_ILLEGAL = 77,
    VESTRIK_DOS_DRIVER_ERROR = 99             /* the library's: the status could not be read */
};

/* Nonzero when status did not come from the drive because a bus step
 * failed: code -1 (a NO_ANSWER result), or the library's 99 "driver error"
 * of a status read that failed on the bus; its bus_error then says why.
 * 0 for a status the drive sent (also an error status) and for NULL. */
VESTRIK_API int vestrik_disk_status_is_bus_failure(const vestrik_disk_status *status);

/* Nonzero when code is an error: 20 and above except 73, the message a
 * reset leaves. -1 (no status) counts as an error. */
VESTRIK_API int vestrik_disk_status_is_error(int code);

/* Takes apart a status line as the drive sends it (PETSCII, ending in a
 * carriage return or not). line is required, status too. Returns the code
 * stored (-1 when the line does not start with a number; then text still
 * holds the line). */
VESTRIK_API int vestrik_disk_status_parse(const char *line, vestrik_disk_status *status);

/* Reads and parses the drive's status. A read that fails on the bus
 * (cbm_device_status reports a driver error) is tried twice more, which is
 * safe because nothing of the status was taken from the drive. status is
 * required. Returns the code stored: 99 when no status could be read. */
VESTRIK_API int vestrik_disk_status_read(cbm_handle handle, unsigned char device,
                                         vestrik_disk_status *status);

/* What to try after a failure with status code on device, as one line of
 * text naming the vestrik tool's commands. Written like snprintf into
 * buffer (always terminated when size > 0; buffer may be NULL for size 0);
 * returns the length of the whole advice. */
VESTRIK_API size_t vestrik_disk_advice(int code, unsigned int device, char *buffer, size_t size);

/* ------------------------------------------------------------------------ */
/* DOS commands                                                             */
/* ------------------------------------------------------------------------ */

/* Sends command (length bytes, sent as they are: PETSCII for the drive) on
 * the command channel and reads the status it leaves. command is required;
 * a length of 0 sends nothing and only reads the status. OK or DRIVE_ERROR
 * by the status; NO_ANSWER when the drive did not take the command. */
VESTRIK_API int vestrik_disk_command(cbm_handle handle, unsigned char device, const void *command,
                                     size_t length, vestrik_disk_status *status);

/* ------------------------------------------------------------------------ */
/* Files by name                                                            */
/* ------------------------------------------------------------------------ */

/* Called with the bytes moved so far: for a read before each chunk and once
 * with the total at the end; for a write once the drive has opened the file
 * (with 0: from then on a failure leaves part of a file on the disk) and
 * after each chunk, the last call with the total. Return 0 to go on, nonzero
 * to stop before the next chunk: the transfer then ends as
 * VESTRIK_DISK_CANCELLED, the channel closed (the return of the last call
 * changes nothing). */
typedef int (*vestrik_disk_progress)(size_t done, void *context);

/* Releases a block that a function of this header handed over; NULL is
 * ignored. */
VESTRIK_API void vestrik_disk_free(void *block);

/* Reads a whole file. name holds name_length bytes as the drive knows them
 * (PETSCII; patterns with * and ? allowed; required unless name_length is 0,
 * at most 64 bytes). type chooses the file type the drive opens:
 * VESTRIK_DISK_TYPE_SEQ, _PRG, _USR, _DEL, or VESTRIK_DISK_TYPE_UNKNOWN to
 * send the name alone (the directory "$" is read so). VESTRIK_DISK_TYPE_REL
 * sends the name alone too and gives a relative file's records in order, as
 * the drive delivers them: one per TALK, each ended with EOI, until the
 * drive answers 50 RECORD NOT PRESENT (which then counts as the end, not an
 * error) or sends nothing more. A program (VESTRIK_DISK_TYPE_PRG) is read
 * on secondary address 0, as a LOAD reads it (a drive's fast LOAD protocol,
 * where it has one, applies there only); "$" is read on 0 too, every other
 * file on 2.
 * *data and *size are required; on return *data holds a block the caller
 * releases with vestrik_disk_free() (NULL when nothing arrived) and *size
 * its length, also when the read failed or was cancelled: then it holds
 * what arrived. progress and context are optional. */
VESTRIK_API int vestrik_disk_read_file(cbm_handle handle, unsigned char device, const void *name,
                                       size_t name_length, int type, unsigned char **data,
                                       size_t *size, vestrik_disk_progress progress,
                                       void *context, vestrik_disk_status *status);

/* Writes a whole file: name as for vestrik_disk_read_file(); type one of
 * SEQ, PRG, USR (others are INVALID). data holds size bytes (required
 * unless size is 0). When the drive refuses the file (it exists, the disk
 * is full) the channel is closed and the status tells why. */
VESTRIK_API int vestrik_disk_write_file(cbm_handle handle, unsigned char device, const void *name,
                                        size_t name_length, int type, const void *data,
                                        size_t size, vestrik_disk_progress progress,
                                        void *context, vestrik_disk_status *status);

/* ------------------------------------------------------------------------ */
/* The directory                                                            */
/* ------------------------------------------------------------------------ */

#define VESTRIK_DISK_NAME_BYTES 16
#define VESTRIK_DISK_NAME_TEXT 65

/* A name as the listing shows it: its exact bytes between the quotes and
 * an ASCII text of them. The listing is read by its fixed columns, so a name
 * may hold any byte (0x00 and '"' too). The closing quote of a file's name
 * stands where the directory entry has its first shifted space (0xA0): the
 * bytes before it are the name the drive finds the file by, the entry's
 * bytes after it show behind the quote (the "NAME",8,1 listing trick). A
 * name that holds a quote and a shifted space is ambiguous in the listing;
 * it is read as the longest name that fits. */
typedef struct vestrik_disk_name {
    unsigned int length;                           /* bytes used, 0 to 16 */
    unsigned char bytes[VESTRIK_DISK_NAME_BYTES];  /* PETSCII, as on the disk */
    char text[VESTRIK_DISK_NAME_TEXT];             /* ASCII, as typed to reach it */
    /* What the listing shows behind the closing quote within the name's
     * column, as ASCII without trailing blanks (",8,1"); "" for most names
     * and for the disk name. Not part of the name the drive matches. */
    char behind_quote[VESTRIK_DISK_NAME_TEXT];
} vestrik_disk_name;

typedef struct vestrik_disk_entry {
    vestrik_disk_name name;
    unsigned int blocks;
    int type;          /* enum vestrik_disk_file_type; UNKNOWN when not recognised */
    char type_text[4]; /* the listed type in lower case ("prg"), at most 3 letters */
    int closed;        /* 0 for a file left open (listed with "*") */
    int locked;        /* nonzero when listed with "<" */
} vestrik_disk_entry;

typedef struct vestrik_disk_header {
    vestrik_disk_name name; /* text without the trailing blanks */
    char id[8];             /* the two-character id */
    char dos_type[8];       /* e.g. "2a"; "" when not listed */
    int has_blocks_free;    /* 0 when the listing ended before "blocks free" */
    unsigned int blocks_free;
} vestrik_disk_header;

/* A parsed listing. Owned by the caller from _parse or _read until
 * vestrik_disk_directory_free(). */
typedef struct vestrik_disk_directory vestrik_disk_directory;

/* Parses a "$" listing as the drive sends it (a BASIC program with its load
 * address). Never reads past length bytes; a listing cut short gives what
 * it held. listing may be NULL when length is 0. NULL only when memory ran
 * out. */
VESTRIK_API vestrik_disk_directory *vestrik_disk_directory_parse(const void *listing,
                                                                 size_t length);

/* Reads "$" from the drive and parses it into *directory (required; NULL
 * unless the result is OK). */
VESTRIK_API int vestrik_disk_directory_read(cbm_handle handle, unsigned char device,
                                            vestrik_disk_directory **directory,
                                            vestrik_disk_status *status);

/* Releases a directory; NULL is ignored. */
VESTRIK_API void vestrik_disk_directory_free(vestrik_disk_directory *directory);

/* The disk's header; owned by the directory. NULL for NULL. */
VESTRIK_API const vestrik_disk_header *vestrik_disk_directory_header(
    const vestrik_disk_directory *directory);

/* Number of file entries (0 for NULL). */
VESTRIK_API size_t vestrik_disk_directory_count(const vestrik_disk_directory *directory);

/* Entry index in listing order, owned by the directory; NULL past the end. */
VESTRIK_API const vestrik_disk_entry *vestrik_disk_directory_entry(
    const vestrik_disk_directory *directory, size_t index);

/* Nonzero when the ASCII name matches pattern as the drive matches: "*"
 * ends the comparison, "?" stands for one character. Both required. */
VESTRIK_API int vestrik_disk_name_matches(const char *pattern, const char *name);

/* Index of the first entry whose name text matches pattern; -1 when none
 * does (or an argument is NULL). */
VESTRIK_API long vestrik_disk_directory_find(const vestrik_disk_directory *directory,
                                             const char *pattern);

/* ------------------------------------------------------------------------ */
/* Sectors                                                                  */
/* ------------------------------------------------------------------------ */

#define VESTRIK_DISK_BLOCK_SIZE 256

/* A direct-access buffer in drive memory, opened with "#" on a data
 * channel. Owned by the caller from vestrik_disk_block_open() until
 * vestrik_disk_block_close(), which must come before the driver closes. */
typedef struct vestrik_disk_block_channel vestrik_disk_block_channel;

/* Opens the buffer on secondary address channel (2 to 14) into *block
 * (required; NULL unless OK). */
VESTRIK_API int vestrik_disk_block_open(cbm_handle handle, unsigned char device,
                                        unsigned char channel,
                                        vestrik_disk_block_channel **block,
                                        vestrik_disk_status *status);

/* Closes the channel and releases the handle; NULL is ignored. */
VESTRIK_API void vestrik_disk_block_close(vestrik_disk_block_channel *block);

/* Reads track/sector into data (256 bytes, required) with "U1", which
 * leaves the buffer pointer at 0, so one command and one status line go
 * over the bus per sector; the status is that of the "U1". A transfer that
 * moves fewer than 256 bytes is NO_ANSWER. After a read error that leaves
 * the sector's bytes in the drive's buffer (20, 23, 29: a header, checksum
 * or id that did not check) the bytes are fetched all the same and the
 * result is DRIVE_ERROR with that status: *delivered (optional) is then
 * nonzero, as after OK, and data holds what the drive sent. Nothing is
 * retried: the caller decides whether to try again. */
VESTRIK_API int vestrik_disk_block_read(vestrik_disk_block_channel *block, int track, int sector,
                                        unsigned char *data, int *delivered,
                                        vestrik_disk_status *status);

/* Writes the 256 bytes of data to track/sector with "B-P" and "U2". */
VESTRIK_API int vestrik_disk_block_write(vestrik_disk_block_channel *block, int track, int sector,
                                         const unsigned char *data, vestrik_disk_status *status);

#ifdef __cplusplus
}
#endif

#endif /* VESTRIK_DISK_H */
