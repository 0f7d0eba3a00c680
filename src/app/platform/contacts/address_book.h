#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One person of the address book, with only what the pickers use.
struct AddressBookEntry {
    std::optional<QString> identifier;
    std::optional<QString> displayName;
    QStringList phones;                  // in the address book's order
    std::optional<QByteArray> thumbnail; // small photo bytes
};

enum class AddressBookPermission { Granted, Limited, Denied, PermanentlyDenied, Restricted, NotDetermined };

// The device's address book. Linux has none, so the application's one reads
// a vCard file (.vcf) the user picks once in a file dialog; the choice is
// remembered, and access is always granted. Tests install their own.
class AddressBook
{
public:
    using PermissionDone = std::function<void(AddressBookPermission)>;
    // The entries, or nothing with the error text.
    using EntriesDone = std::function<void(const std::optional<QList<AddressBookEntry>> &entries, const QString &error)>;

    virtual ~AddressBook() = default;
    // Both answer later on the UI thread, never when `context` is gone.
    virtual void requestPermission(QObject *context, PermissionDone done) = 0;
    virtual void readEntries(QObject *context, EntriesDone done) = 0;

    static AddressBook &instance();
    // Nothing: back to the vCard book.
    static void setInstance(AddressBook *book);
};

// The vCard book. The remembered file is in the preference "contacts_vcf".
class VcfAddressBook : public AddressBook
{
public:
    static constexpr const char *preferenceKey = "contacts_vcf";
    // Asks the user for the contacts file ("" when none was chosen); the
    // screen that imports contacts installs its file dialog. With none
    // installed, only the remembered file is read.
    using ChooseFile = std::function<QString(QObject *context)>;
    static void setChooseFile(ChooseFile choose);

    void requestPermission(QObject *context, PermissionDone done) override;
    void readEntries(QObject *context, EntriesDone done) override;

    // Reads `path` (no dialog); what readEntries does once a file is known.
    static std::optional<QList<AddressBookEntry>> readFile(const QString &path, QString *error);
};

// vCard 2.1, 3.0 and 4.0 text: folded lines, quoted-printable values,
// several numbers per card, a name from N when FN is missing. A broken card
// is skipped; the cards around it are kept.
namespace VCard {
QList<AddressBookEntry> parse(const QByteArray &text);
}
