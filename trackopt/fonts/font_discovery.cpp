// CFontsPro::retrieveAllFontFiles and the folder listing behind it.
#include "fonts/font_discovery.h"
#include "fonts/font_folders.h"

#include "korvel/fonts.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace korvel_internal {

namespace {

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QStringList listTrueTypeFiles(const QStringList& folders)
{
    QStringList files;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!info.isDir())
            continue;
        // QDir::Files takes links to regular files too and leaves out broken
        // links; without FollowSymlinks the walk does not enter linked
        // folders, so a link loop cannot trap it.
        QDirIterator it(QDir::cleanPath(info.absoluteFilePath()),
                        {QStringLiteral("*.ttf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    // The file whose name sorts last wins a tie between fonts, so the order
    // is by file name alone, whichever subfolder holds the file; the path
    // only settles equal names, which keeps the order total.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(static_cast<size_t>(files.size()));
    for (const QString& f : files)
        keyed.emplace_back(fileNameOf(f), f);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int byName = a.first.compare(b.first, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return a.second < b.second;
    });
    QStringList sorted;
    sorted.reserve(files.size());
    for (const auto& k : keyed)
        sorted << k.second;
    return sorted;
}

} // namespace korvel_internal

bool CFontsPro::retrieveAllFontFiles()
{
    m_listFontFiles = korvel_internal::listTrueTypeFiles(korvel_internal::fontFolders());
    return true;
}
