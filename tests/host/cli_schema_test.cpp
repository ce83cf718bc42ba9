// Every command of both hosts against the JSON schema the README writes
// down: each key of every line is in its key table; each line is an event,
// a progress object, an error or a result, with the result (or the one
// error) last; a progress stage that finishes ends at 100 %; an error's
// kind is one of the listed ones and chooses the exit status.
#include "../burn/support/video_ts.h"
#include "cli_run.h"
#include "test_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The keys of the README's table "Every key of ...": the backticked names
// in the first column of each row.
QSet<QString> schemaKeys()
{
    // An unreadable README gives an empty set rather than a failure here; the caller's size check
    // turns that into one clear message.
    QFile readme(testpaths::sourceDir() + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    QSet<QString> keys;
    bool inTable = false;
    // Letters only: a key with a digit or an underscore would not be collected from the README and
    // would later be reported as unknown.
    const QRegularExpression name(QStringLiteral("`([A-Za-z]+)`"));
    for (const QString& line : lines) {
        // The sentence that introduces the table switches the scan on; the line itself holds no
        // keys to collect, so it is skipped.
        if (line.startsWith(QLatin1String("Every key of a result"))) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (!line.startsWith(QLatin1Char('|'))) {
            // Lines between the introducing sentence and the first key are passed over. Once a key
            // has been found, the first line without a leading bar ends the table, so later tables
            // in the README add nothing.
            if (!keys.isEmpty())
                break;
            continue;
        }
        // A row starts with a bar, so section 0 is the empty text before it and section 1 is the
        // first column. From "| `stage`, `percent` | text |" this takes " `stage`, `percent` ",
        // and the loop below adds both names.
        const QString first = line.section(QLatin1Char('|'), 1, 1);
        auto it = name.globalMatch(first);
        while (it.hasNext())
            keys.insert(it.next().captured(1));
    }
    return keys;
}

// Walks the value depth first and adds the key names of objects at every depth, including objects
// inside arrays; strings, numbers and null end the recursion. The set is only added to, so one set
// can gather the keys of many lines.
void collectKeys(const QJsonValue& value, QSet<QString>* keys)
{
    if (value.isObject()) {
        // The named copy matters: begin() and end() must come from the same object, and each
        // toObject() call returns a new one.
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            keys->insert(it.key());
            collectKeys(it.value(), keys);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            collectKeys(v, keys);
    }
}

// True only for a tool that started, ended by itself within two minutes and returned 0. The exit
// code is read last because it means nothing after a crash.
bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One command line to run. The arguments leave out the program, so for a subcommand such as
// "subtitle show" the second word is args[1], which the test reads to recognise show.
struct Invocation {
    QString program;
    QStringList args;
};

// Builds its input media first, then runs the commands in turn in one temporary folder. A failed
// ASSERT ends the whole test, so the commands after it do not run; a failed EXPECT lets the rest
// go on.
TEST(CliSchema, EveryCommandsOutputKeepsTheReadmesSchema)
{
    const QSet<QString> known = schemaKeys();
    // Without this stop, a missing or renamed table would show up as one failure for each key of
    // each command.
    ASSERT_GT(known.size(), 40) << "the README's key table was not found";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = testpaths::binaryDir() + QStringLiteral("/bin/");
    const QString srt = testpaths::fixture(QStringLiteral("subtitles/harbour.srt"));
    const QString media = dir.filePath(QStringLiteral("media.mkv"));
    ASSERT_TRUE(
        runTool(bin + QStringLiteral("make-subtitle-media"), {QStringLiteral("--count"), QStringLiteral("3"), media}));
    const QString dvd = dir.filePath(QStringLiteral("dvd"));
    ASSERT_TRUE(makeVideoTs(dvd));
    const QString k = QStringLiteral("korvel-cli");
    const QString p = QStringLiteral("pyrelle-cli");
    // Only composes a path in the temporary folder and creates nothing, which is why none.srt
    // serves as an input that does not exist.
    auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const QString sim = QStringLiteral("--simulate");

    // No entry states whether it should succeed. The checks below take that from the output and
    // the exit status, so good and bad command lines can stand in one list.
    const QList<Invocation> runs = {
        {k, {QStringLiteral("--version")}},
        {k,
         {QStringLiteral("profile"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"),
          QStringLiteral("1")}},
        {k,
         {QStringLiteral("profile"), QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("1"),
          QStringLiteral("1")}},
        {k, {QStringLiteral("subtitle"), QStringLiteral("info"), srt}},
        {k, {QStringLiteral("subtitle"), QStringLiteral("info"), at("none.srt")}},
        {k, {QStringLiteral("subtitle"), QStringLiteral("show"), srt, QStringLiteral("1.5"), QStringLiteral("3.2")}},
        {k,
         {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, at("out.srt"), QStringLiteral("--from"),
          QStringLiteral("1")}},
        {k,
         {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, at("out2.srt"), QStringLiteral("--source"),
          QStringLiteral("0"), QStringLiteral("5")}},
        {k, {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, at("out.ass")}},
        {k, {QStringLiteral("subtitle"), QStringLiteral("streams"), media}},
        {k,
         {QStringLiteral("subtitle"), QStringLiteral("show"), media, QStringLiteral("--stream"), QStringLiteral("1"),
          QStringLiteral("--png"), dir.path(), QStringLiteral("1.5")}},
        {k,
         {QStringLiteral("subtitle"), QStringLiteral("export"), media, QStringLiteral("--stream"), QStringLiteral("1"),
          QStringLiteral("--output-size"), QStringLiteral("360x288"), at("export")}},
        {k,
         {QStringLiteral("subtitle"), QStringLiteral("export"), media, QStringLiteral("--stream"), QStringLiteral("1"),
          QStringLiteral("--output-size"), QStringLiteral("360x288"), QStringLiteral("--dry-run"), at("dry")}},
        {k,
         {QStringLiteral("subtitle"), QStringLiteral("preview"), media, QStringLiteral("--stream"), QStringLiteral("1"),
          QStringLiteral("--at"), QStringLiteral("1.5"), at("preview.png")}},
        {k, {QStringLiteral("fonts"), QStringLiteral("list")}},
        {k, {QStringLiteral("fonts"), QStringLiteral("file"), QString()}},
        {k, {QStringLiteral("fonts"), QStringLiteral("name"), QStringLiteral("/")}},
        {k, {QStringLiteral("avs"), media, QStringLiteral("--workdir"), dir.path(), QStringLiteral("--print")}},
        {k, {QStringLiteral("fonts"), QStringLiteral("list"), QStringLiteral("--frob")}},
        {p, {QStringLiteral("--version")}},
        {p, {QStringLiteral("drives"), sim}},
        {p, {QStringLiteral("speeds"), QStringLiteral("--writer"), QStringLiteral("1"), sim}},
        {p, {QStringLiteral("size"), dvd, QStringLiteral("--writer"), QStringLiteral("1"), sim}},
        {p, {QStringLiteral("iso"), dvd, at("image.iso")}},
        {p, {QStringLiteral("burn"), dvd, QStringLiteral("--writer"), QStringLiteral("1"), sim}},
        {p, {QStringLiteral("blank"), QStringLiteral("--writer"), QStringLiteral("0"), sim}},
        {p, {QStringLiteral("blank"), QStringLiteral("--writer"), QStringLiteral("1"), sim}},
        {p, {QStringLiteral("tray"), QStringLiteral("open"), QStringLiteral("--writer"), QStringLiteral("0"), sim}},
        {p, {QStringLiteral("speeds"), QStringLiteral("--writer"), QStringLiteral("7"), sim}},
    };
    // A new error kind must be added here as well. An error without a kind reads as an empty
    // string, which is not in the set and fails.
    const QSet<QString> kinds = {QStringLiteral("usage"),       QStringLiteral("input"),   QStringLiteral("notFound"),
                                 QStringLiteral("io"),          QStringLiteral("noSpace"), QStringLiteral("busy"),
                                 QStringLiteral("interrupted"), QStringLiteral("engine")};
    for (const Invocation& r : runs) {
        SCOPED_TRACE((r.program + QLatin1Char(' ') + r.args.join(QLatin1Char(' '))).toStdString());
        const CliRun run = runCli(r.program, r.args);
        // With no lines the loop below would check nothing, and a silent show command would pass.
        ASSERT_FALSE(run.results.isEmpty()) << run.errors.toStdString();
        QSet<QString> keys;
        // Each progress line overwrites its stage's entry, so 10, 55, 100 leaves 100 for the check
        // after the loop.
        QMap<QString, int> lastPercent;
        int answers = 0;
        for (int i = 0; i < run.results.size(); ++i) {
            const QJsonObject& o = run.results[i];
            // A line that is not one JSON object reads as an empty one.
            EXPECT_FALSE(o.isEmpty()) << run.output.toStdString();
            // Collected before the branch below, so the keys of event and progress lines are
            // checked against the table too.
            collectKeys(o, &keys);
            const bool marked = o.contains(QStringLiteral("event")) || o.contains(QStringLiteral("progress"));
            // An event or progress line holds that one key only.
            if (marked) {
                EXPECT_EQ(o.size(), 1) << run.output.toStdString();
                EXPECT_LT(i, run.results.size() - 1) << "the last line is no result";
                // On an event line this is an empty object, so nothing is recorded. A progress
                // object without a percent counts as 0 and fails the final check on a successful
                // run.
                const QJsonObject progress = o[QStringLiteral("progress")].toObject();
                if (!progress.isEmpty())
                    lastPercent[progress[QStringLiteral("stage")].toString()] =
                        progress[QStringLiteral("percent")].toInt();
                continue;
            }
            ++answers;
            if (o.contains(QStringLiteral("error"))) {
                EXPECT_EQ(i, run.results.size() - 1) << "an error is the last line";
                const QJsonObject e = o[QStringLiteral("error")].toObject();
                EXPECT_TRUE(e[QStringLiteral("message")].isString());
                // Only the presence of the key is required; its value may be of any type, null
                // included.
                EXPECT_TRUE(e.contains(QStringLiteral("cause")));
                const QString kind = e[QStringLiteral("kind")].toString();
                EXPECT_TRUE(kinds.contains(kind)) << kind.toStdString();
                // A usage error must exit with 2, an interrupted run with 130, and the other
                // kinds, such as notFound or busy, with 1.
                const int expected = kind == QLatin1String("usage") ? 2
                    : kind == QLatin1String("interrupted")          ? 130
                                                                    : 1;
                EXPECT_EQ(run.exitCode, expected) << kind.toStdString();
            }
        }
        // One answer per command, but one per asked time for show.
        const bool show = r.args.value(1) == QLatin1String("show");
        // value(1) gives an empty string for commands with a single argument, such as --version,
        // where args[1] would be out of range.
        if (!show) {
            EXPECT_EQ(answers, 1) << run.output.toStdString();
        }
        // A failed run may stop in the middle of a stage, so its last percentage is not held to
        // 100.
        if (run.exitCode == 0) {
            for (auto it = lastPercent.begin(); it != lastPercent.end(); ++it)
                EXPECT_EQ(it.value(), 100) << "stage " << it.key().toStdString() << " ends below 100 %";
        }
        // The check goes one way: a printed key must be in the table, but a table key that none of
        // these commands prints is not reported.
        for (const QString& key : keys)
            EXPECT_TRUE(known.contains(key)) << "key '" << key.toStdString() << "' is not in the README's table";
    }
}

} // namespace
