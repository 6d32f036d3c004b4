/* What a test asks of the stand-in libgpiod beyond the libgpiod functions:
 * the simulated hardware behind its chip, seen from outside the backend.
 * Exported by the stand-in only; see README.md for its configuration. */
#ifndef VESTRIK_GPIOD_STANDIN_H
#define VESTRIK_GPIOD_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STANDIN_API __attribute__((visibility("default")))

/* Forgets the simulated hardware (bus, drives, pins); the next chip open
 * reads the configuration again. No chip may be open. */
STANDIN_API void vestrik_gpiod_standin_reset(void);

/* The wires as the bus has them (bit values of the iec line masks: DATA 1,
 * CLK 2, ATN 4, RESET 8, SRQ 16; a set bit is a pulled wire), and the
 * wires the host pulls through the interface board. 0 before any chip was
 * opened. */
STANDIN_API unsigned vestrik_gpiod_standin_wires(void);
STANDIN_API unsigned vestrik_gpiod_standin_host_pulls(void);

/* A probe on the bus (a party of its own) pulls and lets go of wires, as a
 * device would; the time moves on by a microsecond. */
STANDIN_API void vestrik_gpiod_standin_probe(unsigned assert_mask, unsigned release_mask);

/* A chip line as the hardware keeps it: the value last written (or -1 if
 * it never was an output) and whether a program holds it now. */
STANDIN_API int vestrik_gpiod_standin_pin_value(unsigned offset);
STANDIN_API int vestrik_gpiod_standin_pin_requested(unsigned offset);

/* Virtual time, in nanoseconds. */
STANDIN_API int64_t vestrik_gpiod_standin_now(void);

/* Calls of the host's tuning functions so far, as text: "lock", "unlock",
 * "pin 3", "unpin", "fifo", "normal", each followed by "!" when refused,
 * separated by spaces. */
STANDIN_API const char *vestrik_gpiod_standin_tuning_log(void);

#ifdef __cplusplus
}
#endif

#endif
