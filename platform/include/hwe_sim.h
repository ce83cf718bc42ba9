/* Virtual writers of the burning engine: writers whose disc is a file,
 * written through libburn's stdio: pseudo-drive, for tests and demos.
 *
 * The state is process-wide. Every engine handle alive in the process offers
 * the virtual writers, and every control action reaches each live engine as
 * the events a real drive would cause, delivered on that engine's thread.
 *
 * The simulation root. HweSim_SetRoot(root) must come before the first
 * writer. While a root is set the engines offer the virtual writers only
 * (no real /dev/sr* drive). For a virtual writer with sr index N the engine
 * keeps the files a real machine has in sysfs, under the root:
 *
 *   ROOT/sys/class/block/srN/device/vendor   the vendor, one text line
 *   ROOT/sys/class/block/srN/device/model    the model, one text line
 *   ROOT/sys/class/block/srN/size            the inserted disc's capacity in
 *                                            512-byte sectors (decimal, one
 *                                            line); 0 without a disc or with
 *                                            the tray open
 *
 * and removes ROOT/sys/class/block/srN when the writer goes. A drive query
 * pointed at ROOT (instead of "/") therefore sees the same drives as the
 * engine. The writer's name is "[D:] VENDOR MODEL", the letter being 'D' + N.
 * The writer's disc is the file ROOT/discs/srN.iso (HweSim_GetDiscPath).
 *
 * Events the control actions cause (on each live engine's thread; "selected"
 * means the writer that engine's Hwe_SetWriter chose):
 *   add / remove writer:         11
 *   insert disc:                 2 (3 for an unusable disc) when selected, then 11
 *   eject disc:                  3 when selected, then 11
 *   Hwe_OpenTray with a disc:    3 when selected, then 11 (Hwe_CloseTray: as insert)
 *   HweSim_PostEvent:            the given event
 *
 * Media status of a virtual writer (Hwe_GetMediaStatus):
 *   1 blank, 0 appendable, -1 no disc or tray open, 2 closed (finalised),
 *   3 unusable, 4 busy (a job runs on the writer).
 * Free blocks (Hwe_EmptyMediaSize): the capacity for a blank disc, the
 * capacity less the disc file's blocks for an appendable disc, else 0.
 *
 * Jobs: every job (image, burn, blank) ends with one log event (10) whose
 * text starts with HWE_JOB_DONE_PREFIX or HWE_JOB_FAILED_PREFIX (followed by
 * what was done or why it failed), then the finish event (9). A burn leaves
 * the disc closed; a blank leaves it blank (the disc file empty). A burn
 * that fails after writing began leaves a write-once disc unusable and a
 * rewritable one appendable, as a real disc would be.
 *
 * Results: 0 = done, -1 = refused (no root, unknown or duplicate writer, bad
 * argument). Thread-safe; may be called from any thread, also from inside an
 * engine's event callback. */
#ifndef HWE_SIM_H
#define HWE_SIM_H

#include "vso_hwe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Texts that begin a job's last log event. */
#define HWE_JOB_DONE_PREFIX "Done: "
#define HWE_JOB_FAILED_PREFIX "Failed: "

/* Disc kinds. */
enum {
    HWESIM_DISC_WRITE_ONCE = 0, /* DVD-R: written once, cannot be blanked */
    HWESIM_DISC_REWRITABLE = 1  /* DVD-RW: may be blanked */
};

/* Disc states at insertion. */
enum {
    HWESIM_STATE_BLANK = 0,      /* the disc file is emptied */
    HWESIM_STATE_APPENDABLE = 1, /* holds data (the disc file as it is), open */
    HWESIM_STATE_CLOSED = 2,     /* holds data, finalised */
    HWESIM_STATE_UNUSABLE = 3    /* the engine cannot use it */
};

/* Capacity of a single-layer DVD in 2048-byte blocks (4.7 GB). */
#define HWESIM_DVD5_BLOCKS 2295104u

/* Points at which the next job on a writer fails (one-shot). */
enum {
    HWESIM_FAIL_NONE = 0,
    HWESIM_FAIL_AT_START = 1,    /* before anything is written */
    HWESIM_FAIL_MIDWAY = 2,      /* after half of the data (or blanking) */
    HWESIM_FAIL_AT_FINALISE = 3, /* after writing, while closing the disc */
    HWESIM_FAIL_NO_MEMORY = 4    /* the job runs out of memory (std::bad_alloc):
                                    a burn once its disc is written, an image job
                                    after half the image */
};

/* HweSim_SetFailPoint's writer for image jobs (Hwe_SetIsoPath targets). */
#define HWESIM_IMAGE_JOBS (-1)

/* Sets the simulation root (created when missing). Refused while virtual
 * writers exist, and for "/" or an empty text. NULL ends the simulation
 * (also refused while writers exist).
 *
 * A root belongs to one process at a time: the process that sets it holds
 * an exclusive lock on ROOT/machine.lock (which names its process number)
 * until the simulation ends (NULL or HweSim_Reset) or the process does.
 * A root held by another process is refused with errno EBUSY, and nothing
 * in it is touched: a machine's writers and discs are never shared by two
 * processes, as a real drive is held by one. */
HWE_EXPORT int HweSim_SetRoot(const char* root);
/* The process number of the process that holds root (this one's when it
 * is this process's root), 0 when none holds it, -1 when that cannot be
 * told. */
HWE_EXPORT int HweSim_GetRootUser(const char* root);
/* The root into buffer (NUL-terminated, at most size - 1 bytes); 0 when
 * set and fitting, else -1 (buffer then holds an empty text if size > 0). */
HWE_EXPORT int HweSim_GetRoot(char* buffer, int size);

/* Adds writer srN (0 <= N <= 22, so that the letter stays within D..Z),
 * tray closed, no disc, default speeds (16x, 8x, 4x DVD: 22160, 11080, 5540
 * kB/s with their multiples). Vendor and model are one line each (line ends
 * refused). */
HWE_EXPORT int HweSim_AddWriter(int sr, const char* vendor, const char* model);
/* Removes the writer (its running job is cancelled and ends as failed). */
HWE_EXPORT int HweSim_RemoveWriter(int sr);

/* Inserts a disc of a kind and state with a capacity in 2048-byte blocks
 * (closing the tray); refused while a disc is in. */
HWE_EXPORT int HweSim_InsertDisc(int sr, int kind, int state, uint32_t capacityBlocks);
/* Takes the disc out (the disc file stays for inspection); refused while a
 * job runs on the writer. */
HWE_EXPORT int HweSim_EjectDisc(int sr);

/* The speeds the writer offers: count kbps values (count 0..50) and, when
 * multiples is not NULL, one multiple per speed (else the multiples are
 * unknown). */
HWE_EXPORT int HweSim_SetSpeeds(int sr, const int* kbps, const float* multiples, int count);

/* Makes the next job on writer sr (or HWESIM_IMAGE_JOBS) fail at point. */
HWE_EXPORT int HweSim_SetFailPoint(int sr, int point);

/* Posts an event to every live engine. For HWE_EVENT_LOG, value is the
 * address of a NUL-terminated text, copied here. */
HWE_EXPORT int HweSim_PostEvent(int code, intptr_t value);

/* The disc file of writer sr into buffer (NUL-terminated, at most size - 1
 * bytes); 0 when it fits, else -1. */
HWE_EXPORT int HweSim_GetDiscPath(int sr, char* buffer, int size);

/* The tray of writer sr: 1 open, 0 closed, -1 no such writer. */
HWE_EXPORT int HweSim_GetTrayOpen(int sr);

/* The kbps value last given to Hwe_SetWriteSpeed for writer sr by any
 * engine (0 = maximum), -1 for no such writer. */
HWE_EXPORT int HweSim_GetRequestedSpeed(int sr);

/* Removes every writer (and its sysfs folder) and ends the simulation. */
HWE_EXPORT void HweSim_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
