/*
 * Lists the register sessions of the signed-in user as cards and opens the detail of the one
 * clicked. The page hands SessionCardsView a filter and a card builder, and the view calls them
 * when it needs to, so both capture values or a guarded pointer and not the bare page. The user is
 * read once, at construction; the same ownership rule also serves filterCaissesByUser.
 */
#include "shop/pages/caisse/caisse_historique_page.h"

#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "shop/pages/caisse/caisse_session_list.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The id is the uid, else the token; with no id every record passes, else
// those whose author is the id or the token.
bool historiqueIsUsers(const AllCaisse &record, const std::optional<QString> &userId, const std::optional<QString> &token)
{
    const QString id = userId ? *userId : token.value_or(QString());
    if (id.isEmpty())
        return true;
    // Only the author is trimmed, not the id it is compared with: " u7 " matches the id "u7".
    const QString auteur = record.auteur.value_or(QString()).trimmed();
    // The token is accepted beside the uid: with uid "7" and token "t9", records signed "7" or
    // "t9" pass and "8" does not.
    return auteur == id || auteur == token.value_or(QString());
}

} // namespace

CaisseHistoriquePage::CaisseHistoriquePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CaisseHistoriquePage"));
    setAutoFillBackground(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CaisseWidgets::gradientAppBar(this, root, QStringLiteral("Historique de mes caisses"),
                                  QStringLiteral("caisseHistoriqueTitle"));

    const CaisseSession::CurrentUser user = CaisseSession::CurrentUser::load();
    m_userId = user.id;
    m_token = user.token;
    // Local copies, so that the filter captures the values and does not depend on the page.
    const std::optional<QString> userId = m_userId;
    const std::optional<QString> token = m_token;
    auto passes = [userId, token](const AllCaisse &record) { return historiqueIsUsers(record, userId, token); };
    // A card's click handler may run after the page has gone; the guarded pointer then makes it do
    // nothing.
    QPointer<CaisseHistoriquePage> self(this);
    // A failure of the sales leaves the figures at what could be read, silently.
    auto makeCard = [self](const std::shared_ptr<AllCaisse> &record, const SessionCardData &data, QWidget *holder) {
        return SessionCard::build(data, std::nullopt, pointDeVenteName(record->pointDeVenteId),
                                  [self, record] {
                                      if (self)
                                          self->openDetail(record);
                                  },
                                  holder);
    };
    m_view = new SessionCardsView(passes, SessionCard::fullHeight(false, true), makeCard,
                                  CaisseWidgets::emptyState(nullptr, QStringLiteral("↺"),
                                                            {QStringLiteral("Aucune caisse enregistrée"),
                                                             QStringLiteral("Vos sessions de caisse apparaîtront ici.")}),
                                  this);
    connect(m_view, &SessionCardsView::redrawn, this, &CaisseHistoriquePage::redrawn);
    CaisseWidgets::centredColumn(this, root, m_view);
}

// Keeps the order of the input and shares its records without copying them. The pointers are
// dereferenced untested, so the list must hold no null.
QList<std::shared_ptr<AllCaisse>> CaisseHistoriquePage::filterCaissesByUser(
    const QList<std::shared_ptr<AllCaisse>> &records, const std::optional<QString> &userId,
    const std::optional<QString> &token)
{
    QList<std::shared_ptr<AllCaisse>> out;
    for (const auto &r : records) {
        if (historiqueIsUsers(*r, userId, token))
            out << r;
    }
    return out;
}

// Gives a dash whenever no usable name is found: no id, a box that does not open, no match or a
// blank name.
QString CaisseHistoriquePage::pointDeVenteName(const std::optional<QString> &id)
{
    if (!id || id->isEmpty())
        return QStringLiteral("—");
    const auto box = Boxes::getPointDeVentes();
    if (!box.ok())
        return QStringLiteral("—");
    // The direct lookup by key comes first; a record found with a blank name does not end the
    // search, which goes on to the scan.
    if (const auto byKey = box.value().get(StoreKey(*id)); byKey && !byKey->name.value_or(QString()).trimmed().isEmpty())
        return *byKey->name;
    // The scan compares trimmed ids, so " 12 " finds the record whose own id is "12". The first
    // match settles it, even if its name is blank.
    const QString wanted = id->trimmed();
    for (const auto &p : box.value().values()) {
        if (p && p->pointDeVenteId.value_or(QString()).trimmed() == wanted) {
            const QString name = p->name.value_or(QString());
            return name.trimmed().isEmpty() ? QStringLiteral("—") : name;
        }
    }
    return QStringLiteral("—");
}

void CaisseHistoriquePage::redraw()
{
    m_view->redraw();
}

// The detail page takes a copy of the record, so it does not share this list's object. Without a
// Navigator above the page the click has no effect.
void CaisseHistoriquePage::openDetail(const std::shared_ptr<AllCaisse> &record)
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CaisseDetailPage(*record));
}
