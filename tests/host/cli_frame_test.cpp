// The shared frame on its own: the parsing of times (seconds, or
// milliseconds with "ms"), and the one log sink: what each verbosity shows
// of the library's lines, a warning shown once, a refusal's cause taken from
// the level-2 lines instead of being shown beside it.
#include "cli.h"

#include "utility.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Two commands of this test program: one that succeeds with a warning and a
// progress line in between two results, one refused for a logged reason.
int runWarn(cli::Context& ctx)
{
    Log(1, "step one");
    Log(2, "careful");
    ctx.out.result(QJsonObject{{QStringLiteral("n"), 1}}, QStringLiteral("first"));
    ctx.out.result(QJsonObject{{QStringLiteral("n"), 2}}, QStringLiteral("second"));
    return cli::EXIT_OK;
}

int runRefuse(cli::Context& ctx)
{
    cli::clearCause();
    Log(2, "the reason");
    return ctx.out.fail(QStringLiteral("refused"));
}

cli::Registration warnReg({QStringLiteral("warn"), QString(), QStringLiteral("warns"), {}, {}, runWarn, {}});
cli::Registration refuseReg({QStringLiteral("refuse"), QString(), QStringLiteral("refuses"), {}, {}, runRefuse, {}});

struct FrameRun {
    int code;
    QString out;
    QString err;
};

// runMain in a child process (it closes standard output at its end).
FrameRun runFrame(const QStringList& args)
{
    QTemporaryDir dir;
    const QByteArray outPath = QFile::encodeName(dir.filePath(QStringLiteral("out")));
    const QByteArray errPath = QFile::encodeName(dir.filePath(QStringLiteral("err")));
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<QByteArray> words{QByteArrayLiteral("frame")};
        for (const QString& a : args)
            words.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        _exit(cli::runMain(static_cast<int>(words.size()), argv.data(), QStringLiteral("frame"), QStringLiteral("frame: test")));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto read = [](const QByteArray& path) {
        QFile f(QFile::decodeName(path));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(outPath), read(errPath)};
}

TEST(CliFrame, EachVerbosityShowsItsLogLinesOnce)
{
    const struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{QStringLiteral("warn")}, QStringLiteral("2 careful\n")},
        {{QStringLiteral("-q"), QStringLiteral("warn")}, QString()},
        {{QStringLiteral("-v"), QStringLiteral("warn")}, QStringLiteral("1 step one\n2 careful\n")},
        // The reason is the refusal's cause, not a warning beside it.
        {{QStringLiteral("refuse")}, QStringLiteral("frame: refused: the reason\n")},
        {{QStringLiteral("-q"), QStringLiteral("refuse")}, QStringLiteral("frame: refused: the reason\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const FrameRun run = runFrame(c.args);
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
        if (c.args.last() == QLatin1String("warn")) {
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(run.out.toStdString(), std::string("first\nsecond\n"));
        } else {
            EXPECT_EQ(run.code, 1);
        }
    }
    const FrameRun json = runFrame({QStringLiteral("--json"), QStringLiteral("refuse")});
    EXPECT_EQ(json.out.toStdString(), std::string("{\"error\":{\"cause\":\"the reason\",\"message\":\"refused\"}}\n"));
}

} // namespace
