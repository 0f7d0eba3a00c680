#pragma once

#include "models/payment_records.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

// The one table of the shop's payment modes: how a mode is written in a
// record, its French name, its picture, glyph and colours on the payment
// cards, the brand a receipt shows for it, and the register drawer it is
// counted in. Every screen that offers a mode and
// every figure that splits money by mode reads it, so that a closing, a
// session screen, the dashboard and a receipt never disagree on where a
// payment went. A new mode is one row here (and its picture): the figures
// count it, the screens name it, the closing asks for it.
namespace PaymentModes {

// A row's place in the table. The code names the rows it treats apart (cash
// holds the float, gives the change and pays the expenses; `Other` takes what
// no row names) and a few the payment screens still draw on their own; any
// other row is reached through the table.
enum class Id : std::uint8_t { Cash, Wave, OrangeMoney, Card, PayPal, Other = 0xff };

// The register record's field of a drawer.
using DrawerField = std::optional<QString> AllCaisse::*;

// A colour as 0xAARRGGBB; 0 where the mode has none of its own, and the
// theme's colours stand in.
using Rgba = std::uint32_t;

struct Mode {
    Id id = Id::Other;         // its place, given by the table
    const char *key = "";      // as the sale screens record it: "Cash", "OrangeMoney"
    const char *name = "";     // French name on a payment card and a figure: "Orange Money"
    const char *picture = "";  // the card's picture under images/
    const char *glyph = "";    // drawn when the picture is missing
    const char *drawer = "";   // the register's name of its drawer: "Espèces", "TPE"
    const char *label = "";    // the word a list of payments shows: "Espèces", "Carte"
    const char *initials = ""; // on a payment tile whose picture is missing: "CFA", "OM"
    const char *tag = "";      // in the closing's note: "Espèces", "OM", "TPE"
    const char *field = "";    // in the names of its fields and its log lines: "Om", "Tpe"
    // How a record's text names it, read lower-cased with its blanks taken
    // out: the texts it is, starts with or holds, and the words it holds
    // apart from any other letter; each a list split by '|'.
    const char *equals = "";
    const char *startsWith = "";
    const char *contains = "";
    const char *word = "";
    // The field of the register record that keeps its drawer; none when the
    // record has no place for it: it is then shown apart, counted in no drawer.
    DrawerField drawerField = nullptr;
    bool atCounter = false; // offered on the payment cards of the sale screens

    // Its look: its ink on a list, a chip, a chart slice and the payment
    // code; the fill of its payment card and of its receipt logo; the two
    // ends of its card's gradient where a screen draws one.
    Rgba colour = 0;
    Rgba brandColour = 0;
    Rgba gradientFrom = 0;
    Rgba gradientTo = 0;
    // How a receipt names it: its brand key ("orange"), the words a payment
    // label holds when it is paid this way, split by '|', the receipt's
    // pictures of it in the order they are tried, the icon drawn when none
    // loads, and whether it is paid through an online payment link.
    const char *brand = "";
    const char *brandWords = "";
    const char *logos = "";
    const char *icon = "payment";
    bool paidByLink = false;
    // Our own drawing of its receipt logo where no picture is packaged: the
    // word it shows, its fill and ink (0: the paper's white) and whether a
    // wave runs above the word. The square its logo and its payment card sit
    // on where it has one (Orange Money's black).
    const char *logoWord = "";
    Rgba logoFill = 0;
    Rgba logoInk = 0;
    bool logoWave = false;
    Rgba backdrop = 0;
    // How a payment link names it as its operator: the words it holds
    // (lower-case, split by '|'), those it may hold in any case, or, where
    // its host is a setting of the shop (Wave's), the fragments of that host
    // the settings give.
    const char *linkWords = "";
    const char *linkWordsAnyCase = "";
    bool linkHostIsSetting = false;

    constexpr bool isDrawer() const { return drawerField != nullptr; }
    // The fill of its payment card and tile: its brand colour, else its
    // colour; 0 leaves it to the theme.
    constexpr Rgba cardColour() const { return brandColour ? brandColour : colour; }
    // The ends of its card's gradient, its card colour where it has none.
    constexpr Rgba gradientStart() const { return gradientFrom ? gradientFrom : cardColour(); }
    constexpr Rgba gradientEnd() const { return gradientTo ? gradientTo : cardColour(); }
    QString keyText() const { return QString::fromUtf8(key); }
    QString nameText() const { return QString::fromUtf8(name); }
    QString pictureText() const { return QString::fromUtf8(picture); }
    QString glyphText() const { return QString::fromUtf8(glyph); }
    QString drawerText() const { return QString::fromUtf8(drawer); }
    QString labelText() const { return QString::fromUtf8(label); }
    QString initialsText() const { return QString::fromUtf8(initials); }
    QString tagText() const { return QString::fromUtf8(tag); }
    QString fieldText() const { return QString::fromUtf8(field); }
    QString brandText() const { return QString::fromUtf8(brand); }
    QString iconText() const { return QString::fromUtf8(icon); }
    QStringList brandWordList() const { return QString::fromUtf8(brandWords).split(u'|', Qt::SkipEmptyParts); }
    QStringList logoList() const { return QString::fromUtf8(logos).split(u'|', Qt::SkipEmptyParts); }
    QStringList linkWordList() const { return QString::fromUtf8(linkWords).split(u'|', Qt::SkipEmptyParts); }
    QString logoWordText() const { return QString::fromUtf8(logoWord); }
};

namespace detail {
// The rows, the register's drawers in its order, "Autre" last.
inline constexpr Mode rows[] = {
    {.key = "Cash",
     .name = "Cash",
     .picture = "cash.jpg",
     .glyph = "¤",
     .drawer = "Espèces",
     .label = "Espèces",
     .initials = "CFA",
     .tag = "Espèces",
     .field = "Cash",
     .equals = "1|cash",
     .startsWith = "esp",
     .drawerField = &AllCaisse::cash,
     .atCounter = true,
     .colour = 0xFF4CAF50,
     .brandColour = 0xFF388E3C,
     .gradientFrom = 0xFF66BB6A,
     .gradientTo = 0xFF2E7D32,
     .brand = "cash",
     .brandWords = "cash",
     .logos = "images/cash.jpg",
     .icon = "money",
     .logoWord = "CASH",
     .logoFill = 0xFF388E3C},
    {.key = "Wave",
     .name = "Wave",
     .picture = "wave.png",
     .glyph = "≈",
     .drawer = "Wave",
     .label = "Wave",
     .initials = "W",
     .tag = "Wave",
     .field = "Wave",
     .contains = "wave",
     .drawerField = &AllCaisse::wave,
     .atCounter = true,
     .colour = 0xFF2196F3,
     .brandColour = 0xFF00D9FF,
     .gradientFrom = 0xFF26C6DA,
     .gradientTo = 0xFF1E88E5,
     .brand = "wave",
     .brandWords = "wave",
     .logos = "images/wave.png|images/wave.jpg|images/wave.jpeg",
     .icon = "wallet",
     .paidByLink = true,
     .logoWord = "wave",
     .logoFill = 0xFF00D9FF,
     .logoWave = true,
     .linkHostIsSetting = true},
    {.key = "OrangeMoney",
     .name = "Orange Money",
     .picture = "omt.png",
     .glyph = "☎",
     .drawer = "Orange Money",
     .label = "Orange Money",
     .initials = "OM",
     .tag = "OM",
     .field = "Om",
     .equals = "om",
     .contains = "orange",
     .word = "om",
     .drawerField = &AllCaisse::om,
     .atCounter = true,
     .colour = 0xFFFF9800,
     .brandColour = 0xFFFF6600,
     .gradientFrom = 0xFFFB8C00,
     .gradientTo = 0xFFE65100,
     .brand = "orange",
     .brandWords = "orange",
     .logos = "images/omt.png|images/om.png",
     .icon = "phone_android",
     .paidByLink = true,
     .logoWord = "Orange Money",
     .logoFill = 0xFFFF6600,
     .backdrop = 0xFF000000,
     .linkWords = "orange"},
    {.key = "Carte",
     .name = "Carte",
     .picture = "visa.png",
     .glyph = "▭",
     .drawer = "TPE",
     .label = "Carte",
     .initials = "CB",
     .tag = "TPE",
     .field = "Tpe",
     .contains = "carte|card|visa|mastercard|tpe",
     .drawerField = &AllCaisse::carte,
     .atCounter = true,
     .colour = 0xFF9C27B0,
     .brandColour = 0xFF635BFF,
     .gradientFrom = 0xFF1A237E,
     .gradientTo = 0xFF42A5F5,
     .brand = "carte",
     .brandWords = "carte|visa|card|stripe",
     .logos = "images/visa.png|images/carte.jpg",
     .icon = "credit_card",
     .paidByLink = true,
     .logoWord = "VISA",
     .logoInk = 0xFF1A1F71,
     .linkWords = "checkout",
     .linkWordsAnyCase = "stripe"},
    {.key = "PayPal",
     .name = "PayPal",
     .picture = "paypal.png",
     .glyph = "P",
     .drawer = "PayPal",
     .label = "PayPal",
     .initials = "PP",
     .tag = "PayPal",
     .field = "Paypal",
     .contains = "paypal",
     .drawerField = &AllCaisse::paypal,
     .colour = 0xFF3F51B5,
     .brandColour = 0xFF0070BA,
     .brand = "paypal",
     .brandWords = "paypal",
     .logos = "images/PayPal.png",
     .paidByLink = true,
     .logoWord = "PayPal",
     .logoInk = 0xFF0070BA,
     .linkWords = "paypal"},
    {.key = "Autre",
     .name = "Autre",
     .glyph = "?",
     .drawer = "Autre",
     .label = "Autre",
     .initials = "%",
     .tag = "Autre",
     .field = "Autre",
     .colour = 0xFFBDBDBD},
};
} // namespace detail

inline constexpr std::size_t count = std::size(detail::rows);

// The place of a mode in the table (and in every amount kept per mode).
constexpr std::size_t indexOf(Id id)
{
    return id == Id::Other ? count - 1 : std::size_t(id);
}

namespace detail {
constexpr std::array<Mode, count> numbered()
{
    std::array<Mode, count> table{};
    for (std::size_t i = 0; i < count; ++i) {
        table[i] = rows[i];
        table[i].id = i + 1 == count ? Id::Other : Id(i);
    }
    return table;
}
inline constexpr std::array<Mode, count> table = numbered();
} // namespace detail

// Every mode, the drawers first, `Other` last.
constexpr const std::array<Mode, count> &all()
{
    return detail::table;
}
constexpr const Mode &of(Id id)
{
    return detail::table[indexOf(id)];
}
// The modes the sale screens offer as payment cards, in their order.
const std::vector<Mode> &counterModes();
// The modes the register counts in a drawer of its own, in its order.
const std::vector<Mode> &drawers();
// The mode whose record key is `key` ("Cash", "OrangeMoney"), exactly;
// nothing for any other text.
const Mode *ofKey(QStringView key);
// The mode whose receipt brand is `brand` ("wave", "orange"); nothing for
// "default" or any other text.
const Mode *ofBrand(QStringView brand);

// The one reading of a payment-mode text, as the sale screens, the sync and
// the server write it ("cash", "Espèces", "1", "OrangeMoney", "om", "Wave",
// "Carte", "visa", "TPE", "PayPal"): the first row that names it. Blank or
// unknown texts are `Other`.
Id classify(QStringView mode);
inline Id classify(const QString &mode)
{
    return classify(QStringView(mode));
}

// The name a screen or a receipt shows for a mode as a record wrote it:
// "cash" and "1" read "Cash", "OrangeMoney" and "om" read "Orange Money".
// Several modes ("cash,wave") read each by its name, joined by " + "; a
// mode of no row ("Ardoise client", "Crédit") is shown as written.
QString displayName(QStringView mode);
inline QString displayName(const QString &mode)
{
    return displayName(QStringView(mode));
}

// Whether `word` stands in the text as a word of its own, whatever its case
// ("OM", "paiement om"), not inside another word ("Comptant", "commande").
bool hasWord(QStringView text, QStringView word);
inline bool hasOmWord(QStringView mode)
{
    return hasWord(mode, u"om");
}
inline bool hasOmWord(const QString &mode)
{
    return hasOmWord(QStringView(mode));
}

// Whether a payment label names the mode as a receipt reads it: one of
// the mode's brand words anywhere in it, whatever its case ("par VISA").
bool labelNames(QStringView label, const Mode &mode);
// A payment label naming a card ("Carte", "visa", "stripe").
bool namesCard(QStringView label);
// A payment label whose payment the service answers with an online link
// (a card, Wave, Orange Money, PayPal); a cash or credit sale never gets one.
bool expectsPaymentLink(QStringView label);

// How a link is read for its operator: the receipt's brand reads it
// lower-cased; its pay-by label as written, but for the words a row lets
// it hold in any case.
enum class LinkReading { LowerCased, AsWritten };
// The operator a payment link is for: the card's first (a card's checkout
// page may name the mode it was opened for), then each row in the table's
// order; `hostFragments` are the fragments of the link host that is a
// setting. Nothing for a link no row names, or an empty one.
const Mode *linkOperator(QStringView link, const QStringList &hostFragments,
                         LinkReading reading = LinkReading::LowerCased);

} // namespace PaymentModes
