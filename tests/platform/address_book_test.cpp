/*
 * Feeds vCard text to the parser and compares the entries that come back. The first test joins
 * several cards in one text, mixing versions, line endings and broken cards, so it also checks
 * that one bad card does not spoil its neighbours. The second gives inputs with nothing to keep
 * and expects an empty list.
 */
#include "platform/contacts/address_book.h"

#include <gtest/gtest.h>

TEST(VCard, readsTheExportsSeenInTheField)
{
    // A folded line continues after a line break and one blank, which is dropped. The second blank
    // before "téléphone" therefore belongs to the name.
    const QByteArray text =
        "BEGIN:VCARD\r\n"
        "VERSION:3.0\r\n"
        "UID:42\r\n"
        "FN:Awa Ndiaye Diallo Sow avec un nom très long qui a été replié par le\r\n"
        "  téléphone\r\n"
        "TEL;TYPE=CELL:+221 77 123 45 67\r\n"
        "item1.TEL:33-820-11-22\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:aGVsbG8=\r\n"
        "END:VCARD\r\n"
        // vCard 2.1, quoted-printable with a soft break, no FN: the name from N.
        "BEGIN:VCARD\n"
        "VERSION:2.1\n"
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gu=C3=A8ye;Fatou=\n"
        " B=C3=A9;;;\n"
        "TEL;CELL:770000000\n"
        "END:VCARD\n"
        // Broken: no END, then a card with neither name nor number.
        "BEGIN:VCARD\n"
        "FN:Moussa\n"
        "TEL:tel:+221781112233\n"
        "BEGIN:VCARD\n"
        "NOTE:rien\n"
        "END:VCARD\n"
        "garbage line without colon\n"
        "BEGIN:VCARD\n"
        "FN:Sans numéro\n"
        "END:VCARD\n";
    const QList<AddressBookEntry> entries = VCard::parse(text);
    // Five cards open but four entries result. The one holding only a NOTE is dropped, and the one
    // without END is closed by the next BEGIN.
    ASSERT_EQ(entries.size(), 4);

    EXPECT_EQ(entries[0].identifier, QStringLiteral("42"));
    EXPECT_EQ(entries[0].displayName,
              QStringLiteral("Awa Ndiaye Diallo Sow avec un nom très long qui a été replié par le téléphone"));
    EXPECT_EQ(entries[0].phones, (QStringList{QStringLiteral("+221 77 123 45 67"), QStringLiteral("33-820-11-22")}));
    EXPECT_EQ(entries[0].thumbnail, QByteArray("hello"));

    // N lists the family name first, so "Guèye;Fatou Bé" is turned round for display.
    EXPECT_EQ(entries[1].displayName, QStringLiteral("Fatou Bé Guèye"));
    EXPECT_EQ(entries[1].phones, QStringList{QStringLiteral("770000000")});
    EXPECT_FALSE(entries[1].identifier.has_value());

    EXPECT_EQ(entries[2].displayName, QStringLiteral("Moussa"));
    // The "tel:" scheme is removed, whereas blanks and dashes inside a number stay, as in the
    // first entry.
    EXPECT_EQ(entries[2].phones, QStringList{QStringLiteral("+221781112233")});

    EXPECT_EQ(entries[3].displayName, QStringLiteral("Sans numéro"));
    EXPECT_TRUE(entries[3].phones.isEmpty());
}

TEST(VCard, nothingUsableGivesNoEntriesAndNoCrash)
{
    // The explicit length 10 keeps the bytes after the zero, which would otherwise end the string.
    // The last card is complete but its photo alone does not make an entry.
    for (const QByteArray &text : {QByteArray(), QByteArray("\xff\xfe\x00garbage", 10), QByteArray("BEGIN:VCARD"),
                                   QByteArray("END:VCARD\nFN:orphan\n"), QByteArray("BEGIN:VCARD\nPHOTO;ENCODING=b:!!!\nEND:VCARD")}) {
        EXPECT_TRUE(VCard::parse(text).isEmpty());
    }
}
