#pragma once

#include "models/boxes.h"
#include "money/register_money.h"
#include "services/offline_write.h"
#include "services/printer/bluetooth_printer_documents.h"
#include "shop/core/caisse_settlements.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

// The closing of a cash-register session: the theoretical balances of the
// session, the closing record, and its change (sent, or queued once).
namespace CaisseClosing {

struct Session {
    std::shared_ptr<AllCaisse> opening;
    std::optional<QDateTime> openedAt;
    QList<std::shared_ptr<AllVente>> expenses;
    qint64 expensesTotal = 0;
    // Credit settlements taken during the session (in `money.settled`).
    CaisseSettlements::Taken settlements;
    // The session's money; `expected` is what each drawer should hold.
    RegisterMoney::Balance money;
    SaleMoney::PerMode expected;
    // "Reste à encaisser" of the session's credit sales
    // (CreditBalance::ResteAEncaisser): the customers' part their settlements
    // have not reached, and the payer schemes' part.
    qint64 resteClients = 0;
    qint64 resteOrganismes = 0;
};

// The session's expenses and expected balances: each drawer holds what the
// opening put there, plus what each sale kept in that mode (what its
// returns paid back taken off) and what the session's credit settlements
// brought in it, less what the session's expenses took out.
// A sale belongs to the session by its caisseId when it carries one, else by
// its author (`aliases`) and a time after the opening; cancelled sales never
// move a balance. `returned`: what the returns of each sale (vid) are worth.
Session prepare(const std::shared_ptr<AllCaisse> &opening, const QStringList &aliases,
                const QList<std::shared_ptr<AllVente>> &ventes, const QHash<QString, qint64> &returned = {});

// The counted amounts' difference from the expected ones ("Écart"): what
// was counted less what should be there, each drawer and in all.
struct Gap {
    SaleMoney::PerMode byDrawer;
    double total = 0;
};
Gap gapOf(const Session &session, const SaleMoney::PerMode &counted);

// The text of an amount field: the whole number typed, blanks between the
// groups allowed (empty stays empty, and is stored "0"); nothing when the
// text is not an amount.
std::optional<QString> cleanAmount(const QString &typed);
QString invalidAmountMessage();

// What was counted in each drawer: the cleaned texts, by mode.
struct Counted {
    std::array<QString, PaymentModes::count> texts;

    QString &at(SaleMoney::Mode mode) { return texts[PaymentModes::indexOf(mode)]; }
    const QString &at(SaleMoney::Mode mode) const { return texts[PaymentModes::indexOf(mode)]; }
    // The amounts the texts say (an empty one is 0).
    SaleMoney::PerMode amounts() const;
};

// The closing record of `opening` for the counted amounts.
std::shared_ptr<AllCaisse> closingRecord(const AllCaisse &opening, const Counted &counted, const QString &token,
                                         const QDateTime &now);

// Queues and sends the closing. Without a token, shop or device id it is
// queued only (the next synchronisation sends it).
void send(const AllCaisse &closing, quint32 storeKey, QObject *context, std::function<void(OfflineWrite::Outcome)> done);

// The whole exchange of "createCaisse" (30 s); tests may shorten it (0 restores).
void setTimeoutMsForTesting(int ms);

// The slip of a closing: per drawer what it should hold, what was counted
// and the gap; the float, the expenses, the settlements taken and what the
// session's sales still wait for, the customers' and the schemes' parts.
ClotureData slipData(const Session &session, const Counted &counted, const ClotureData &head);

// The closing slip as a 72 mm roll PDF.
QByteArray slipPdf(const ClotureData &data, QString *error = nullptr);
// The slip's PDF written as "cloture_<session>_<ms>.pdf" in the exports
// folder; the path, or empty with `error` set.
QString writeSlipFile(const ClotureData &data, QString *error = nullptr);

} // namespace CaisseClosing
