// Where tests find things: the project's fixtures, the shared corpus of
// real-world samples (tests that use it skip when it is absent), the build.
#ifndef TESTS_TEST_PATHS_H
#define TESTS_TEST_PATHS_H

#include <QString>

#include <gtest/gtest.h>

namespace testpaths {

QString sourceDir();                      // the project's source root
QString binaryDir();                      // the build folder
QString fixture(const QString& relative); // tests/fixtures/<relative>
// ../shared/corpus/<relative> beside the project, or an empty string when
// the corpus (or that file) is absent.
QString corpus(const QString& relative);

} // namespace testpaths

// Skips the current test when the corpus file is missing.
#define REQUIRE_CORPUS(var, relative) \
    const QString var = testpaths::corpus(relative); \
    if (var.isEmpty()) \
    GTEST_SKIP() << "corpus file absent: " << (relative)

#endif
