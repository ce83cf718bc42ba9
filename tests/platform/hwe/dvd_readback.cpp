/*
 * Checks a finished image by reading it back through two separate readers and comparing the bytes
 * with the source folder. The libdvdread side turns each file name into a title number and a read
 * domain, compares info and menu files one at a time, and gathers title VOBs per title set,
 * because the library presents those as one stream. That gathering relies on the folder listing
 * being sorted. The isoinfo side extracts each file by its ISO 9660 name. Both comparisons stop at
 * the first difference and return its description, or an empty string when all matches.
 */
#include "dvd_readback.h"

#include "hwe_test_support.h"

#include <dvdread/dvd_reader.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace hwetest {

namespace {

// Maps a DVD file name to the arguments DVDOpenFile takes. VTS_02_0.BUP gives title 2, part 0 and
// the backup domain; VTS_02_3.VOB gives title 2, part 3 and the title domain. The video manager's
// files count as title 0. After false the outputs may be unset or half filled and must not be
// used.
bool dvdFileOf(const std::string& name, int& title, dvd_read_domain_t& domain, int& part)
{
    part = 0;
    if (name == "VIDEO_TS.IFO") {
        title = 0;
        domain = DVD_READ_INFO_FILE;
        return true;
    }
    if (name == "VIDEO_TS.BUP") {
        title = 0;
        domain = DVD_READ_INFO_BACKUP_FILE;
        return true;
    }
    if (name == "VIDEO_TS.VOB") {
        title = 0;
        domain = DVD_READ_MENU_VOBS;
        return true;
    }
    char ext[4] = {};
    // Twelve characters is the length of VTS_01_1.VOB. %3s stores at most three characters and a
    // terminator, exactly what ext holds.
    if (name.size() != 12 || std::sscanf(name.c_str(), "VTS_%2d_%1d.%3s", &title, &part, ext) != 3)
        return false;
    const std::string e = ext;
    if (part == 0)
        domain = e == "IFO" ? DVD_READ_INFO_FILE : e == "BUP" ? DVD_READ_INFO_BACKUP_FILE : DVD_READ_MENU_VOBS;
    else
        domain = DVD_READ_TITLE_VOBS;
    return true;
}

} // namespace

std::string compareWithLibdvdread(const std::string& image, const std::string& videoTs)
{
    std::unique_ptr<dvd_reader_t, decltype(&DVDClose)> dvd(DVDOpen(image.c_str()), &DVDClose);
    if (!dvd)
        return "libdvdread cannot open " + image;
    // Title VOBs are read as one file per title set; collect them in order.
    std::string titleVobs;
    int titleOfVobs = -1;
    // Compares the VOBs gathered so far with the library's single stream, then empties the
    // gathering state for the next set. With nothing gathered (title -1) it reports a match, so it
    // can be called before any title VOB was seen.
    auto checkTitleVobs = [&]() -> std::string {
        if (titleOfVobs < 0)
            return {};
        dvd_file_t* f = DVDOpenFile(dvd.get(), titleOfVobs, DVD_READ_TITLE_VOBS);
        if (!f)
            return "no title VOBs for title set " + std::to_string(titleOfVobs);
        const ssize_t blocks = DVDFileSize(f);
        std::string data(static_cast<size_t>(blocks) * 2048, '\0');
        const ssize_t got = DVDReadBlocks(f, 0, static_cast<size_t>(blocks),
                                          reinterpret_cast<unsigned char*>(data.data()));
        DVDCloseFile(f);
        if (got != blocks || data != titleVobs)
            return "title VOBs of title set " + std::to_string(titleOfVobs) + " differ";
        titleVobs.clear();
        titleOfVobs = -1;
        return {};
    };
    for (const std::string& name : listFolder(videoTs)) {
        int title, part;
        dvd_read_domain_t domain;
        if (!dvdFileOf(name, title, domain, part))
            return "unexpected file " + name;
        const std::string source = readFile(videoTs + "/" + name);
        if (domain == DVD_READ_TITLE_VOBS) {
            // In sorted order VTS_01_1.VOB and VTS_01_2.VOB are neighbours, so a new title number
            // means the previous set is complete.
            if (title != titleOfVobs) {
                if (auto why = checkTitleVobs(); !why.empty())
                    return why;
                titleOfVobs = title;
            }
            titleVobs += source;
            continue;
        }
        // An info or menu file ends a run of title VOBs too: VTS_02_0.BUP comes right after the
        // last VOB of title set 1.
        if (auto why = checkTitleVobs(); !why.empty())
            return why;
        dvd_file_t* f = DVDOpenFile(dvd.get(), title, domain);
        if (!f)
            return "libdvdread cannot open " + name + " in the image";
        std::string data;
        if (domain == DVD_READ_MENU_VOBS) {
            const ssize_t blocks = DVDFileSize(f);
            data.assign(static_cast<size_t>(blocks) * 2048, '\0');
            DVDReadBlocks(f, 0, static_cast<size_t>(blocks), reinterpret_cast<unsigned char*>(data.data()));
        } else {
            // Whole blocks: libdvdread reads nothing past a file's end.
            data.assign(static_cast<size_t>(DVDFileSize(f)) * 2048, '\0');
            const ssize_t got = DVDReadBytes(f, data.data(), data.size());
            // Cut to what was really read; a failed read becomes empty data.
            data.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        DVDCloseFile(f);
        if (data != source)
            return name + " differs in the image (libdvdread)";
    }
    // The last title set has no later file to trigger its comparison.
    return checkTitleVobs();
}

std::string compareWithIsoinfo(const std::string& image, const std::string& videoTs)
{
    std::string listing;
    if (run("isoinfo -f -i " + quoted(image), &listing) != 0)
        return "isoinfo cannot list " + image + ": " + listing;
    for (const std::string& name : listFolder(videoTs)) {
        const std::string entry = "/VIDEO_TS/" + name + ";1";
        if (listing.find(entry) == std::string::npos)
            return name + " missing from the ISO 9660 listing";
        std::string data;
        // Standard error is not merged here, since its text would land among the extracted file's
        // bytes.
        run("isoinfo -i " + quoted(image) + " -x " + quoted(entry) + " 2>/dev/null", &data, false);
        if (data != readFile(videoTs + "/" + name))
            return name + " differs in the image (isoinfo)";
    }
    return {};
}

std::string isoVolumeId(const std::string& image)
{
    std::string out;
    run("isoinfo -d -i " + quoted(image), &out);
    const std::string key = "Volume id: ";
    const auto at = out.find(key);
    if (at == std::string::npos)
        return {};
    // Without a line end, end is npos and substr simply takes the rest of the output.
    const auto end = out.find('\n', at);
    return out.substr(at + key.size(), end - at - key.size());
}

} // namespace hwetest
