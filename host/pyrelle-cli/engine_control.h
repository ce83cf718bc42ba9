// The burning engine as pyrelle-cli reaches it beside the burner: the same
// library file libpyrelle.so loads (libvso_hwe.so in its folder), opened at
// run time, for the virtual writers' control calls and the image size. The
// program does not link the engine, so it starts without it and the
// burner's own "engine missing" path is what the user sees.
#ifndef PYRELLE_CLI_ENGINE_CONTROL_H
#define PYRELLE_CLI_ENGINE_CONTROL_H

#include <QString>

#include <cstdint>

struct EngineControl {
    // The simulation control calls (all or none).
    int (*setRoot)(const char* root) = nullptr;
    int (*addWriter)(int sr, const char* vendor, const char* model) = nullptr;
    int (*insertDisc)(int sr, int kind, int state, uint32_t blocks) = nullptr;
    int (*getDiscPath)(int sr, char* buffer, int size) = nullptr;
    int (*getTrayOpen)(int sr) = nullptr;
    void (*reset)() = nullptr;
    // Present in newer engines only.
    long long (*computeImageSize)(const char* videoTsParent, char* error, int errorSize) = nullptr;
    // What the last job left on its disc (HWE_DISC_*) and the speed it
    // wrote at; present in newer engines only.
    int (*lastDiscState)() = nullptr;
    int (*lastWriteSpeed)() = nullptr;
    // Options of the next jobs (HWE_JOB_*) and the read-back of an
    // existing image or disc against its folder.
    void (*setJobOptions)(int options) = nullptr;
    int (*verifyFolder)(const char* parent, const char* image, char* error, int errorSize) = nullptr;
    // Which process holds a simulation root (0 none, -1 unknown).
    int (*getRootUser)(const char* root) = nullptr;
    // Removes the engine's temporary files (async-signal-safe).
    void (*removePendingFiles)() = nullptr;
};

// Opens the engine once per process; null with the reason (the folder
// looked in and the loader's words) when it cannot be loaded or lacks the
// simulation calls.
const EngineControl* engineControl(QString* error);

// Removes the temporary files of this program and of the engine: for a
// signal handler about to exit (async-signal-safe).
void removeAllPendingFiles();

#endif
