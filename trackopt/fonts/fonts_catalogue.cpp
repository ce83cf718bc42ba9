// CFontsPro: the single instance, the catalogue build and the lookups.
#include "korvel/fonts.h"

#include "fonts/font_discovery.h"
#include "fonts/font_folders.h"
#include "fonts/font_properties.h"
#include "fonts/sfnt_names.h"
#include "log.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <utility>

#include <fcntl.h>

CFontsPro* CFontsPro::m_pFontsPro = nullptr;

namespace {

// The one lock of the catalogue: held exclusively to make or destroy the
// instance, to build a catalogue, to fill the family list and to assign one
// catalogue to another; shared by the lookups, which only read a built
// catalogue, so that lookups from many threads run side by side.
std::shared_mutex& catalogueLock()
{
    static std::shared_mutex lock;
    return lock;
}

// The family list handed out by getFontList: one per process, filled by the
// first call and kept until the process ends.
struct ProcessFamilyList {
    bool filled = false;
    QStringList families;
};

ProcessFamilyList& processFamilyList()
{
    static ProcessFamilyList list;
    return list;
}

// Records the font of one file: its name to its path, its family to its
// name, and the log line. A later file of the same name or family takes the
// place of an earlier one.
void recordFont(const QString& path, const char* file, const QString& name, const QString& family,
                QMap<QString, QString>& nameToFile, QMap<QString, QString>& familyToName)
{
    nameToFile.insert(name, path);
    familyToName.insert(family, name);
    Log(LOG_INFO, "Got %s ---> %s", name.toLocal8Bit().constData(), file);
}

// The name and family a font is catalogued under: its full name and family
// in lower case, or its Simplified-Chinese full name for both when it has
// one (as it is). The texts are lowered in place, so names is spent.
void recordFont(const QString& path, const char* file, korvel_internal::FontText& names,
                QMap<QString, QString>& nameToFile, QMap<QString, QString>& familyToName)
{
    if (!names.local.isEmpty()) {
        recordFont(path, file, names.local, names.local, nameToFile, familyToName);
        return;
    }
    recordFont(path, file, std::move(names.full).toLower(), std::move(names.family).toLower(), nameToFile,
               familyToName);
}

} // namespace

CFontsPro::CFontsPro() : m_bInited(false) {}

CFontsPro::~CFontsPro() = default;

CFontsPro::CFontsPro(const CFontsPro& other) : m_bInited(false)
{
    std::shared_lock<std::shared_mutex> lock(catalogueLock());
    m_mapNameToFile = other.m_mapNameToFile;
    m_mapFamilyToName = other.m_mapFamilyToName;
    m_listFontFiles = other.m_listFontFiles;
    m_bInited = other.m_bInited;
}

CFontsPro& CFontsPro::operator=(const CFontsPro& other)
{
    if (this == &other)
        return *this;
    std::unique_lock<std::shared_mutex> lock(catalogueLock());
    m_mapNameToFile = other.m_mapNameToFile;
    m_mapFamilyToName = other.m_mapFamilyToName;
    m_listFontFiles = other.m_listFontFiles;
    m_bInited = other.m_bInited;
    return *this;
}

CFontsPro* CFontsPro::getInstance()
{
    {
        std::shared_lock<std::shared_mutex> lock(catalogueLock());
        if (m_pFontsPro)
            return m_pFontsPro;
    }
    std::unique_lock<std::shared_mutex> lock(catalogueLock());
    if (!m_pFontsPro)
        m_pFontsPro = new (std::nothrow) CFontsPro;
    return m_pFontsPro;
}

void CFontsPro::release()
{
    std::unique_lock<std::shared_mutex> lock(catalogueLock());
    delete m_pFontsPro;
    m_pFontsPro = nullptr;
}

void CFontsPro::init()
{
    buildIfNeeded();
}

// Built once per instance: the first thread to take the lock alone builds,
// the others then find it built. The lookups read the built catalogue under
// the shared lock.
void CFontsPro::buildIfNeeded()
{
    {
        std::shared_lock<std::shared_mutex> lock(catalogueLock());
        if (m_bInited)
            return;
    }
    std::unique_lock<std::shared_mutex> lock(catalogueLock());
    if (m_bInited)
        return;
    // What retrieveAllFontFiles and parseFontFiles do one after the other,
    // with each file opened relative to the folder the walk found it in.
    const korvel_internal::TrueTypeFiles found(korvel_internal::fontFolders());
    m_listFontFiles = found.paths();
    korvel_internal::FontText names;
    std::string file;
    for (int i = 0; i < m_listFontFiles.size(); ++i) {
        const korvel_internal::TrueTypeFiles::Opening at = found.opening(i, &file);
        if (korvel_internal::readFontNamesAt(at.folder, at.name, file.c_str(), &names))
            recordFont(m_listFontFiles.at(i), file.c_str(), names, m_mapNameToFile, m_mapFamilyToName);
    }
    m_bInited = true;
}

bool CFontsPro::parseFontFiles()
{
    // The same reads as the catalogue build, each file opened by its path.
    const QStringList folders = korvel_internal::fontFolders();
    korvel_internal::FontText names;
    for (const QString& entry : qAsConst(m_listFontFiles)) {
        QString path = entry;
        if (!entry.contains(QLatin1Char('/')) && !folders.isEmpty())
            path = folders.first() + QLatin1Char('/') + entry;
        const QByteArray file = QFile::encodeName(path);
        if (korvel_internal::readFontNamesAt(AT_FDCWD, file.constData(), file.constData(), &names))
            recordFont(path, file.constData(), names, m_mapNameToFile, m_mapFamilyToName);
    }
    return true;
}

QString CFontsPro::getFontName(const QString& text)
{
    buildIfNeeded();
    std::shared_lock<std::shared_mutex> lock(catalogueLock());
    if (text.isEmpty())
        return QString();
    for (auto it = m_mapNameToFile.cbegin(); it != m_mapNameToFile.cend(); ++it) {
        if (it.value().contains(text, Qt::CaseSensitive))
            return it.key();
    }
    return QString();
}

QString CFontsPro::getFontFile(const QString& name)
{
    buildIfNeeded();
    std::shared_lock<std::shared_mutex> lock(catalogueLock());
    if (name.isEmpty())
        return m_mapNameToFile.isEmpty() ? QString() : m_mapNameToFile.cbegin().value();

    // As given first: a Simplified-Chinese name is recorded with its case.
    auto exact = m_mapNameToFile.constFind(name);
    if (exact != m_mapNameToFile.cend())
        return exact.value();

    const QString lower = name.toLower();
    auto byName = m_mapNameToFile.constFind(lower);
    if (byName != m_mapNameToFile.cend())
        return byName.value();

    auto byFamily = m_mapFamilyToName.constFind(lower);
    if (byFamily != m_mapFamilyToName.cend()) {
        auto file = m_mapNameToFile.constFind(byFamily.value().toLower());
        if (file != m_mapNameToFile.cend())
            return file.value();
    }
    return QString();
}

QStringList& CFontsPro::getFontList()
{
    buildIfNeeded();
    std::shared_lock<std::shared_mutex> lock(catalogueLock());
    ProcessFamilyList& list = processFamilyList();
    if (list.filled)
        return list.families;
    // Filled once, under the lock held alone; never changed afterwards, so
    // the reference handed out is read safely from any thread.
    lock.unlock();
    std::unique_lock<std::shared_mutex> fill(catalogueLock());
    if (!list.filled) {
        list.families = m_mapFamilyToName.keys();
        list.filled = true;
    }
    return list.families;
}
