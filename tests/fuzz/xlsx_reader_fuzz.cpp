// Feeds arbitrary bytes to the workbook reader with small limits: it must
// answer with rows or an error, within its bounds, and never crash.
#include "platform/xlsx/xlsx_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XlsxReader::Limits limits;
    limits.maxEntryBytes = 4 * 1024 * 1024;
    limits.maxTotalBytes = 8 * 1024 * 1024;
    limits.maxRows = 2000;
    limits.maxColumns = 64;
    limits.maxCells = 20000;
    XlsxReader reader(limits);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (reader.read(bytes)) {
        if (reader.rows().size() > limits.maxRows || reader.columnCount() > limits.maxColumns)
            std::abort();
        for (int r = 0; r < reader.rows().size(); ++r)
            (void)reader.cell(r, reader.columnCount());
    } else if (reader.errorString().isEmpty()) {
        std::abort();
    }
    return 0;
}
