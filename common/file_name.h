// File names as QString without loss. A file name on this system is bytes;
// most are UTF-8, but not all. A QString that holds a file name holds the
// bytes decoded as UTF-8 where they are valid UTF-8, and each other byte b
// (always 0x80 or more) as the lone code unit U+DC00 + b, which no valid
// text holds. Encoding gives the same bytes back, so a name read from the
// command line, a folder listing or a file opens again whatever it holds.
// JSON shows such a code unit as "\udcXX".
//
// Qt's own QFile::encodeName and QString::toLocal8Bit replace those code
// units; every open of a name that came from outside goes through encode().
#ifndef PROJECT_FILE_NAME_H
#define PROJECT_FILE_NAME_H

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filename {

// The length of the valid UTF-8 sequence at s[0] (1 to 4), or 0 when the
// bytes there are not one (overlong forms and surrogates included).
inline int utf8SequenceLength(const unsigned char* s, size_t left)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    int n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (left < static_cast<size_t>(n))
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

inline QString decode(const char* data, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    QString out;
    out.reserve(static_cast<int>(size));
    size_t i = 0;
    while (i < size) {
        // The longest run of valid UTF-8 at once.
        size_t j = i;
        int n;
        while (j < size && (n = utf8SequenceLength(s + j, size - j)) > 0)
            j += static_cast<size_t>(n);
        if (j > i)
            out += QString::fromUtf8(data + i, static_cast<int>(j - i));
        if (j < size) {
            out += QChar(static_cast<ushort>(0xDC00 + s[j]));
            ++j;
        }
        i = j;
    }
    return out;
}

inline QString decode(const QByteArray& bytes)
{
    return decode(bytes.constData(), static_cast<size_t>(bytes.size()));
}

inline QString decode(const char* s)
{
    return s ? decode(QByteArray(s)) : QString();
}

inline QByteArray encode(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    const int size = name.size();
    for (int i = 0; i < size; ++i) {
        const ushort u = name.at(i).unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            out += QString(name.constData() + i, 2).toUtf8();
            ++i;
            continue;
        }
        out += QString(QChar(u)).toUtf8();
    }
    return out;
}

// The name made absolute against the current folder and cleaned ("." and
// ".." taken out, as QFileInfo::absoluteFilePath does), by its bytes: Qt's
// own would pass it through the lossy conversion.
inline QString absolute(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(name);
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return name;
    QString folder = decode(cwd);
    std::free(cwd);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (name.isEmpty() || name == QLatin1String("."))
        return QDir::cleanPath(folder);
    QString whole = folder;
    whole += name; // appended, not built: a string builder may pass through bytes
    return QDir::cleanPath(whole);
}

// `folder` + "/" + `name`, appended (see absolute()).
inline QString join(const QString& folder, const QString& name)
{
    QString whole = folder;
    if (!whole.endsWith(QLatin1Char('/')))
        whole += QLatin1Char('/');
    whole += name;
    return whole;
}

// Makes the folder and the missing ones above it (mkdir -p), by the name's
// bytes; false with errno set when one cannot be made or is no folder.
inline bool makeFolders(const QString& folder)
{
    const QByteArray path = encode(folder);
    for (int i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray part = path.left(i);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

namespace detail {
inline int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}
} // namespace detail

// Removes the folder and all it holds, by the name's bytes, never following
// a link inside it; false when something stays.
inline bool removeTree(const QString& folder)
{
    return ::nftw(encode(folder).constData(), &detail::removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// The name as a message shows it: as it is when it holds only printable
// text; otherwise quoted the way a shell takes it back ($'...'), control
// characters and bytes that are not UTF-8 as escapes, so a name cannot
// move the cursor or colour the terminal.
inline QString display(const QString& name)
{
    bool plain = true;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || (u >= 0xDC80 && u <= 0xDCFF)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return name;
    QString out = QStringLiteral("$'");
    for (int i = 0; i < name.size(); ++i) {
        const ushort u = name.at(i).unicode();
        switch (u) {
        case '\a':
            out += QStringLiteral("\\a");
            continue;
        case '\b':
            out += QStringLiteral("\\b");
            continue;
        case '\t':
            out += QStringLiteral("\\t");
            continue;
        case '\n':
            out += QStringLiteral("\\n");
            continue;
        case '\v':
            out += QStringLiteral("\\v");
            continue;
        case '\f':
            out += QStringLiteral("\\f");
            continue;
        case '\r':
            out += QStringLiteral("\\r");
            continue;
        case 0x1B:
            out += QStringLiteral("\\e");
            continue;
        case '\'':
            out += QStringLiteral("\\'");
            continue;
        case '\\':
            out += QStringLiteral("\\\\");
            continue;
        default:
            break;
        }
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || (u >= 0xDC80 && u <= 0xDCFF)) {
            const QByteArray bytes = encode(QString(QChar(u)));
            for (const char b : bytes)
                out += QStringLiteral("\\%1").arg(static_cast<unsigned char>(b), 3, 8, QLatin1Char('0'));
            continue;
        }
        out += name.at(i);
    }
    out += QLatin1Char('\'');
    return out;
}

} // namespace filename

#endif
