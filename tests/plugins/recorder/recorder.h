/*
 * The recording test plugin: a real driver plugin that records every call
 * it receives, with its arguments, as one line of text, and answers from a
 * script the test sets.
 *
 * A test reaches the script through recorder_control(), found with dlsym()
 * on the plugin library (or cbm_get_plugin_function_address() while it is
 * bound). When the test dlopen()s the plugin itself before the library binds
 * it, both share one instance, so the script and the record survive the
 * library's unload and reload.
 *
 * Answers, in order of precedence:
 *  1. a result queued for the entry point (queue_result), one per call;
 *  2. the entry point's standing result (set_result);
 *  3. the default: raw_write the length asked for, raw_read the size of the
 *     read chunk it copied (0 without one), get_driver_name the driver name
 *     text, everything else 0.
 * raw_read copies the next queued read chunk (queue_read), cut to the length
 * asked for, whatever the result.
 * After that the hook (set_hook), when installed, sees the call and may
 * change the result and fill read buffers: this is how a drive model is
 * built on the recorder.
 */
#ifndef VESTRIK_TEST_RECORDER_H
#define VESTRIK_TEST_RECORDER_H

#include <stddef.h>

#include "vestrik_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One call as the hook sees it. Only the fields of the entry point's own
 * arguments are set; the others are 0 or NULL. */
typedef struct recorder_call {
    const char *entry;          /* the entry point's suffix, e.g. "listen" */
    cbm_handle handle;          /* as received */
    const char *port;           /* driver_open, get_driver_name */
    unsigned char device;       /* open, close, listen, talk */
    unsigned char secondary;
    const unsigned char *bytes; /* raw_write, open (name), write tracks */
    unsigned char *buffer;      /* raw_read, read tracks, tape transfers */
    size_t length;              /* of bytes or buffer */
    unsigned char byte;         /* pp_write, burst writes */
    int mask;                   /* iec_set, iec_release, iec_wait (line) */
    int set, release;           /* iec_setrelease */
    int state;                  /* iec_wait */
    int *status, *count;        /* tape */
    int scripted;               /* nonzero when the result came from the script */
} recorder_call;

/* Runs after the call was recorded and its answer computed (*result). For
 * entry points without a result the value is ignored. */
typedef void (*recorder_hook)(void *context, const recorder_call *call, int *result);

typedef struct recorder_api {
    /* Forgets the record, the queued and standing results, the read chunks
     * and the driver name text. The hook stays. */
    void (*reset)(void);
    /* The record: one text per call, in order (see README.md for the form).
     * call() returns NULL past the end; the text stays valid until the next
     * call into the plugin. */
    size_t (*call_count)(void);
    const char *(*call)(size_t index);
    void (*clear_calls)(void);
    /* entry is the suffix of the entry point, e.g. "listen". */
    void (*queue_result)(const char *entry, int result);
    void (*set_result)(const char *entry, int result);
    /* One chunk per later raw_read call, in order. */
    void (*queue_read)(const void *bytes, size_t length);
    /* What get_driver_name returns (default "recorder"); NULL makes it
     * return NULL. */
    void (*set_driver_name)(const char *text);
    /* NULL removes the hook. */
    void (*set_hook)(recorder_hook hook, void *context);
    /* The handle that driver_open stores. */
    cbm_handle (*handle)(void);
    /* For the variants with the extensions (bus_error, set_notice). As
     * queue_result, and the failure records the reason code and text (NULL
     * counts as "") that bus_error hands out next, as a plugin records why a
     * call failed. */
    void (*queue_failure)(const char *entry, int result, int code, const char *text);
    /* Calls the notice forwarder the library handed to set_notice with kind
     * and text; its answer, or -1 when none was handed over. */
    int (*notice)(int kind, const char *text);
} recorder_api;

VESTRIK_PLUGIN_EXPORT const recorder_api *recorder_control(void);

#ifdef __cplusplus
}
#endif

#endif /* VESTRIK_TEST_RECORDER_H */
