// The host's burn parameters and the codes the burner reports with.
#ifndef PYRELLE_BURN_PARAMS_H
#define PYRELLE_BURN_PARAMS_H

#include <cstddef>
#include <cstdint>

// Output targets of DVDAUTHORPARAMS::type.
enum { TARGET_ISO = 2, TARGET_DISC = 3 };

// The type argument of progressChanged: the stage a percentage belongs to.
// Each stage counts from 0 to 100 on its own.
//   PROGRESS_FORMAT  blankDisc: blanking the rewritable disc.
//   PROGRESS_BURN    an image (TARGET_ISO): the image being written.
//                    A burn (TARGET_DISC): the work image being built (to
//                    40 %) and checked (to 45 %), then the disc being
//                    written (to 100 %).
//   PROGRESS_FINAL   an image: the finished image read back as a DVD-Video
//                    and checked. A burn: the disc being closed (to 50 %)
//                    and read back against the image (to 100 %).
// finished follows the last stage, also when a job fails part way (then a
// stage may stop short of 100).
enum { PROGRESS_FORMAT = 0, PROGRESS_FINAL = 1, PROGRESS_BURN = 2 };

// The reason argument of deviceChanged.
enum {
    REASON_INITIAL = 0,        // the list reported by init; drive text empty
    REASON_DEVICE_ADDED = 1,   // more drives than before; the first new drive
    REASON_DEVICE_REMOVED = 2, // fewer drives than before; the first vanished drive
    REASON_MEDIA_GREW = 3,     // same drives; this drive's media size grew
    REASON_MEDIA_SHRANK = 4    // same drives; this drive's media size shrank
};

// Room of each text of DVDAUTHORPARAMS. A text is read up to its first NUL
// or to the end of its room, whichever comes first.
constexpr std::size_t DVDAUTHOR_TEXT_SIZE = 257;

// What the host wants burned or written. The host owns it and keeps it alive
// and unchanged from setParam until the burn's finished signal.
struct DVDAUTHORPARAMS {
    int32_t type;                        // TARGET_ISO or TARGET_DISC
    char label[DVDAUTHOR_TEXT_SIZE];     // volume label
    char extraText[DVDAUTHOR_TEXT_SIZE]; // not read by the burner
    char sourceDir[DVDAUTHOR_TEXT_SIZE]; // folder that holds VIDEO_TS
    char isoPath[DVDAUTHOR_TEXT_SIZE];   // image path for TARGET_ISO
    int32_t burnSpeed;                   // kbps for TARGET_DISC (a SpeedData::speed)
    bool strictMedia;                    // refuse media the writer is not sure of
    int32_t writer;                      // engine writer index for TARGET_DISC
};

static_assert(offsetof(DVDAUTHORPARAMS, label) == 4, "host record layout");
static_assert(offsetof(DVDAUTHORPARAMS, isoPath) == 4 + 3 * DVDAUTHOR_TEXT_SIZE, "host record layout");
static_assert(offsetof(DVDAUTHORPARAMS, burnSpeed) == 1032, "host record layout");
static_assert(offsetof(DVDAUTHORPARAMS, strictMedia) == 1036, "host record layout");
static_assert(offsetof(DVDAUTHORPARAMS, writer) == 1040, "host record layout");
static_assert(sizeof(DVDAUTHORPARAMS) == 1044, "host record layout");

#endif
