/*
 * Builds small font files in memory, byte by byte, for tests that read fonts. A Font describes the
 * names and the header; build turns it into a header, a table directory and the table data, with
 * nameTable laying out the names. Lengths and offsets are worked out from the data unless the Font
 * sets its own, which lets a test make a file whose fields disagree with its contents. The
 * finished fonts can be joined by collection.
 */
#include "font_builder.h"

namespace fontfixture {

namespace {

// High byte first, as font files store numbers. Only the low 16 bits are kept: 0x12345 is written
// as 23 45.
void put16(QByteArray& out, uint32_t v)
{
    out.append(static_cast<char>((v >> 8) & 0xff));
    out.append(static_cast<char>(v & 0xff));
}

void put32(QByteArray& out, uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

QByteArray nameTable(const Font& font)
{
    QByteArray strings;
    QByteArray records;
    for (const Name& n : font.names) {
        put16(records, n.platform);
        put16(records, n.encoding);
        put16(records, n.language);
        put16(records, n.nameId);
        put16(records, n.length.value_or(static_cast<uint16_t>(n.bytes.size())));
        // The offset is taken before this name's bytes are appended, so names of 4 and 6 bytes get
        // offsets 0 and 4.
        put16(records, n.offset.value_or(static_cast<uint16_t>(strings.size())));
        strings.append(n.bytes);
    }
    QByteArray table;
    put16(table, 0); // format
    put16(table, static_cast<uint32_t>(font.names.size()));
    // The strings follow the 6-byte head and 12 bytes per record: two names put them at 30.
    put16(table, font.storageOffset.value_or(static_cast<uint16_t>(6 + records.size())));
    return table + records + strings;
}

} // namespace

Name mac(uint16_t nameId, const QByteArray& text)
{
    // The two empty values at the end leave length and offset unset, so nameTable works them out.
    return Name{1, 0, 0, nameId, text, {}, {}};
}

Name win(uint16_t nameId, const QString& text, uint16_t language)
{
    return Name{3, 1, language, nameId, utf16be(text), {}, {}};
}

Name uni(uint16_t nameId, const QString& text)
{
    return Name{0, 3, 0, nameId, utf16be(text), {}, {}};
}

QByteArray utf16be(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        put16(out, c.unicode());
    return out;
}

QByteArray build(const Font& font)
{
    struct Table {
        QByteArray tag;
        QByteArray data;
    };
    std::vector<Table> tables;
    tables.push_back({"head", QByteArray(54, '\x11')});
    // The explicit length is needed because the tag begins with a zero byte, where a plain C
    // string would end.
    if (font.zeroTagFirst)
        tables.push_back({QByteArray("\0ame", 4), QByteArray(8, '\x22')});
    if (font.hasNameTable)
        tables.push_back({font.nameTag, nameTable(font)});

    QByteArray out = font.version;
    put16(out, static_cast<uint32_t>(tables.size()));
    put16(out, 16);
    put16(out, 0);
    put16(out, 0);
    // Table data starts after the 12-byte header and 16 bytes per directory entry. With "head" and
    // a name table that is 44, and the name table follows at 44 + 54 = 98.
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    for (const Table& t : tables) {
        out.append(t.tag);
        put32(out, 0); // checksum
        // The name table is added last, so the last entry is the one to override. Only the offset
        // in the directory changes; the data stays where it was.
        const bool isName = font.hasNameTable && &t == &tables.back();
        put32(out, isName && font.nameTableOffset ? *font.nameTableOffset : offset);
        put32(out, static_cast<uint32_t>(t.data.size()));
        offset += static_cast<uint32_t>(t.data.size());
    }
    for (const Table& t : tables)
        out.append(t.data);
    return out;
}

Font macFont(const QByteArray& family, const QByteArray& full)
{
    Font f;
    f.names = {mac(FAMILY, family)};
    if (!full.isEmpty())
        f.names.push_back(mac(FULL, full));
    return f;
}

QByteArray collection(const std::vector<QByteArray>& fonts)
{
    QByteArray out("ttcf");
    put32(out, 0x00010000);
    put32(out, static_cast<uint32_t>(fonts.size()));
    // Offsets count from the start of the collection: two fonts of 100 bytes start at 20 and 120.
    uint32_t offset = 12 + 4 * static_cast<uint32_t>(fonts.size());
    for (const QByteArray& f : fonts) {
        put32(out, offset);
        offset += static_cast<uint32_t>(f.size());
    }
    for (const QByteArray& f : fonts)
        out.append(f);
    return out;
}

} // namespace fontfixture
