/* The host as the GPIO backend sees it: its clock, its way of sleeping and
 * the calls that tune it for timing (memory locking, CPU pinning, real-time
 * scheduling).
 *
 * A real libgpiod does not define vestrik_gpio_host_table(); the backend then uses
 * CLOCK_MONOTONIC, clock_nanosleep and the system calls themselves. A
 * stand-in libgpiod whose lines lead to a simulated bus defines it, so that
 * the backend's unchanged code runs on the simulation's virtual time and
 * its tuning calls reach no real scheduler. C, because the stand-in is a C
 * library as libgpiod is. */
#ifndef VESTRIK_IEC_GPIO_HOST_HOOK_H
#define VESTRIK_IEC_GPIO_HOST_HOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vestrik_gpio_host {
    /* Nanoseconds on a monotonic clock. Required. */
    int64_t (*now)(void);
    /* Returns once now() has reached until; spin != 0 asks for a busy wait
     * (inside a timing window), 0 allows sleeping. Required. */
    void (*pause_until)(int64_t until, int spin);
    /* Each returns 0 or an errno value, as the system call would fail.
     * Required. */
    int (*lock_memory)(void);
    int (*unlock_memory)(void);
    int (*pin_to_cpu)(int cpu);  /* the calling thread; unpin() restores its mask */
    int (*unpin)(void);
    int (*set_realtime)(int on); /* on: SCHED_FIFO; off: the policy it had before */
    /* The CPU the caller runs on, and how many the host has. */
    int (*current_cpu)(void);
    int (*cpu_count)(void);
    /* 1 when the CPU is set aside from the scheduler's normal work (booted
     * with isolcpus=), 0 when not. Optional: null counts as 0. */
    int (*cpu_isolated)(int cpu);
};

/* Weak: null unless a stand-in libgpiod is loaded. The table it returns
 * lives as long as the process. */
const struct vestrik_gpio_host *vestrik_gpio_host_table(void) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
