#pragma once

#include <QString>
#include <QStringView>
#include <array>

// The one table of the shop's payment modes: how a mode is written in a
// record, its French name, its picture and glyph on the payment cards, and
// the register drawer it is counted in. Every screen that offers a mode and
// every figure that splits money by mode reads it, so that a closing, a
// session screen, the dashboard and a receipt never disagree on where a
// payment went.
namespace PaymentModes {

// Cash to PayPal are the register's drawers, in the register's order; a
// mode nobody names is `Other`: it is shown apart ("Autre"), never counted
// in the wrong drawer.
enum class Id { Cash, Wave, OrangeMoney, Card, PayPal, Other };

struct Mode {
    Id id;
    const char *key;     // as the sale screens record it: "Cash", "OrangeMoney"
    const char *name;    // French name on a payment card and a figure: "Orange Money"
    const char *picture; // the card's picture under images/
    const char *glyph;   // drawn when the picture is missing
    const char *drawer;  // the register's name of its drawer: "Espèces", "TPE"
    const char *label;   // the word a list of payments shows: "Espèces", "Carte"
    const char *initials; // on a payment tile whose picture is missing: "CFA", "OM"
    bool atCounter;      // offered on the payment cards of the sale screens

    QString keyText() const { return QString::fromUtf8(key); }
    QString nameText() const { return QString::fromUtf8(name); }
    QString pictureText() const { return QString::fromUtf8(picture); }
    QString glyphText() const { return QString::fromUtf8(glyph); }
    QString drawerText() const { return QString::fromUtf8(drawer); }
    QString labelText() const { return QString::fromUtf8(label); }
    QString initialsText() const { return QString::fromUtf8(initials); }
};

inline constexpr std::size_t count = 6;
// Every mode, the five drawers first, `Other` last.
const std::array<Mode, count> &all();
const Mode &of(Id id);
// The modes the sale screens offer as payment cards, in their order.
const std::array<Mode, 4> &counterModes();
// The mode whose record key is `key` ("Cash", "OrangeMoney"), exactly;
// nothing for any other text.
const Mode *ofKey(QStringView key);

// The reading of a payment-mode text as the sale screens, the sync and the
// server write it ("cash", "Espèces", "1", "OrangeMoney", "om", "Wave",
// "Carte", "visa", "TPE", "PayPal"). Blank or unknown texts are `Other`.
Id classify(QStringView mode);
inline Id classify(const QString &mode) { return classify(QStringView(mode)); }

// The name a screen or a receipt shows for a mode as a record wrote it:
// "cash" and "1" read "Cash", "OrangeMoney" and "om" read "Orange Money".
// Several modes ("cash,wave") read each by its name, joined by " + "; a
// mode of no drawer ("Ardoise client", "Crédit") is shown as written.
QString displayName(QStringView mode);
inline QString displayName(const QString &mode) { return displayName(QStringView(mode)); }

// Whether "om" stands in the text as a word of its own ("OM", "paiement om"),
// not inside another word ("Comptant", "commande").
bool hasOmWord(QStringView mode);
inline bool hasOmWord(const QString &mode) { return hasOmWord(QStringView(mode)); }

} // namespace PaymentModes
