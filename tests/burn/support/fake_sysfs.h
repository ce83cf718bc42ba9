// A sysfs tree in a temporary folder, in the form the drive query reads:
// ROOT/sys/class/block/srN/{size,device/vendor,device/model}.
#ifndef TESTS_BURN_FAKE_SYSFS_H
#define TESTS_BURN_FAKE_SYSFS_H

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

class FakeSysfs {
public:
    FakeSysfs() { QDir().mkpath(blockDir()); }
    QString root() const { return dir_.path(); }
    QString blockDir() const { return dir_.path() + "/sys/class/block"; }

    // A drive srN with vendor and model as sysfs pads them, and its size in
    // bytes (a multiple of 512).
    void addDrive(int n, const std::string& vendor, const std::string& model, uint64_t bytes = 0)
    {
        const QString d = entry(n);
        QDir().mkpath(d + "/device");
        write(d + "/device/vendor", vendor + "\n");
        write(d + "/device/model", model + "\n");
        setSize(n, bytes);
    }
    void setSize(int n, uint64_t bytes) { write(entry(n) + "/size", std::to_string(bytes / 512) + "\n"); }
    void removeDrive(int n) { QDir(entry(n)).removeRecursively(); }
    QString entry(int n) const { return blockDir() + "/sr" + QString::number(n); }

    static void write(const QString& path, const std::string& text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.data(), static_cast<qint64>(text.size()));
    }

private:
    QTemporaryDir dir_;
};

#endif
