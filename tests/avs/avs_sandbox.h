// A private temporary folder for one test: QDir::tempPath() (through TMPDIR)
// points into it while the sandbox lives, so the fixed script name and the
// index caches never meet those of another test or program.
#ifndef TESTS_AVS_SANDBOX_H
#define TESTS_AVS_SANDBOX_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class AvsSandbox {
public:
    AvsSandbox();
    ~AvsSandbox();
    AvsSandbox(const AvsSandbox&) = delete;
    AvsSandbox& operator=(const AvsSandbox&) = delete;

    bool valid() const { return valid_; }
    QString root() const { return root_.path(); } // holds tmp/, media/, work/
    QString tempDir() const { return root() + QStringLiteral("/tmp"); }
    QString scriptPath() const { return tempDir() + QStringLiteral("/qetemp.avs"); }

    // "@ROOT@" in a path stands for the sandbox root.
    QString resolve(const QString& path) const;
    // The inverse, for texts compared with golden files.
    QString tokenize(const QString& text) const;

    // Creates the file (and its folders) with the given bytes; returns its path.
    QString makeFile(const QString& path, const QByteArray& bytes = QByteArray("media"));
    QByteArray readScript() const;
    bool scriptExists() const;

private:
    QTemporaryDir root_;
    QByteArray oldTmpdir_;
    bool hadTmpdir_ = false;
    bool valid_ = false;
};

#endif
