#pragma once

#include <QStringView>
#include <optional>

// The numbers of the date form local writers store, "yyyy-MM-dd HH:mm" with
// "-" or "/" (whatever follows the minutes ignored), read from a trimmed
// text without building a date; nothing for any other form. They are not
// checked: Dates::read of such a text is the local date-time they
// make, or nothing when that does not exist.
struct LocalWriterDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;

    static std::optional<LocalWriterDate> read(QStringView trimmed);
};
