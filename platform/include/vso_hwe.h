/* The burning engine's entry points, as pyrelle binds them at run time
 * (dlopen("libvso_hwe.so") and dlsym by these names). Every entry but
 * Hwe_Init takes the engine handle first. Events arrive on the engine's own
 * thread through the registered callback, with the registered context. */
#ifndef VSO_HWE_H
#define VSO_HWE_H

#include <stdint.h>

#if defined(__GNUC__)
#define HWE_EXPORT __attribute__((visibility("default")))
#else
#define HWE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HweHandle;

/* Event codes. */
enum {
    HWE_EVENT_DISC_ACCEPT = 2,
    HWE_EVENT_DISC_REJECT = 3,
    HWE_EVENT_ERASE_START = 4,
    HWE_EVENT_FORMAT_PROGRESS = 5,
    HWE_EVENT_BURN_PROGRESS = 7,
    HWE_EVENT_FINAL_PROGRESS = 8,
    HWE_EVENT_FINISHED = 9,
    HWE_EVENT_LOG = 10,
    HWE_EVENT_DEVICE_CHANGE = 11
};

/* Progress values run from 0 to this. */
#define HWE_PROGRESS_MAX 65535

/* Media status of Hwe_GetMediaStatus. */
enum {
    HWE_MEDIA_APPENDABLE = 0,
    HWE_MEDIA_BLANK = 1,
    HWE_MEDIA_NOT_READY = -1,
    HWE_MEDIA_UNUSABLE_2 = 2,
    HWE_MEDIA_UNUSABLE_3 = 3,
    HWE_MEDIA_UNUSABLE_4 = 4
};

/* value: a progress value (0..HWE_PROGRESS_MAX) or, for HWE_EVENT_LOG, the
 * address of a NUL-terminated text valid during the call. */
typedef void (*HweEventCallback)(HweHandle handle, int code, intptr_t value, void* context);

/* Called entry points. Results: 0 = success for Hwe_Init; others as noted.
 * Hwe_Init fails with 1 (no handle address), 2 (the engine's thread cannot
 * start) or 3 (libburn cannot start), errno saying why. */
HWE_EXPORT int Hwe_Init(int reserved1, int reserved2, HweHandle* handle);
HWE_EXPORT int Hwe_RegisterCallback(HweHandle h, HweEventCallback callback, void* context);
HWE_EXPORT int Hwe_SetDontAutoEject(HweHandle h, int dontEject);
HWE_EXPORT int Hwe_Free(HweHandle h);
HWE_EXPORT int Hwe_GetDvdWritersCount(HweHandle h);
/* Writes "[D:] VENDOR MODEL" (NUL-terminated, at most size - 1 bytes): the
 * second character is the drive letter. */
HWE_EXPORT int Hwe_GetDvdWriterName(HweHandle h, int index, char* buffer, int size);
HWE_EXPORT int Hwe_SetWriter(HweHandle h, int index);
HWE_EXPORT int Hwe_SetWriteSpeed(HweHandle h, int kbps);
HWE_EXPORT int Hwe_SetIsoPath(HweHandle h, const char* path);
HWE_EXPORT int Hwe_SetStrictMediaEnforcment(HweHandle h, int strict);
/* Starts a job: writes the image (after Hwe_SetIsoPath) or burns the
 * selected writer's disc; progress and the end come as events. The path is
 * only read during the call. */
HWE_EXPORT int Hwe_StartWriting(HweHandle h, const char* videoTsPath, const char* label);
HWE_EXPORT int Hwe_Blank(HweHandle h, int quick, int eject);
HWE_EXPORT int Hwe_OpenTray(HweHandle h);
HWE_EXPORT int Hwe_CloseTray(HweHandle h);
HWE_EXPORT int Hwe_GetMediaStatus(HweHandle h);
/* Free blocks of 2048 bytes on the selected writer's disc. */
HWE_EXPORT uint32_t Hwe_EmptyMediaSize(HweHandle h);
/* kbps values, 0-terminated, the first recommended; nonzero = success. */
HWE_EXPORT int Hwe_GetWriteSpeeds(HweHandle h, int* speeds, int count);
/* One multiple per speed; nonzero = the multiples are known. */
HWE_EXPORT int Hwe_GetMediaWriteSpeeds(HweHandle h, float* multiples, int count);

/* Resolved but not relied upon: each answers a neutral 0. (The list keeps
 * its columns: the formatter leaves it alone.) */
/* clang-format off */
#define HWE_NEUTRAL_ENTRY_POINTS(X)                                                     \
    X(Hwe_GetDeviceName) X(Hwe_GetWriteStatus) X(Hwe_GetMediaType)                      \
    X(Hwe_StartDataWriting) X(Hwe_AbortWrite) X(Hwe_SetMediaToRom)                      \
    X(Hwe_GetWriterMode) X(Hwe_SetWriterMode) X(Hwe_GetLayerStatus) X(Hwe_SetLogFile)   \
    X(Hwe_GetDriveStatus) X(Hwe_StartIsoWriting) X(Hwe_StartStreamWriting)              \
    X(Hwe_GetEnablePolling) X(Hwe_SetEnablePolling) X(Hwe_GetSendWebStats)              \
    X(Hwe_SetSendWebStats) X(Hwe_GetWriterSupportedMediaList) X(Hwe_IsDvdWriter)        \
    X(Hwe_GetDontAutoEject) X(Hwe_GetLayerBreak) X(Hwe_SetLayerBreak) X(Hwe_DmaName)    \
    X(Hwe_GetDVDRWritingModeAffinity) X(Hwe_SetDVDRWritingModeAffinity)                 \
    X(Hwe_StartBdvWriting) X(Hwe_GetIsoPath) X(Hwe_GetStrictMediaEnforcment)            \
    X(Hwe_GetLogDiscDetectionStatus) X(Hwe_SetLogDiscDetectionStatus)
/* clang-format on */

typedef int (*HweNeutralEntry)(HweHandle h);
#define HWE_DECLARE_NEUTRAL(name) HWE_EXPORT int name(HweHandle h);
HWE_NEUTRAL_ENTRY_POINTS(HWE_DECLARE_NEUTRAL)
#undef HWE_DECLARE_NEUTRAL

/* Extensions of this engine (not bound by every host; look them up with
 * dlsym). */

/* The size in bytes (a multiple of 2048) of the image Hwe_StartWriting would
 * make of videoTsParent/VIDEO_TS (and AUDIO_TS beside it, if any), after the
 * same folder checks; nothing is written. -1 when the folder is refused,
 * with the reason in error (NUL-terminated, cut to errorSize - 1 bytes;
 * error may be null). */
HWE_EXPORT long long Hwe_ComputeImageSize(const char* videoTsParent, char* error, int errorSize);

/* Removes the temporary files of every running job of this process (the
 * image being written, a burn's work image) at once: only
 * async-signal-safe calls, for a host's signal handler that exits right
 * after. Where the process has loaded libUtility, the engine's list is on
 * its one list of clean-ups (utility.h) and this call runs that whole list:
 * the host's and the other libraries' pending files go too. A host that can
 * wait cancels with Hwe_Free instead, which also removes them. */
HWE_EXPORT void Hwe_RemovePendingFiles(void);

/* Reads an existing image, disc file or drive device (imagePath) back
 * against videoTsParent/VIDEO_TS (and AUDIO_TS beside it), after the same
 * folder checks as an image: each file of the folder must be in the image
 * at its size and with its bytes, and the image's VIDEO_TS and AUDIO_TS
 * hold nothing else. 0 when equal, 1 when not (error names the first file
 * that differs and where), -1 when it cannot be told (error says why).
 * Synchronous; error is NUL-terminated and cut to errorSize - 1 bytes. */
HWE_EXPORT int Hwe_VerifyFolder(const char* videoTsParent, const char* imagePath, char* error, int errorSize);

/* Options of the jobs started from now on in this process (a host that
 * wants them sets them before Hwe_StartWriting): */
enum {
    HWE_JOB_NO_VERIFY = 1, /* a burn does not read its disc back */
    HWE_JOB_DUMMY = 2      /* a test write: the drive runs the burn with its
                              laser off (libburn's simulation); a virtual
                              writer's disc stays blank */
};
HWE_EXPORT void Hwe_SetJobOptions(int options);

/* What a burn or blank job left on its disc. Every such job's last log
 * event names it in words after its cause ("Failed: CAUSE; the disc in
 * WRITER is still blank"), and Hwe_GetLastDiscState gives it as one of: */
enum {
    HWE_DISC_UNTOUCHED = 0,      /* nothing was written: the disc is as it was */
    HWE_DISC_PARTLY_WRITTEN = 1, /* writing began and did not end: a write-once
                                    disc cannot be used any more */
    HWE_DISC_NEEDS_BLANKING = 2, /* as 1 on a rewritable disc: blank it first */
    HWE_DISC_WRITTEN = 3,        /* written and closed, not read back */
    HWE_DISC_VERIFIED = 4,       /* written, read back and equal to the image */
    HWE_DISC_DIFFERS = 5,        /* written, read back and not equal */
    HWE_DISC_BLANKED = 6,        /* blanked */
    HWE_DISC_PARTLY_BLANKED = 7  /* blanking began and did not end: blank it again */
};
/* The disc state the last burn or blank job of this process left (as it
 * stands while one runs); HWE_DISC_UNTOUCHED before the first. Also after
 * the engine handle is freed, which stops a job: the state is then final. */
HWE_EXPORT int Hwe_GetLastDiscState(void);
/* The speed in kB/s the last burn of this process writes or wrote at: the
 * one Hwe_SetWriteSpeed asked for when the disc offers it, else the offered
 * speed chosen for it (Max: the fastest); 0 before the first burn. */
HWE_EXPORT int Hwe_GetLastWriteSpeed(void);

/* Stages of a job on the progress events, for hosts that show them apart:
 *  - image job (after Hwe_SetIsoPath): HWE_EVENT_BURN_PROGRESS 0..MAX while
 *    the image is built, then HWE_EVENT_FINAL_PROGRESS 0 and MAX around its
 *    check, rename and flush to disk;
 *  - burn: HWE_EVENT_BURN_PROGRESS carries three stages on one scale:
 *    building the image 0..HWE_STAGE_IMAGE_END, checking it up to
 *    HWE_STAGE_CHECK_END, writing the disc up to HWE_PROGRESS_MAX; then
 *    HWE_EVENT_FINAL_PROGRESS: closing the disc 0..HWE_STAGE_CLOSE_END and
 *    reading it back against the image up to HWE_PROGRESS_MAX. */
#define HWE_STAGE_IMAGE_END 26214 /* 40 % */
#define HWE_STAGE_CHECK_END 29491 /* 45 % */
#define HWE_STAGE_CLOSE_END 32767 /* 50 % */

#ifdef __cplusplus
}
#endif

#endif
