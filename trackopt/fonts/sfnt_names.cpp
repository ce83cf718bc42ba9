// The sfnt offset table, table directory and naming table, read from bytes
// in memory: the file's first bytes for the directory, the bytes from the
// naming table's start for the names. Big-endian throughout; nothing is read
// before its bounds are checked against the size given.
#include "fonts/sfnt_names.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace korvel_internal {

namespace {

constexpr size_t kOffsetTableSize = 12;
constexpr size_t kDirectoryRecordSize = 16;
constexpr size_t kNameTableHeaderSize = 6;
constexpr size_t kNameRecordSize = 12;
constexpr uint32_t kVersionTrueType = 0x00010000;

constexpr uint16_t kPlatformUnicode = 0;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kLanguageEnglishUS = 0x0409;
constexpr uint16_t kLanguageChineseSimplified = 0x0804;
constexpr uint16_t kNameFamily = 1;
constexpr uint16_t kNameFull = 4;

// The longest name kept, in bytes of 8-bit text or UTF-16 code units: the
// wide fields hold 1023 characters and a NUL.
constexpr int kMaxNameLength = 1023;
constexpr size_t kMaxLocalUnits = sizeof(_tagFONT_PROPERTIES::localName) / sizeof(char16_t);

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
    const uint8_t* at(size_t offset) const { return data_ + offset; }
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]); }
    uint32_t u32(size_t offset) const
    {
        return static_cast<uint32_t>(data_[offset]) << 24 | static_cast<uint32_t>(data_[offset + 1]) << 16
            | static_cast<uint32_t>(data_[offset + 2]) << 8 | data_[offset + 3];
    }

private:
    const uint8_t* data_;
    size_t size_;
};

bool isNameTag(const uint8_t* tag)
{
    static const char name[4] = {'n', 'a', 'm', 'e'};
    for (int i = 0; i < 4; ++i) {
        uint8_t c = tag[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(name[i]))
            return false;
    }
    return true;
}

// 8-bit text up to its first zero byte, at most kMaxNameLength bytes, from
// the local 8-bit encoding.
QString eightBitName(const uint8_t* s, size_t length)
{
    size_t n = 0;
    while (n < length && n < static_cast<size_t>(kMaxNameLength) && s[n] != 0)
        ++n;
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(s), static_cast<int>(n));
}

// UTF-16 big-endian text up to its first NUL, at most kMaxNameLength units;
// a cut between the halves of a pair drops the lone first half.
QString utf16Name(const uint8_t* s, size_t length)
{
    size_t units = 0;
    const size_t available = length / 2;
    while (units < available && units < static_cast<size_t>(kMaxNameLength) && (s[2 * units] | s[2 * units + 1]) != 0)
        ++units;
    QString text(static_cast<int>(units), Qt::Uninitialized);
    QChar* out = text.data();
    for (size_t i = 0; i < units; ++i)
        out[i] = QChar(static_cast<char16_t>(s[2 * i] << 8 | s[2 * i + 1]));
    // Cut at the limit with the text going on: a first half whose second
    // half is cut off goes too.
    if (units == static_cast<size_t>(kMaxNameLength) && units < available) {
        const char16_t next = static_cast<char16_t>(s[2 * units] << 8 | s[2 * units + 1]);
        if (next != 0 && QChar::isLowSurrogate(next) && out[units - 1].isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// Copies text (at most kMaxNameLength units) into a NUL-terminated wide
// field of 1024 characters.
void storeWide(wchar_t (&field)[1024], QString text)
{
    if (text.size() > kMaxNameLength)
        text.truncate(kMaxNameLength);
    // One wide character per code unit at most, so this stays inside the field.
    const int n = text.toWCharArray(field);
    field[n] = L'\0';
}

// The best UTF-16 record seen so far for one name ID: English (0x0409)
// first, else the first in file order, of those whose text is not empty.
// Only the one picked is decoded, at the end.
struct Utf16Pick {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    bool english = false;

    void offer(const uint8_t* candidate, size_t candidateLength, uint16_t language)
    {
        // An empty text: no whole first unit, or a NUL as the first.
        if (candidateLength < 2 || (candidate[0] | candidate[1]) == 0)
            return;
        const bool isEnglish = language == kLanguageEnglishUS;
        if (bytes == nullptr || (isEnglish && !english)) {
            bytes = candidate;
            length = candidateLength;
            english = isEnglish;
        }
    }
    QString text() const { return bytes ? utf16Name(bytes, length) : QString(); }
};

} // namespace

size_t directoryBytes(const uint8_t* head, size_t size)
{
    if (size < kOffsetTableSize)
        return kOffsetTableSize;
    return kOffsetTableSize + size_t{Bytes(head, size).u16(4)} * kDirectoryRecordSize;
}

NameTableAt findNameTable(const uint8_t* head, size_t size)
{
    NameTableAt at;
    const Bytes file(head, size);
    if (!file.has(0, kOffsetTableSize) || file.u32(0) != kVersionTrueType) {
        at.result = SfntNames::NotTrueType;
        return at;
    }
    // Table directory: the first table tagged "name" in any case; a tag
    // starting with a zero byte ends it.
    const uint16_t numTables = file.u16(4);
    for (size_t i = 0; i < numTables; ++i) {
        const size_t record = kOffsetTableSize + i * kDirectoryRecordSize;
        if (!file.has(record, kDirectoryRecordSize))
            break;
        const uint8_t* tag = file.at(record);
        if (tag[0] == 0)
            break;
        if (isNameTag(tag)) {
            at.result = SfntNames::Found;
            at.offset = file.u32(record + 8);
            at.length = file.u32(record + 12);
            return at;
        }
    }
    at.result = SfntNames::NoFamily;
    return at;
}

size_t nameTableBytes(const uint8_t* table, size_t size)
{
    const Bytes names(table, size);
    if (!names.has(0, kNameTableHeaderSize))
        return kNameTableHeaderSize;
    const size_t count = names.u16(2);
    const size_t storage = names.u16(4);
    const size_t records = kNameTableHeaderSize + count * kNameRecordSize;
    if (!names.has(0, records))
        return records;
    size_t end = records;
    for (size_t j = 0; j < count; ++j) {
        const size_t record = kNameTableHeaderSize + j * kNameRecordSize;
        const uint16_t nameId = names.u16(record + 6);
        if (nameId == kNameFamily || nameId == kNameFull)
            end = std::max(end, storage + names.u16(record + 10) + names.u16(record + 8));
    }
    return end;
}

namespace {

// The naming-table scan both readers share: the family and full names it
// picks, and each Simplified-Chinese full name it passes, handed to onLocal
// in file order (a later one takes the place of an earlier one): its text,
// the UTF-16 units that fit the local field, and the units it keeps of them
// (one less when the field's end falls between the halves of a pair).
template <class OnLocal>
SfntNames scanNameTable(const uint8_t* data, size_t size, OnLocal&& onLocal, QString* familyOut, QString* fullOut)
{
    const Bytes names(data, size);
    if (!names.has(0, kNameTableHeaderSize))
        return SfntNames::NoFamily;

    const uint16_t count = names.u16(2);
    const size_t storage = names.u16(4);

    QString family8, full8;
    Utf16Pick family16, full16;
    // Whether a family record with a non-zero first byte has been passed, on
    // any platform: what ends the scan at a Simplified-Chinese full name.
    bool familySeen = false;

    for (size_t j = 0; j < count; ++j) {
        const size_t record = kNameTableHeaderSize + j * kNameRecordSize;
        if (!names.has(record, kNameRecordSize))
            break;
        const uint16_t platform = names.u16(record);
        const uint16_t language = names.u16(record + 4);
        const uint16_t nameId = names.u16(record + 6);
        const uint16_t length = names.u16(record + 8);
        const size_t start = storage + names.u16(record + 10);
        if (nameId != kNameFamily && nameId != kNameFull)
            continue;
        if (!names.has(start, length))
            continue; // text outside the file
        const uint8_t* text = names.at(start);
        if (nameId == kNameFull && language == kLanguageChineseSimplified) {
            size_t units = length / 2;
            if (units > kMaxLocalUnits)
                units = kMaxLocalUnits;
            const size_t copied = units;
            if (units == kMaxLocalUnits && length / 2 > kMaxLocalUnits
                && QChar::isHighSurrogate(static_cast<char16_t>(text[2 * units - 2] << 8 | text[2 * units - 1]))
                && QChar::isLowSurrogate(static_cast<char16_t>(text[2 * units] << 8 | text[2 * units + 1])))
                --units; // cut between the halves of a pair: drop the lone first half
            onLocal(text, copied, units);
            if (familySeen)
                break;
        }

        const uint8_t firstByte = length > 0 ? text[0] : 0;
        if (nameId == kNameFamily && firstByte != 0)
            familySeen = true;

        if (platform == kPlatformUnicode || platform == kPlatformWindows) {
            (nameId == kNameFamily ? family16 : full16).offer(text, length, language);
            continue;
        }
        if (firstByte == 0)
            continue;
        if (nameId == kNameFamily && family8.isEmpty())
            family8 = eightBitName(text, length);
        else if (nameId == kNameFull && full8.isEmpty())
            full8 = eightBitName(text, length);
    }

    // An 8-bit record wins wherever there is one. A font with an 8-bit
    // family keeps its 8-bit names whole (its own family standing in for a
    // missing full name); UTF-16 names fill in only what 8-bit records lack.
    QString family, full;
    if (!family8.isEmpty()) {
        family = family8;
        full = full8.isEmpty() ? family8 : full8;
    } else {
        family = family16.text();
        if (!full8.isEmpty()) {
            full = full8;
        } else {
            full = full16.text();
            if (full.isEmpty())
                full = family;
        }
    }
    if (family.isEmpty())
        return SfntNames::NoFamily;
    *familyOut = std::move(family);
    *fullOut = std::move(full);
    return SfntNames::Found;
}

// The text a name reads as once stored in a wide field and read back with
// wideFieldText: the same text when it is short enough and holds no NUL and
// no surrogate (nearly every name); otherwise the round trip itself.
QString asWideFieldText(QString text)
{
    if (text.size() <= kMaxNameLength) {
        bool plain = true;
        for (const QChar c : qAsConst(text)) {
            const char16_t u = c.unicode();
            if (u == 0 || QChar::isSurrogate(u)) {
                plain = false;
                break;
            }
        }
        if (plain)
            return text;
    }
    wchar_t field[1024];
    storeWide(field, std::move(text));
    return wideFieldText(field);
}

} // namespace

SfntNames readNameTable(const uint8_t* data, size_t size, _tagFONT_PROPERTIES* props)
{
    std::memset(props, 0, sizeof *props);
    QString family, full;
    const SfntNames result = scanNameTable(
        data, size,
        [props](const uint8_t* text, size_t copied, size_t units) {
            for (size_t u = 0; u < copied; ++u)
                props->localName[u] = static_cast<char16_t>(text[2 * u] << 8 | text[2 * u + 1]);
            props->localNameBytes = static_cast<uint16_t>(units * 2);
        },
        &family, &full);
    if (result != SfntNames::Found)
        return result;
    storeWide(props->familyName, family);
    storeWide(props->fullName, full);
    return SfntNames::Found;
}

SfntNames readNameTableText(const uint8_t* data, size_t size, FontText* names)
{
    *names = FontText();
    const uint8_t* local = nullptr;
    size_t localUnits = 0;
    const SfntNames result = scanNameTable(
        data, size,
        [&](const uint8_t* text, size_t, size_t units) {
            local = text;
            localUnits = units;
        },
        &names->family, &names->full);
    if (localUnits != 0) {
        names->local = QString(static_cast<int>(localUnits), Qt::Uninitialized);
        QChar* out = names->local.data();
        for (size_t u = 0; u < localUnits; ++u)
            out[u] = QChar(static_cast<char16_t>(local[2 * u] << 8 | local[2 * u + 1]));
    }
    if (result != SfntNames::Found)
        return result;
    names->family = asWideFieldText(std::move(names->family));
    names->full = asWideFieldText(std::move(names->full));
    return SfntNames::Found;
}

SfntNames readSfntNames(const uint8_t* data, size_t size, _tagFONT_PROPERTIES* props)
{
    const NameTableAt at = findNameTable(data, size);
    if (at.result != SfntNames::Found || at.offset > size) {
        std::memset(props, 0, sizeof *props);
        return at.result == SfntNames::Found ? SfntNames::NoFamily : at.result;
    }
    return readNameTable(data + at.offset, size - at.offset, props);
}

QString wideFieldText(const wchar_t* field)
{
    const size_t length = std::wcslen(field);
    // At most two code units a character.
    QString text(static_cast<int>(2 * length), Qt::Uninitialized);
    QChar* out = text.data();
    int n = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t u = static_cast<uint32_t>(field[i]);
        if (u > 0x10ffff) {
            out[n++] = QChar(QChar::ReplacementCharacter);
        } else if (QChar::requiresSurrogates(u)) {
            out[n++] = QChar(QChar::highSurrogate(u));
            out[n++] = QChar(QChar::lowSurrogate(u));
        } else {
            out[n++] = QChar(static_cast<char16_t>(u));
        }
    }
    text.truncate(n);
    return text;
}

} // namespace korvel_internal
