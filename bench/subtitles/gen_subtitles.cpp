// Writes DIR/cues.srt and DIR/cues.ssa with N cues each (default 200,000):
// plain texts, cues in order, one or two text lines, gaps between cues; the
// same cues in both files (hundredths in the Sub Station Alpha one).
//   subtitle_bench_gen DIR [N]
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each word must start with a lower-case ASCII letter, as sentence() capitalises by arithmetic on
// it.
const char* const kWords[] = {"harbour", "light", "the", "ferry", "is",   "late", "again", "we",  "wait",
                              "under",   "grey",  "sky", "gulls", "call", "over", "water", "and", "rope"};

// Advances the caller's seed once per word, so an added or dropped call changes all later cues.
// words must be at least 1, since the first character is rewritten.
std::string sentence(unsigned& seed, int words)
{
    std::string s;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i)
            s += ' ';
        // Uses the upper bits, because the low bits of this kind of generator repeat after short
        // periods.
        s += kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
    }
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Hundredths are cut, not rounded, and their hour is not padded: 3723450 ms gives 01:02:03,450 or,
// with hundredths and a dot, 1:02:03.45.
void clock(char* out, size_t room, long long ms, char sep, bool hundredths)
{
    const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60;
    if (hundredths)
        std::snprintf(out, room, "%lld:%02lld:%02lld%c%02lld", h, m, s, sep, ms % 1000 / 10);
    else
        std::snprintf(out, room, "%02lld:%02lld:%02lld%c%03lld", h, m, s, sep, ms % 1000);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [N]\n", argv[0]);
        return 2;
    }
    const long n = argc > 2 ? std::atol(argv[2]) : 200000;
    const std::string dir = argv[1];
    FILE* srt = std::fopen((dir + "/cues.srt").c_str(), "w");
    FILE* ssa = std::fopen((dir + "/cues.ssa").c_str(), "w");
    if (!srt || !ssa) {
        std::perror("open");
        return 1;
    }
    // The Dialogue lines below must keep the field order of the Events Format line and name the
    // Default style.
    std::fputs("[Script Info]\nScriptType: v4.00+\nPlayResX: 720\nPlayResY: 576\n\n"
               "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
               "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
               "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
               "Style: Default,Arial,16,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,"
               "1,0,2,10,10,10,0\n\n[Events]\n"
               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n",
               ssa);
    // A fixed seed makes the output repeatable; a smaller N yields the first cues of a larger one.
    unsigned seed = 7;
    long long t = 400;
    char a[32], b[32];
    for (long i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // From 800 to 3190 ms in steps of 10.
        const long long length = 800 + (seed >> 16) % 2400 / 10 * 10;
        const bool two = (seed >> 8) % 4 == 0;
        const std::string first = sentence(seed, 3);
        const std::string second = two ? sentence(seed, 2) : std::string();
        // Whole hundredths, so the coarser file loses nothing and both carry equal times.
        const long long start = t / 10 * 10, end = (t + length) / 10 * 10;
        clock(a, sizeof a, start, ',', false);
        clock(b, sizeof b, end, ',', false);
        // Either form ends in the blank line that closes an SRT cue; the extra newline only ends
        // the second text line.
        std::fprintf(srt, "%ld\n%s --> %s\n%s\n%s%s\n", i + 1, a, b, first.c_str(), second.c_str(), two ? "\n" : "");
        clock(a, sizeof a, start, '.', true);
        clock(b, sizeof b, end, '.', true);
        std::fprintf(ssa, "Dialogue: 0,%s,%s,Default,,0,0,0,,%s%s%s\n", a, b, first.c_str(), two ? "\\N" : "",
                     second.c_str());
        // Leaves 100 to 999 ms before the next cue, so cues never overlap: with t 400 and length
        // 1200 the cue ends at 1600 and the next starts at 1700 or later.
        t += length + 100 + (seed >> 20) % 900;
    }
    std::fclose(srt);
    std::fclose(ssa);
    return 0;
}
