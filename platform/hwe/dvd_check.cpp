/*
 * Checks that a DVD image can be read back through libdvdread and holds the files of its source
 * folder at their full sizes. The image is opened first, then the information of the video manager
 * and of each title set is parsed. After that the folder's files are summed by title set and
 * domain, and each sum is compared with what the library finds in the image. The first failure
 * ends the check with its reason in why. Sizes are compared, not contents.
 */
#include "dvd_check.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace hwe {

namespace {

// The last error libdvdread told, for the failure's text.
struct ReaderLog {
    // Each message replaces the one before, so this holds the latest warning or error.
    std::string last;
};

void readerLog(void* priv, dvd_logger_level_t level, const char* format, va_list args)
{
    if (level != DVD_LOGGER_LEVEL_ERROR && level != DVD_LOGGER_LEVEL_WARN)
        return;
    // Longer messages are cut to 511 characters plus the terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<ReaderLog*>(priv)->last = text;
}

using FileKey = std::pair<int, dvd_read_domain_t>; // title set, domain

const char* domainName(dvd_read_domain_t d)
{
    switch (d) {
    case DVD_READ_INFO_FILE: return "IFO";
    case DVD_READ_INFO_BACKUP_FILE: return "BUP";
    case DVD_READ_MENU_VOBS: return "menu VOB";
    case DVD_READ_TITLE_VOBS: return "title VOB";
    }
    return "?";
}

// Which DVD file a VIDEO_TS entry is (VIDEO_TS.IFO, VTS_01_0.BUP,
// VTS_01_3.VOB, ...); false for other names.
bool dvdFileOf(const std::string& name, FileKey& key)
{
    int title = 0;
    int part = 0;
    char ext[4] = {};
    if (name == "VIDEO_TS.IFO") { key = {0, DVD_READ_INFO_FILE}; return true; }
    if (name == "VIDEO_TS.BUP") { key = {0, DVD_READ_INFO_BACKUP_FILE}; return true; }
    if (name == "VIDEO_TS.VOB") { key = {0, DVD_READ_MENU_VOBS}; return true; }
    // The length test rejects what sscanf would let through, such as a one-digit title set or text
    // after the extension. "VTS_03_2.VOB" has 12 characters and gives title 3, part 2, "VOB".
    if (name.size() != 12 || std::sscanf(name.c_str(), "VTS_%2d_%1d.%3s", &title, &part, ext) != 3)
        return false;
    if (title < 1 || title > 99)
        return false;
    const std::string e = ext;
    // Part 0 of a VOB is the title set's menu; parts 1 to 9 share one key, because the library
    // treats them as a single title domain.
    if (part == 0 && e == "IFO") key = {title, DVD_READ_INFO_FILE};
    else if (part == 0 && e == "BUP") key = {title, DVD_READ_INFO_BACKUP_FILE};
    else if (part == 0 && e == "VOB") key = {title, DVD_READ_MENU_VOBS};
    else if (part >= 1 && e == "VOB") key = {title, DVD_READ_TITLE_VOBS};
    else return false;
    return true;
}

} // namespace

bool checkDvdVideo(const std::string& imagePath, const std::string& sourceVideoTs,
                   std::string& why)
{
    // Declared before dvd so that it is destroyed after it: the reader keeps a pointer to log for
    // its messages.
    ReaderLog log;
    dvd_logger_cb logger{&readerLog};
    std::unique_ptr<dvd_reader_t, decltype(&DVDClose)> dvd(
        DVDOpen2(&log, &logger, imagePath.c_str()), &DVDClose);
    if (!dvd) {
        why = "libdvdread cannot open " + imagePath + " as a DVD" +
              (log.last.empty() ? "" : " (" + log.last + ")");
        return false;
    }
    // Number 0 is the video manager; title sets count from 1.
    ifo_handle_t* vmg = ifoOpen(dvd.get(), 0);
    if (!vmg || !vmg->vmgi_mat) {
        if (vmg)
            ifoClose(vmg);
        why = "libdvdread cannot read the video manager of " + imagePath;
        return false;
    }
    // Copied out before ifoClose, which frees the table it is read from.
    const int titleSets = vmg->vmgi_mat->vmg_nr_of_title_sets;
    ifoClose(vmg);
    for (int i = 1; i <= titleSets; ++i) {
        ifo_handle_t* vts = ifoOpen(dvd.get(), i);
        if (!vts || !vts->vtsi_mat) {
            if (vts)
                ifoClose(vts);
            why = "libdvdread cannot read title set " + std::to_string(i) + " of " + imagePath;
            return false;
        }
        ifoClose(vts);
    }

    // Each DVD file of the source, summed per title set and domain, must be
    // in the image at that size.
    std::map<FileKey, off_t> sizes;
    DIR* dir = opendir(sourceVideoTs.c_str());
    if (!dir) {
        why = "cannot list " + sourceVideoTs + ": " + std::strerror(errno);
        return false;
    }
    while (dirent* e = readdir(dir)) {
        FileKey key;
        if (!dvdFileOf(e->d_name, key))
            continue;
        struct stat st;
        const std::string path = sourceVideoTs + "/" + e->d_name;
        if (stat(path.c_str(), &st) == 0)
            sizes[key] += st.st_size;
    }
    closedir(dir);
    for (const auto& [key, size] : sizes) {
        // Zeroed so that the message below has a defined size to print even when DVDFileStat
        // fails.
        dvd_stat_t st{};
        if (DVDFileStat(dvd.get(), key.first, key.second, &st) != 0 || st.size != size) {
            why = "the image's " + std::string(domainName(key.second)) + " file(s) of title set " +
                  std::to_string(key.first) + " do not match the folder (" +
                  std::to_string(static_cast<long long>(st.size)) + " bytes instead of " +
                  std::to_string(static_cast<long long>(size)) + ")";
            return false;
        }
    }
    return true;
}

} // namespace hwe
