#include "lines/gpio/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vestrik::iec::gpio {

namespace {

int64_t system_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sleeps are for hold-offs only; below this a sleep overshoots by more than
// it saves, so the rest is spun.
constexpr int64_t shortest_sleep = 60000;

void system_pause_until(int64_t until, int spin) {
    if (!spin && until - system_now() > shortest_sleep) {
        const int64_t wake = until - shortest_sleep / 2;
        timespec at{static_cast<time_t>(wake / 1000000000), static_cast<long>(wake % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    while (system_now() < until) {
    }
}

int system_lock_memory() { return mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno; }
int system_unlock_memory() { return munlockall() == 0 ? 0 : errno; }

// What the calling thread had before pin_to_cpu and set_realtime changed it.
thread_local cpu_set_t saved_cpus;
thread_local bool cpus_saved = false;
thread_local int saved_policy = SCHED_OTHER;
thread_local sched_param saved_parameters{};
thread_local bool policy_saved = false;

int system_pin_to_cpu(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return EINVAL;
    if (!cpus_saved) {
        if (pthread_getaffinity_np(pthread_self(), sizeof saved_cpus, &saved_cpus) != 0)
            return errno ? errno : EINVAL;
        cpus_saved = true;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

int system_unpin() {
    if (!cpus_saved)
        return 0;
    cpus_saved = false;
    return pthread_setaffinity_np(pthread_self(), sizeof saved_cpus, &saved_cpus);
}

int system_set_realtime(int on) {
    if (on) {
        if (!policy_saved) {
            if (pthread_getschedparam(pthread_self(), &saved_policy, &saved_parameters) != 0)
                return EINVAL;
            policy_saved = true;
        }
        // The lowest FIFO priority is enough to keep every normal task off
        // the CPU while a window runs, and stays below the kernel's own
        // threaded interrupts (priority 50).
        sched_param parameters{};
        parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
        return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    }
    if (!policy_saved)
        return 0;
    policy_saved = false;
    return pthread_setschedparam(pthread_self(), saved_policy, &saved_parameters);
}

int system_current_cpu() { return sched_getcpu(); }
int system_cpu_count() { return static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)); }

// The kernel lists the CPUs isolated at boot as "2-3,5" (empty: none).
int system_cpu_isolated(int cpu) {
    std::FILE *file = std::fopen("/sys/devices/system/cpu/isolated", "r");
    if (!file)
        return 0;
    char list[256] = "";
    const bool read = std::fgets(list, sizeof list, file) != nullptr;
    std::fclose(file);
    if (!read)
        return 0;
    for (const char *p = list; *p >= '0' && *p <= '9';) {
        char *end = nullptr;
        const long first = std::strtol(p, &end, 10);
        long last = first;
        if (*end == '-')
            last = std::strtol(end + 1, &end, 10);
        if (cpu >= first && cpu <= last)
            return 1;
        if (*end != ',')
            break;
        p = end + 1;
    }
    return 0;
}

constexpr vestrik_gpio_host system_table = {
    system_now,        system_pause_until, system_lock_memory, system_unlock_memory, system_pin_to_cpu,
    system_unpin,      system_set_realtime, system_current_cpu, system_cpu_count,     system_cpu_isolated,
};

} // namespace

const vestrik_gpio_host &system_host() { return system_table; }

const vestrik_gpio_host &host() {
    // Asked once: what is loaded does not change while the plugin is.
    static const vestrik_gpio_host *const table = vestrik_gpio_host_table ? vestrik_gpio_host_table() : &system_table;
    return *table;
}

} // namespace vestrik::iec::gpio
