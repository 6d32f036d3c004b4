/*
 * vestrik drive programs: 6502 code run in a 1541-family drive's own memory,
 * a fast transfer between it and the host, and the two programs the library
 * carries (a sector reader for whole-disk images, a raw track reader for
 * G64 images).
 *
 * What it takes: a serial bus plugin with line access (the iec plugin, on
 * GPIO or its simulated bus; a chip-level simulated 1541 runs the programs)
 * and a drive whose CPU runs uploaded code: a 1541, 1570 or 1571 (in 1541
 * mode). The drive must be alone on the bus: the transfer clocks with ATN,
 * which every other drive answers. Open no channels on the drive while a
 * program runs: the programs use the DOS's buffers, and ending one sends
 * "I" so that the DOS reads the disk's BAM again.
 *
 * The transfer ("the link"): the host clocks each 2-bit symbol with an edge
 * of ATN; the drive answers every edge with one store setting CLK, DATA
 * and ATN acknowledge within a bound counted from its loop's cycles; the
 * host reads no earlier than that bound after its own edge, so a host that
 * is late (a loaded machine) only slows the transfer. Every wait has a
 * deadline on both sides: a drive program left alone by the host gives up
 * (within 0.7 s inside a reply, 2.75 s between requests) and returns to the
 * DOS, so no reset is needed. The drive's side of the link is the routine
 * link_send / link_receive of drivecode/link.inc in the sources; a program
 * of one's own that uses it can talk to vestrik_drive_link_ below.
 *
 * The same rules hold as in vestrik.h and vestrik_disk.h: one thread at a
 * time, results of enum vestrik_disk_result, an optional status that says
 * why (code -1 and the bus error for a failure of the transfer), no
 * exception escapes. Compiles as C99 and as C++.
 */
#ifndef VESTRIK_DRIVECODE_H
#define VESTRIK_DRIVECODE_H

#include <stddef.h>

#include "vestrik_disk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Code of one's own                                                        */
/* ------------------------------------------------------------------------ */

/* Writes size bytes of code (or data) to drive memory at address with M-W
 * (cbm_upload), then, when verify is nonzero, reads it back with M-R and
 * compares. OK; NO_ANSWER when the bus failed; DRIVE_ERROR when the bytes
 * read back differ (status text says where). */
VESTRIK_API int vestrik_drive_code_upload(cbm_handle handle, unsigned char device, unsigned int address,
                                          const void *code, size_t size, int verify,
                                          vestrik_disk_status *status);

/* Starts the code at address with M-E. The drive's DOS is busy with it
 * until it returns (RTS); no status is read. */
VESTRIK_API int vestrik_drive_code_execute(cbm_handle handle, unsigned char device, unsigned int address,
                                           vestrik_disk_status *status);

/* The host's side of the link with a program that uses drivecode/link.inc.
 * Owned by the caller from vestrik_drive_link_open() until
 * vestrik_drive_link_close(), which must come before the driver closes. */
typedef struct vestrik_drive_link vestrik_drive_link;

/* Waits up to timeout_ms for the program's hello (CLK asserted alone, as
 * link.inc's callers announce themselves) and stores a new link in *link
 * (required; NULL unless OK). NO_ANSWER when no hello came. */
VESTRIK_API int vestrik_drive_link_open(cbm_handle handle, unsigned char device, unsigned int timeout_ms,
                                        vestrik_drive_link **link, vestrik_disk_status *status);

/* Sends length bytes (a request) to the program's link_receive. The first
 * send on a link checks that nothing else pulls DATA under ATN; its first
 * byte must have bits 1 and 3 clear for that. */
VESTRIK_API int vestrik_drive_link_send(vestrik_drive_link *link, const void *bytes, size_t length,
                                        vestrik_disk_status *status);

/* Waits up to timeout_ms for the program to be ready, then receives length
 * bytes of what its link_send sends from drive_address (where in drive
 * memory the first byte is: link_send takes longer where a page ends, and
 * sends up to $07FF), and checks that the program is ready again after
 * them. The link moves bytes only: add a check of your own to what you send
 * (the library's programs end each reply with a sum). */
VESTRIK_API int vestrik_drive_link_receive(vestrik_drive_link *link, void *buffer, size_t length,
                                           unsigned int drive_address, unsigned int timeout_ms,
                                           vestrik_disk_status *status);

/* Waits up to timeout_ms for the program to let go of CLK and DATA (its
 * return to the DOS), releases the host's lines and frees the link. NULL is
 * ignored. NO_ANSWER when the lines stayed held. */
VESTRIK_API int vestrik_drive_link_close(vestrik_drive_link *link, unsigned int timeout_ms,
                                         vestrik_disk_status *status);

/* The bound the host keeps for one byte of a reply, in nanoseconds, from
 * the cycle count of link.inc's loop: the transfer's own limit (pages ends
 * cost a little more). */
VESTRIK_API long long vestrik_drive_link_byte_time(void);

/* ------------------------------------------------------------------------ */
/* The sector reader                                                        */
/* ------------------------------------------------------------------------ */

/* Reads the sectors of a track from the head: the drive sends the GCR bytes
 * of each sector's header and data blocks as they pass, the host decodes
 * them (the GCR codec of vestrik.h) and judges them as the DOS does: 20 (no
 * header with the sector's $08 mark), 21 (no SYNC on the track), 22 (the
 * data block's mark), 23 (its checksum), 24 (a code that is not GCR), 27
 * (the header's checksum), 29 (the header's ID). Owned by the caller from
 * _open until _close. */
typedef struct vestrik_fast_reader vestrik_fast_reader;

typedef struct vestrik_fast_sector {
    int code;       /* the DOS status of the last attempt: 0 or 20 to 29 */
    int delivered;  /* nonzero when data holds the sector as a block read would hand it out
                       (read, or 23, 29, or a 20 whose header came with a wrong mark); zeros
                       otherwise (a 20 without a header: a block read gives what the drive's
                       buffer held) */
    int attempts;   /* times its header came (0: never) */
    int first_code; /* the status of the first attempt */
    unsigned char data[256];
    /* The status line a 1541's DOS gives for the last and the first attempt
     * ("20,read error,01,05"; "00, ok,00,00" when read), taken apart. */
    vestrik_disk_status status;
    vestrik_disk_status first;
} vestrik_fast_sector;

/* Uploads the reader and starts it. NO_ANSWER when the drive does not run
 * it (no hello within 2 s). */
VESTRIK_API int vestrik_fast_reader_open(cbm_handle handle, unsigned char device, vestrik_fast_reader **reader,
                                         vestrik_disk_status *status);

/* Reads sectors 0 to sectors-1 (1 to 24) of track (1 to 42) into
 * out[0..sectors-1]. id: the two ID bytes the headers must carry, as the
 * BAM holds them at $A2, $A3 (NULL: the ID two whole headers of track 18
 * agree on, read once; the DOS takes the ID of a header of track 18 too).
 * A sector that fails is read again up to retries times; the last attempt
 * counts. progress (optional) is called with the count of
 * sectors done after each; nonzero stops (CANCELLED). OK when every sector
 * has its result (read or not: see code), NO_ANSWER when the transfer
 * failed for good. */
VESTRIK_API int vestrik_fast_reader_read_track(vestrik_fast_reader *reader, int track, int sectors,
                                               const unsigned char *id, int retries, vestrik_fast_sector *out,
                                               vestrik_disk_progress progress, void *context,
                                               vestrik_disk_status *status);

/* Ends the program, gives the drive back to the DOS ("I" after it) and
 * frees the reader; NULL is ignored. The status is the drive's after "I"
 * (or what went wrong). */
VESTRIK_API int vestrik_fast_reader_close(vestrik_fast_reader *reader, vestrik_disk_status *status);

/* ------------------------------------------------------------------------ */
/* The raw track reader                                                     */
/* ------------------------------------------------------------------------ */

/* Reads a whole track as GCR bytes, one turn of it, SYNCs as runs of $FF of
 * the length timed, starting at the SYNC after the track's longest stretch
 * without one (where the DOS's format ends a track). Owned by the caller
 * from _open until _close. */
typedef struct vestrik_raw_reader vestrik_raw_reader;

VESTRIK_API int vestrik_raw_reader_open(cbm_handle handle, unsigned char device, vestrik_raw_reader **reader,
                                        vestrik_disk_status *status);

/* Reads the track at half_track (2 = track 1, 3 = track 1.5, up to 85) at
 * zone (0 to 3; -1: the zone the DOS writes that track at) into buffer.
 * *length receives the track's bytes (0: no SYNC within a turn, nothing
 * there to keep); a buffer shorter than the track is INVALID (with the
 * length needed in *length). A track takes one turn of the disk for every
 * few hundred bytes; progress (optional) is called with the bytes captured
 * so far after each capture, nonzero stops (CANCELLED). */
VESTRIK_API int vestrik_raw_reader_read_track(vestrik_raw_reader *reader, int half_track, int zone,
                                              unsigned char *buffer, size_t capacity, size_t *length,
                                              vestrik_disk_progress progress, void *context,
                                              vestrik_disk_status *status);

VESTRIK_API int vestrik_raw_reader_close(vestrik_raw_reader *reader, vestrik_disk_status *status);

#ifdef __cplusplus
}
#endif

#endif /* VESTRIK_DRIVECODE_H */
