// The catalogue of installed TrueType fonts: their names, families and files,
// read from the fonts' own naming tables.
#ifndef KORVEL_FONTS_H
#define KORVEL_FONTS_H

#include "korvel/export.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// What is read out of one font file's naming table.
struct _tagFONT_PROPERTIES {
    wchar_t fullName[1024];   // full name (name ID 4); the family name when the file has none
    char16_t localName[512];  // full name for Simplified Chinese (language 0x0804), native order
    uint16_t localNameBytes;  // byte length of localName; 0 when there is none
    wchar_t familyName[1024]; // family name (name ID 1)
};

// The one process-wide font catalogue. Made by getInstance, destroyed by
// release; built on init or on the first lookup, once per instance.
//
// What it reads: every file named *.ttf (in any case) below
// /usr/share/fonts, then /usr/local/share/fonts, subfolders included (links
// to files are read, linked folders are not entered, a missing folder is
// skipped), ordered by file name without regard to case, then by path;
// where two fonts share a name or family, the file whose name sorts last
// wins. Names and families are kept in lower case (a Simplified Chinese
// full name, language 0x0804, as read; it stands as both name and family);
// a font without a family is not recorded. OpenType files with CFF
// outlines and collections are skipped silently; a file that cannot be
// opened or read is logged at level 2 and skipped.
//
// Safe from any thread: making the instance, building the catalogue and
// filling the family list happen under one lock, once, whichever threads
// ask first at the same time; the lookups on the built catalogue read it
// under that lock shared, side by side. The list getFontList returns is
// never changed once filled. Two things stay the host's: release only when
// no thread uses the instance any more, and a log sink must not call into
// the catalogue (the build logs with the lock held).
class KORVEL_EXPORT CFontsPro {
public:
    // Copies of the catalogue's maps and file list; use the instance from
    // getInstance instead.
    CFontsPro(const CFontsPro& other);
    CFontsPro& operator=(const CFontsPro& other);

    // The single instance, created on the first call; null when it cannot
    // be allocated.
    static CFontsPro* getInstance();
    // Destroys the instance; does nothing when there is none.
    static void release();

    // Builds the catalogue unless it has been built.
    void init();
    // The name of the first font (in name order) whose file path contains
    // text, case-sensitively; empty when none does or text is empty.
    QString getFontName(const QString& text);
    // The file of a font found by its name (as given, then in lower case)
    // or by its family; an empty name gives the first font in name order.
    // Empty when nothing matches.
    QString getFontFile(const QString& name);
    // The process-wide list of families, filled on the first call in the
    // process and unchanged afterwards, also across instances.
    QStringList& getFontList();

private:
    CFontsPro();
    ~CFontsPro();

    bool retrieveAllFontFiles();
    bool parseFontFiles();
    bool GetFontProperties(const wchar_t* path, _tagFONT_PROPERTIES* props);

    void buildIfNeeded();

    QMap<QString, QString> m_mapNameToFile;
    QMap<QString, QString> m_mapFamilyToName;
    QStringList m_listFontFiles;
    bool m_bInited;

    static CFontsPro* m_pFontsPro;
};

#endif
