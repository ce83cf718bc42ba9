// The start-up of a Qt process that loads QtCore alone, or QtCore and QtGui
// (with STARTUP_PROBE_GUI), and does nothing else: what a font command would
// cost as a process without the catalogue, with and without QtGui.
#include <QCoreApplication>
#include <QString>
#ifdef STARTUP_PROBE_GUI
#include <QImage>
#endif

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef STARTUP_PROBE_GUI
    // A call into QtGui, so that the library is really needed and loaded.
    const QImage image(1, 1, QImage::Format_ARGB32);
    std::printf("%d\n", image.width());
#else
    std::printf("%d\n", QString::number(argc).size());
#endif
    return 0;
}
