// The shared frame on its own: the parsing of times (seconds, or
// milliseconds with "ms"), and the one log sink: what each verbosity shows
// of the library's lines, a warning shown once, a refusal's cause taken from
// the level-2 lines instead of being shown beside it.
#include "cli.h"

#include "file_name.h"
#include "utility.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(CliFrame, TimesAreSecondsOrMillisecondsWithASuffix)
{
    const struct {
        const char* text;
        long long ms;
    } good[] = {{"1.5", 1500},    {"1500ms", 1500}, {"0", 0},         {"-0.25", -250},
                {"1.0009", 1000}, {"2.5ms", 2},     {"1e3", 1000000}, {"4294967.295", 4294967295LL}};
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

// Prints what the parser made of its words: each argument as the bytes
// given, then the options.
int runEcho(cli::Context& ctx)
{
    QByteArray text;
    for (const QString& p : ctx.args.positional)
        text += "arg " + filename::encode(p) + '\n';
    for (const QString& v : ctx.args.options.value(QStringLiteral("value")))
        text += "value " + filename::encode(v) + '\n';
    for (const QString& f : ctx.args.flags)
        text += "flag " + f.toUtf8() + '\n';
    cli::writeStandardOutput(text);
    return cli::EXIT_OK;
}

// A stage of progress from 0 to 100 %.
int runProgress(cli::Context& ctx)
{
    cli::Progress progress(ctx.out, QStringLiteral("work"));
    for (int p = 0; p <= 100; p += 10)
        progress.update(p);
    progress.finish();
    return cli::EXIT_OK;
}

cli::Registration progressReg(
    {QStringLiteral("progress"), QString(), QStringLiteral("shows progress"), {}, {}, runProgress, {}});
cli::Registration groupReg(
    {QStringLiteral("grp one"), QString(), QStringLiteral("one of a group"), {}, {}, runEcho, {}});
cli::Registration echoReg({QStringLiteral("echo"),
                           QStringLiteral("[--value V] [--flag] ARG..."),
                           QStringLiteral("echoes"),
                           {QStringLiteral("value")},
                           {QStringLiteral("flag")},
                           runEcho,
                           {}});
cli::Registration warnReg({QStringLiteral("warn"), QString(), QStringLiteral("warns"), {}, {}, runWarn, {}});
cli::Registration refuseReg({QStringLiteral("refuse"), QString(), QStringLiteral("refuses"), {}, {}, runRefuse, {}});

struct FrameRun {
    int code;
    QString out;
    QString err;
    QByteArray raw; // standard output as bytes
};

// runMain in a child process (it closes standard output at its end).
FrameRun runFrameBytes(const std::vector<QByteArray>& args)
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
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        _exit(cli::runMain(static_cast<int>(words.size()), argv.data(), QStringLiteral("frame"),
                           QStringLiteral("frame: test"), "1.2.3"));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto read = [](const QByteArray& path) {
        QFile f(QFile::decodeName(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray out = read(outPath);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(out), QString::fromUtf8(read(errPath)),
            out};
}

FrameRun runFrame(const QStringList& args)
{
    std::vector<QByteArray> words;
    for (const QString& a : args)
        words.push_back(a.toUtf8());
    return runFrameBytes(words);
}

TEST(CliFrame, OptionsStandAnywhereBeforeTheDashesAndBundle)
{
    const struct {
        QStringList args;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        // Global options before or after the command, bundled, and a
        // command's own option before its name.
        {{QStringLiteral("-qv"), QStringLiteral("echo")}, 2, "", "frame: -q and -v exclude each other\n"},
        {{QStringLiteral("echo"), QStringLiteral("a"), QStringLiteral("-q")}, 0, "arg a\n", ""},
        {{QStringLiteral("--flag"), QStringLiteral("echo"), QStringLiteral("a")}, 0, "arg a\nflag flag\n", ""},
        {{QStringLiteral("echo"), QStringLiteral("--value=x"), QStringLiteral("b"), QStringLiteral("--value"),
          QStringLiteral("y")},
         0,
         "arg b\nvalue x\nvalue y\n",
         ""},
        // After "--" every word is an argument; a negative number always is.
        {{QStringLiteral("echo"), QStringLiteral("--"), QStringLiteral("-v"), QStringLiteral("--flag")},
         0,
         "arg -v\narg --flag\n",
         ""},
        {{QStringLiteral("echo"), QStringLiteral("-1.5"), QStringLiteral("--value"), QStringLiteral("-2")},
         0,
         "arg -1.5\nvalue -2\n",
         ""},
        // Each unknown option named in one line, pointing to the right help.
        {{QStringLiteral("--frob"), QStringLiteral("echo")},
         2,
         "",
         "frame: unknown option --frob; frame --help lists them\n"},
        {{QStringLiteral("echo"), QStringLiteral("--frob")},
         2,
         "",
         "frame: unknown option --frob; frame echo --help lists them\n"},
        {{QStringLiteral("echo"), QStringLiteral("-x")},
         2,
         "",
         "frame: unknown option -x; frame echo --help lists them\n"},
        {{QStringLiteral("echo"), QStringLiteral("--frob"), QStringLiteral("a"), QStringLiteral("-x")},
         2,
         "",
         "frame: unknown options --frob, -x; frame echo --help lists them\n"},
        {{QStringLiteral("warn"), QStringLiteral("--flag")},
         2,
         "",
         "frame: unknown option --flag; frame warn --help lists them\n"},
        {{QStringLiteral("echo"), QStringLiteral("--flag=1")},
         2,
         "",
         "frame: option --flag takes no value\nusage: frame echo [--value V] [--flag] ARG...\n"},
        {{QStringLiteral("echo"), QStringLiteral("--value")},
         2,
         "",
         "frame: option --value needs a value\nusage: frame echo [--value V] [--flag] ARG...\n"},
        // Words that name no command: the group's list, the global options
        // still taken, and the unknown word named rather than its options.
        {{QStringLiteral("grp"), QStringLiteral("--help")},
         0,
         "frame grp subcommands:\n  grp one \n      one of a group\n",
         ""},
        {{QStringLiteral("frob"), QStringLiteral("--value"), QStringLiteral("1"), QStringLiteral("-q")},
         2,
         "",
         "frame: unknown command 'frob'; frame --help lists the commands\n"},
        // --version with any other option.
        {{QStringLiteral("--version")}, 0, "frame 1.2.3\n", ""},
        {{QStringLiteral("-q"), QStringLiteral("--version")}, 0, "frame 1.2.3\n", ""},
        {{QStringLiteral("--json"), QStringLiteral("--version")},
         0,
         "{\"program\":\"frame\",\"version\":\"1.2.3\"}\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const FrameRun run = runFrame(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out.toStdString(), std::string(c.out));
        EXPECT_EQ(run.err.toStdString(), std::string(c.err));
    }
    const FrameRun json = runFrame({QStringLiteral("echo"), QStringLiteral("--json"), QStringLiteral("--frob")});
    EXPECT_EQ(json.code, 2);
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"kind\":\"usage\""))) << json.out.toStdString();
}

TEST(CliFrame, ArgumentsKeepTheBytesGiven)
{
    // Not UTF-8, a lone continuation byte, an encoded surrogate, and valid
    // text beside them: each comes back as given.
    const std::vector<QByteArray> names = {QByteArray("\xe9\xff.srt"),
                                           QByteArray("a\x80"
                                                      "b"),
                                           QByteArray("\xed\xb3\xa9"), QByteArray("caf\xc3\xa9")};
    std::vector<QByteArray> args{QByteArray("echo")};
    QByteArray expected;
    for (const QByteArray& n : names) {
        args.push_back(n);
        expected += "arg " + n + '\n';
    }
    args.push_back(QByteArray("--value=\xfe"));
    expected += "value \xfe\n";
    const FrameRun run = runFrameBytes(args);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.raw.toStdString(), expected.toStdString());
}

// runMain in a child whose standard error is a terminal (a pseudo-terminal)
// with TERM as given (null: unset); what the terminal received.
QByteArray runOnTerminal(const QStringList& args, const char* term)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return QByteArray("no pseudo-terminal");
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(master);
        dup2(slave, STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        if (term)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
        std::vector<QByteArray> words{QByteArrayLiteral("frame")};
        for (const QString& a : args)
            words.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        _exit(cli::runMain(static_cast<int>(words.size()), argv.data(), QStringLiteral("frame"),
                           QStringLiteral("frame: test"), "1.2.3"));
    }
    ::close(slave);
    QByteArray seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EIO once the child's side is closed
        seen.append(buffer, static_cast<int>(n));
    }
    ::close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen;
}

TEST(CliFrame, ADumbOrUnknownTerminalGetsPlainLines)
{
    const struct {
        const char* term;
        bool redrawn;
    } cases[] = {{"xterm", true}, {"dumb", false}, {nullptr, false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term ? c.term : "(unset)");
        const QByteArray seen = runOnTerminal({QStringLiteral("progress")}, c.term);
        ASSERT_TRUE(seen.contains("100")) << seen.toStdString();
        EXPECT_EQ(seen.contains("\x1b["), c.redrawn) << seen.toStdString();
        // A terminal turns each line end into "\r\n"; a bar redrawn in place
        // writes a "\r" of its own before each state.
        EXPECT_EQ(QByteArray(seen).replace("\r\n", "\n").contains('\r'), c.redrawn) << seen.toStdString();
    }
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
    EXPECT_EQ(json.out.toStdString(),
              std::string("{\"error\":{\"cause\":\"the reason\",\"kind\":\"engine\",\"message\":\"refused\"}}\n"));
}

} // namespace
