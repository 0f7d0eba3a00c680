// A program of the core library alone, linked whole: it links only if
// nothing below the screens calls into them, and starts without loading a
// widget library.
#include "core/money/money.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read /proc/self/maps\n");
        return 1;
    }
    const QByteArray loaded = maps.readAll();
    for (const char *library : {"libQt6Widgets", "libQt6PrintSupport", "libQt6Charts", "libQt6MultimediaWidgets",
                                "libQt6SvgWidgets", "libQt6PdfWidgets"}) {
        if (loaded.contains(library)) {
            std::fprintf(stderr, "the core loads %s\n", library);
            return 1;
        }
    }
    // One rule of the core, run, so that the program is the core's own.
    if (Money::readWholeOr0(QStringLiteral(" 1 500 "), QStringLiteral("[CoreLinks]")) != 1500) {
        std::fprintf(stderr, "the core reads \" 1 500 \" wrongly\n");
        return 1;
    }
    std::printf("tevo_core: linked whole and started without a widget library\n");
    return 0;
}
