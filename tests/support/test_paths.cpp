/*
 * Builds test paths from two roots compiled in as macros; only corpus() checks that its result
 * exists.
 */
#include "test_paths.h"

#include <QDir>
#include <QFileInfo>

namespace testpaths {

QString sourceDir()
{
    return QStringLiteral(PROJECT_SOURCE_DIR);
}

QString binaryDir()
{
    return QStringLiteral(PROJECT_BINARY_DIR);
}

QString fixture(const QString& relative)
{
    return sourceDir() + QStringLiteral("/tests/fixtures/") + relative;
}

QString corpus(const QString& relative)
{
    // cleanPath folds the ".." as text, without touching the disk: /a/proj gives
    // /a/shared/corpus/.
    const QString path = QDir::cleanPath(sourceDir() + QStringLiteral("/../shared/corpus/") + relative);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace testpaths
