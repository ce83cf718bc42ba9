// Builds TrueType font files in memory with the naming tables a test wants:
// an offset table, a table directory, one filler table and the naming table.
// Only the parts the catalogue reads are real; there are no outlines.
#ifndef TESTS_FONTS_FONT_BUILDER_H
#define TESTS_FONTS_FONT_BUILDER_H

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace fontfixture {

struct Name {
    uint16_t platform = 0;
    uint16_t encoding = 0;
    uint16_t language = 0;
    uint16_t nameId = 0;
    QByteArray bytes;
    // For broken records: the string offset or length written instead of
    // the real ones.
    std::optional<uint16_t> offset;
    std::optional<uint16_t> length;
};

enum : uint16_t { FAMILY = 1, SUBFAMILY = 2, FULL = 4 };

// Macintosh Roman record (platform 1, encoding 0, language 0).
Name mac(uint16_t nameId, const QByteArray& text);
// Windows Unicode record (platform 3, encoding 1), UTF-16 big-endian.
Name win(uint16_t nameId, const QString& text, uint16_t language = 0x0409);
// Unicode-platform record (platform 0, encoding 3, language 0).
Name uni(uint16_t nameId, const QString& text);

QByteArray utf16be(const QString& text);

struct Font {
    QByteArray version = QByteArray("\x00\x01\x00\x00", 4);
    QByteArray nameTag = "name"; // the naming table's tag
    bool hasNameTable = true;
    bool zeroTagFirst = false;               // a directory record with a zero tag before the naming table
    std::optional<uint32_t> nameTableOffset; // written instead of the real one
    std::optional<uint16_t> storageOffset;   // written instead of the real one
    std::vector<Name> names;
};

QByteArray build(const Font& font);
// A font with a Macintosh family and, unless empty, full name.
Font macFont(const QByteArray& family, const QByteArray& full = QByteArray());
// A font collection ("ttcf") holding the given fonts.
QByteArray collection(const std::vector<QByteArray>& fonts);

} // namespace fontfixture

#endif
