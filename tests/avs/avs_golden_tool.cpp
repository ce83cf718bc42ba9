// Regenerates the golden scripts: avs_golden_tool DIR writes DIR/NAME.avs
// for every case of the table. Run through the build target "avs-golden";
// review the difference before committing it.
#include "avs_golden_cases.h"
#include "avs_sandbox.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GOLDEN_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QFile::decodeName(argv[1]);
    int failures = 0;
    for (const GoldenCase& c : goldenCases()) {
        AvsSandbox sandbox;
        const QByteArray script = sandbox.valid() ? runGoldenCase(c, sandbox) : QByteArray();
        QFile file(goldenFile(dir, c));
        if (script.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(script) != script.size() || !file.flush()) {
            std::fprintf(stderr, "%s: no script written\n", c.name);
            ++failures;
            continue;
        }
        std::printf("%s\n", QFile::encodeName(file.fileName()).constData());
    }
    return failures == 0 ? 0 : 1;
}
