/*
 * Turns vCard bytes into address book entries and hands them to callers asynchronously. Text
 * passes through unfold, which rebuilds logical lines, then property, which separates name,
 * parameters and raw value, then valueText or photoBytes, which decode that value; VCard::parse
 * gathers the results one card at a time. Backslash escapes are undone last, so an escaped
 * separator is not taken for a real one. The installed book and the file chooser live in
 * function-local statics, and readEntries looks the chooser up only when its timer fires.
 */
#include "platform/contacts/address_book.h"

#include "platform/preferences.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

namespace {
// Returns the pointer by reference so that setInstance can assign through it. Null selects the
// built-in vCard book; the pointer does not own what it points to.
AddressBook *&installedBook()
{
    static AddressBook *book = nullptr;
    return book;
}

QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // Both digits must lie inside the array: in "=41", i + 2 is 2 and the size 3, so 'A' comes
        // out. An '=' without two hex digits falls through and is copied unchanged.
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int value = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 2;
                continue;
            }
        }
        if (c == '=' && i == in.size() - 1)
            continue; // a soft break left at the end
        out.append(c);
    }
    return out;
}

// "\n" and "\N" become a line feed and any other escaped character stands for itself, so "\,"
// gives ",". A lone backslash at the end is kept.
QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            out.append(n == u'n' || n == u'N' ? QChar(u'\n') : n);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Splits at `separator` where it is not escaped.
QStringList splitUnescaped(const QString &value, QChar separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The backslash stays with its character, so each part still has to go through unescape:
        // "a\;b;c" gives "a\;b" and "c".
        if (c == u'\\' && i + 1 < value.size()) {
            current.append(c);
            current.append(value.at(++i));
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

// Logical lines: a line starting with a blank continues the previous one,
// and so does the line after a quoted-printable soft break ("=" at the end).
QList<QByteArray> unfold(const QByteArray &text)
{
    QList<QByteArray> lines;
    bool softBreak = false;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Tested before the blank-fold rule because after a soft break a leading blank belongs to
        // the value. Only the "=" goes, and the new line is joined whole.
        if (!lines.isEmpty() && softBreak) {
            lines.last().chop(1);
            lines.last().append(line);
        } else if (!lines.isEmpty() && !line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            lines.last().append(line.mid(1));
        } else {
            lines.append(line);
        }
        const QByteArray &last = lines.last();
        // Looks at the joined line, so the header's encoding is still seen on the third physical
        // line and later. The encoding test keeps base64 padding, which also ends in "=", from
        // being taken for a soft break.
        softBreak = last.endsWith('=') && last.toUpper().contains("QUOTED-PRINTABLE");
    }
    return lines;
}

// One logical line taken apart. Name and parameters are in upper case for comparison; raw stays
// undecoded because its decoding depends on the parameters.
struct Property {
    QString name;
    QList<QByteArray> params;
    QByteArray raw;
};

// The first colon ends the header, so later ones stay in the value: "item1.TEL;TYPE=cell:tel:12"
// gives TEL, TYPE=CELL and "tel:12". A line with no colon, or nothing before it, is no property.
std::optional<Property> property(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    QList<QByteArray> head = line.left(colon).split(';');
    QByteArray name = head.takeFirst().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1); // "item1.TEL"
    Property p;
    p.name = QString::fromLatin1(name);
    for (const QByteArray &param : head)
        p.params.append(param.trimmed().toUpper());
    p.raw = line.mid(colon + 1);
    return p;
}

// Quoted-printable is undone before the charset is applied, since its escapes stand for bytes and
// one character may need several.
QString valueText(const Property &p)
{
    QByteArray bytes = p.raw;
    for (const QByteArray &param : p.params) {
        if (param == "ENCODING=QUOTED-PRINTABLE" || param == "QUOTED-PRINTABLE") {
            bytes = decodeQuotedPrintable(bytes);
            // Decode once even if both spellings are present: "=3D41" means "=41", and a second
            // pass would turn it into "A".
            break;
        }
    }
    // CHARSET other than UTF-8 is rare in exports; Latin-1 is the one seen.
    for (const QByteArray &param : p.params) {
        if (param.startsWith("CHARSET=") && param != "CHARSET=UTF-8")
            return QString::fromLatin1(bytes);
    }
    return QString::fromUtf8(bytes);
}

std::optional<QByteArray> photoBytes(const Property &p)
{
    QByteArray raw = p.raw.trimmed();
    if (raw.startsWith("data:")) {
        const qsizetype at = raw.indexOf("base64,");
        if (at < 0)
            return std::nullopt;
        raw = raw.mid(at + 7);
    } else {
        bool base64 = false;
        for (const QByteArray &param : p.params)
            base64 = base64 || param == "ENCODING=B" || param == "ENCODING=BASE64" || param == "BASE64";
        if (!base64)
            return std::nullopt; // an address: never fetched
    }
    // A photo with broken base64 is dropped whole instead of being kept in part; the card itself
    // survives without a thumbnail.
    const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

// A card with only a photo or an identifier does not count. Testing displayName for presence is
// enough because parse never stores an empty one.
bool hasContent(const AddressBookEntry &entry)
{
    return entry.displayName || !entry.phones.isEmpty();
}
} // namespace

namespace {
VcfAddressBook::ChooseFile &chooseFile()
{
    static VcfAddressBook::ChooseFile choose;
    return choose;
}
} // namespace

void VcfAddressBook::setChooseFile(ChooseFile choose)
{
    chooseFile() = std::move(choose);
}

AddressBook &AddressBook::instance()
{
    if (installedBook())
        return *installedBook();
    static VcfAddressBook book;
    return book;
}

// Only the pointer is kept, so the caller must keep the book alive while it is installed and pass
// null before destroying it.
void AddressBook::setInstance(AddressBook *book)
{
    installedBook() = book;
}

namespace VCard {

QList<AddressBookEntry> parse(const QByteArray &text)
{
    QList<AddressBookEntry> entries;
    std::optional<AddressBookEntry> card;
    std::optional<QString> fromN;
    auto finish = [&] {
        if (!card)
            return;
        // N is held back until the card ends, so FN wins whichever of the two comes first.
        if (!card->displayName && fromN && !fromN->isEmpty())
            card->displayName = fromN;
        if (hasContent(*card))
            entries.append(*card);
        // Clearing both keeps one card's N from naming the next, and makes a second finish() after
        // END do nothing.
        card.reset();
        fromN.reset();
    };
    for (const QByteArray &line : unfold(text)) {
        const std::optional<Property> p = property(line);
        if (!p)
            continue;
        const QString value = p->name == u"PHOTO" ? QString() : valueText(*p).trimmed();
        if (p->name == u"BEGIN" && value.compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            finish(); // a card left open is closed by the next one
            card = AddressBookEntry{};
            continue;
        }
        if (!card)
            continue;
        if (p->name == u"END") {
            finish();
        } else if (p->name == u"FN") {
            const QString name = unescape(value).trimmed();
            if (!name.isEmpty())
                card->displayName = name;
        } else if (p->name == u"N") {
            // Family;Given;Additional;Prefix;Suffix
            const QStringList parts = splitUnescaped(value, u';');
            QStringList words;
            // Display order is prefix, given, additional, family, suffix; missing or blank parts
            // are skipped. "Family;Given;;Dr" becomes "Dr Given Family".
            for (int i : {3, 1, 2, 0, 4}) {
                if (i < parts.size() && !unescape(parts.at(i)).trimmed().isEmpty())
                    words.append(unescape(parts.at(i)).trimmed());
            }
            fromN = words.join(u' ');
        } else if (p->name == u"TEL") {
            QString number = unescape(value).trimmed();
            if (number.startsWith(u"tel:", Qt::CaseInsensitive))
                number = number.mid(4);
            if (!number.isEmpty())
                card->phones.append(number);
        } else if (p->name == u"UID") {
            if (!value.isEmpty())
                card->identifier = unescape(value);
        } else if (p->name == u"PHOTO") {
            // The first photo that decodes is kept; one that yields nothing leaves the place free
            // for a later PHOTO line.
            if (!card->thumbnail)
                card->thumbnail = photoBytes(*p);
        }
    }
    // Text that stops without END still delivers its last card.
    finish();
    return entries;
}

} // namespace VCard

// Nothing is returned only when the file cannot be opened; a readable file without cards gives an
// empty list. `error` may be null.
std::optional<QList<AddressBookEntry>> VcfAddressBook::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("fichier illisible (%1)").arg(file.errorString());
        return std::nullopt;
    }
    return VCard::parse(file.readAll());
}

void VcfAddressBook::requestPermission(QObject *context, PermissionDone done)
{
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, [guard, done] {
        if (guard && done)
            done(AddressBookPermission::Granted);
    });
}

void VcfAddressBook::readEntries(QObject *context, EntriesDone done)
{
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, [guard, done] {
        if (!guard || !done)
            return;
        Preferences &prefs = Preferences::instance();
        QString path = prefs.getString(QString::fromLatin1(preferenceKey)).value_or(QString());
        // A remembered file that no longer exists is treated like none, so the user is asked
        // again.
        if (path.isEmpty() || !QFile::exists(path)) {
            const ChooseFile &choose = chooseFile();
            path = choose ? choose(guard.data()) : QString();
            // The chooser may run a dialog with its own event loop, during which the context can
            // be destroyed; `done` must not be called then.
            if (!guard)
                return;
            if (path.isEmpty()) {
                done(std::nullopt, QStringLiteral("aucun fichier de contacts choisi"));
                return;
            }
            prefs.setString(QString::fromLatin1(preferenceKey), path);
        }
        QString error;
        const auto entries = readFile(path, &error);
        done(entries, error);
    });
}
