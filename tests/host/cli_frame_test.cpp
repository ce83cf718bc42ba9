// The shared frame's parsing of times: seconds, or milliseconds with "ms".
#include "cli.h"

#include <gtest/gtest.h>

namespace {

TEST(CliFrame, TimesAreSecondsOrMillisecondsWithASuffix)
{
    const struct {
        const char* text;
        long long ms;
    } good[] = {{"1.5", 1500},     {"1500ms", 1500}, {"0", 0},        {"-0.25", -250},
                {"1.0009", 1000},  {"2.5ms", 2},     {"1e3", 1000000}, {"4294967.295", 4294967295LL}};
    for (const auto& c : good)
        EXPECT_EQ(cli::Args::toMilliseconds(QString::fromLatin1(c.text), QStringLiteral("--from")), c.ms) << c.text;
    for (const char* bad : {"", "ms", "1.5s", "abc", "nan", "inf", "1e300"})
        EXPECT_THROW(cli::Args::toMilliseconds(QString::fromLatin1(bad), QStringLiteral("--from")), cli::UsageError)
            << bad;
}

} // namespace
