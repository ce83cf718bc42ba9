// The engine's C entry points: each finds its engine by handle and hands on.
#include "vso_hwe.h"

#include "atomic_output.h"
#include "burn_drive.h"
#include "engine.h"
#include "image_job.h"
#include "verify_folder.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include <cstring>
#include <memory>

using hwe::Engine;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
// Hwe_Init's failures are positive and tell the steps apart, while the setters and job calls
// answer every failure with kFailed.
constexpr int kInitBadArgument = 1;
constexpr int kInitNoThread = 2;
constexpr int kInitNoBurnLibrary = 3;

// Lets the host pass null for an optional string: a null path to Hwe_SetIsoPath, for example,
// turns the image target off.
std::string text(const char* s)
{
    return s ? s : "";
}

// `from` into the caller's buffer of `size` bytes, cut to fit and always
// terminated; nothing for no buffer.
void copyOut(const std::string& from, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // One byte is kept for the end mark: "abcdef" into a buffer of 4 gives "abc" and the
    // terminator.
    const size_t n = std::min(from.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, from.data(), n);
    buffer[n] = '\0';
}

} // namespace

extern "C" {

// Takes a hold on the burn library first, and the failures handled after that give it back, as
// Hwe_Free does for an engine that started. *handle stays null unless the call succeeds.
int Hwe_Init(int, int, HweHandle* handle)
{
    if (!handle)
        return kInitBadArgument;
    *handle = nullptr;
    // errno says why when the engine cannot start.
    if (!hwe::burnLibraryAcquire()) {
        errno = ENODEV;
        return kInitNoBurnLibrary;
    }
    std::unique_ptr<Engine> engine;
    try {
        engine = std::make_unique<Engine>();
    } catch (const std::bad_alloc&) {
        hwe::burnLibraryRelease();
        errno = ENOMEM;
        return kInitNoThread;
    }
    if (!engine->start()) {
        hwe::burnLibraryRelease();
        return kInitNoThread;
    }
    // Registered only once its thread runs, so the other entry points cannot find an engine that
    // failed to start.
    hwe::registerEngine(engine.get());
    *handle = engine.release()->handle();
    return kOk;
}

int Hwe_RegisterCallback(HweHandle h, HweEventCallback callback, void* context)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    e->setCallback(callback, context);
    return kOk;
}

int Hwe_SetDontAutoEject(HweHandle h, int dontEject)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    e->setDontAutoEject(dontEject != 0);
    return kOk;
}

// Waits for a running job and for a callback under way. After a refusal the engine is still there
// and can be freed later from another thread.
int Hwe_Free(HweHandle h)
{
    Engine* e = hwe::findEngine(h);
    // Freed from its own event callback, the thread could not be joined.
    if (!e || e->onEventThread())
        return kFailed;
    // Taken out of the registry before the delete, so that no later lookup finds an engine being
    // destroyed.
    hwe::unregisterEngine(e);
    delete e;
    hwe::burnLibraryRelease();
    return kOk;
}

int Hwe_GetDvdWritersCount(HweHandle h)
{
    if (!hwe::findEngine(h))
        return 0;
    return static_cast<int>(hwe::currentWriters().size());
}

int Hwe_GetDvdWriterName(HweHandle h, int index, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return kFailed;
    // Emptied before the handle and index are checked, so after those failures the host reads an
    // empty name and not old bytes.
    buffer[0] = '\0';
    if (!hwe::findEngine(h))
        return kFailed;
    // The index counts in the list as it is at this call. Hwe_SetWriter reads the list again, so a
    // change of drives in between can make the same index mean another writer.
    const hwe::WriterList writers = hwe::currentWriters();
    if (index < 0 || index >= static_cast<int>(writers.size()))
        return kFailed;
    copyOut(writers[static_cast<size_t>(index)]->name(), buffer, size);
    return kOk;
}

int Hwe_SetWriter(HweHandle h, int index)
{
    Engine* e = hwe::findEngine(h);
    return e ? e->selectWriter(index) : kFailed;
}

int Hwe_SetWriteSpeed(HweHandle h, int kbps)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    e->setWriteSpeed(kbps);
    return kOk;
}

int Hwe_SetIsoPath(HweHandle h, const char* path)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    e->setIsoPath(text(path));
    return kOk;
}

int Hwe_SetStrictMediaEnforcment(HweHandle h, int strict)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    e->setStrict(strict != 0);
    return kOk;
}

int Hwe_StartWriting(HweHandle h, const char* videoTsPath, const char* label)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    // kOk means only that the job has started; whether it succeeded comes later in its last log
    // line, before the finish event.
    return e->startWriting(text(videoTsPath), text(label)) ? kOk : kFailed;
}

int Hwe_Blank(HweHandle h, int quick, int eject)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    return e->startBlank(quick != 0, eject != 0) ? kOk : kFailed;
}

// The return value says only that the tray was refused; the reason reaches the host as a log
// event.
static int moveTray(HweHandle h, bool open)
{
    Engine* e = hwe::findEngine(h);
    if (!e)
        return kFailed;
    auto w = e->selectedWriter();
    std::string why;
    if (!w) {
        e->postLog("Refused: no writer is selected");
        return kFailed;
    }
    if (!w->setTray(open, why)) {
        e->postLog("Refused: " + why);
        return kFailed;
    }
    return kOk;
}

int Hwe_OpenTray(HweHandle h)
{
    return moveTray(h, true);
}

int Hwe_CloseTray(HweHandle h)
{
    return moveTray(h, false);
}

int Hwe_GetMediaStatus(HweHandle h)
{
    Engine* e = hwe::findEngine(h);
    auto w = e ? e->selectedWriter() : nullptr;
    // An unknown handle and no selected writer look the same to the host as a drive without a
    // disc.
    return w ? w->mediaStatus() : HWE_MEDIA_NOT_READY;
}

uint32_t Hwe_EmptyMediaSize(HweHandle h)
{
    Engine* e = hwe::findEngine(h);
    auto w = e ? e->selectedWriter() : nullptr;
    return w ? w->freeBlocks() : 0;
}

// Returns 1 for a filled list and 0 for none, unlike the calls that return kOk.
int Hwe_GetWriteSpeeds(HweHandle h, int* speeds, int count)
{
    Engine* e = hwe::findEngine(h);
    auto w = e ? e->selectedWriter() : nullptr;
    hwe::SpeedList list;
    if (!w || !speeds || count <= 0 || !w->speeds(list))
        return 0;
    int i = 0;
    for (; i < count && i < static_cast<int>(list.kbps.size()); ++i)
        speeds[i] = list.kbps[static_cast<size_t>(i)];
    // The list ends with a 0 only if there is room: two speeds into a buffer of 4 give both and a
    // 0, leaving the last slot as it was, while three into a buffer of 2 give two and no 0.
    if (i < count)
        speeds[i] = 0;
    return 1;
}

// Works like Hwe_GetWriteSpeeds, but also returns 0 when the writer has speeds and their multiples
// are not known.
int Hwe_GetMediaWriteSpeeds(HweHandle h, float* multiples, int count)
{
    Engine* e = hwe::findEngine(h);
    auto w = e ? e->selectedWriter() : nullptr;
    hwe::SpeedList list;
    if (!w || !multiples || count <= 0 || !w->speeds(list) || !list.multiplesKnown)
        return 0;
    int i = 0;
    for (; i < count && i < static_cast<int>(list.multiples.size()); ++i)
        multiples[i] = list.multiples[static_cast<size_t>(i)];
    if (i < count)
        multiples[i] = 0;
    return 1;
}

// Plans the image without building it, and needs no engine. The result is in bytes, or -1 with the
// reason in error.
long long Hwe_ComputeImageSize(const char* videoTsParent, char* error, int errorSize)
{
    auto tell = [&](const std::string& why) { copyOut(why, error, errorSize); };
    // Clears the caller's buffer first, so after a success it holds an empty string.
    tell({});
    if (!videoTsParent || !*videoTsParent) {
        tell("no folder was given");
        return -1;
    }
    std::string why;
    try {
        std::string parent = videoTsParent;
        // "/films/a//" becomes "/films/a". A lone "/" is kept by the size test and handled below,
        // where it gives "/VIDEO_TS" with one slash.
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        hwe::ImagePlan plan;
        if (!hwe::planDvdVideoImage(parent == "/" ? "/VIDEO_TS" : parent + "/VIDEO_TS", plan, why)) {
            tell(why);
            return -1;
        }
        // Widened before the multiplication: 2,295,104 blocks are 4,700,372,992 bytes, more than
        // 32 bits hold.
        return static_cast<long long>(plan.blocks) * 2048;
    } catch (const std::exception& e) {
        tell(std::string("cannot compute the image size: ") + e.what());
        return -1;
    }
}

int Hwe_VerifyFolder(const char* videoTsParent, const char* imagePath, char* error, int errorSize)
{
    auto tell = [&](const std::string& why) { copyOut(why, error, errorSize); };
    tell({});
    if (!videoTsParent || !*videoTsParent || !imagePath || !*imagePath) {
        tell("no folder or no image was given");
        return -1;
    }
    try {
        std::string why;
        // The result and its words are handed on unchanged; -1 is also what this function returns
        // for missing arguments and exceptions.
        const int r = hwe::verifyAgainstFolder(videoTsParent, imagePath, why);
        tell(why);
        // why has been copied by now, whatever the result, so any remark made with it reaches the
        // caller.
        return r;
    } catch (const std::bad_alloc&) {
        tell("out of memory");
        return -1;
    } catch (const std::exception& e) {
        tell(std::string("cannot verify: ") + e.what());
        return -1;
    }
}

void Hwe_SetJobOptions(int options)
{
    hwe::setJobOptions(options);
}

int Hwe_GetLastDiscState(void)
{
    return hwe::lastJobDiscState();
}

int Hwe_GetLastWriteSpeed(void)
{
    return hwe::lastJobWriteSpeed();
}

void Hwe_RemovePendingFiles(void)
{
    fileout::removePendingForSignal();
}

// Makes one function for each name in the list: it takes a handle, does not look at it and returns
// 0, so it succeeds even for a handle that is not known.
#define HWE_DEFINE_NEUTRAL(name) \
    int name(HweHandle) \
    { \
        return 0; \
    }
HWE_NEUTRAL_ENTRY_POINTS(HWE_DEFINE_NEUTRAL)
#undef HWE_DEFINE_NEUTRAL

} // extern "C"
