/*
 * Fills a scrolling card view through a factory that turns a record and its computed data into a
 * session card. The constructor loads the user, builds the view and relays its redrawn signal.
 * Author names come from a cached table: a change in the users box only sets m_namesStale, and the
 * next card made reads the names again. A click on a card ends in openDetail().
 */
#include "shop/pages/caisse/caisse_page.h"

#include "platform/log.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "shop/pages/caisse/caisse_session_list.h"
#include "models/store/box.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

Caisse::Caisse(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Caisse"));
    setAutoFillBackground(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CaisseWidgets::gradientAppBar(this, root, QStringLiteral("Historique des caisses"), QStringLiteral("caisseTitle"));

    m_user = CaisseSession::CurrentUser::load();
    // Only the flag is set here, so many changes in a row cost one read of the names, at the next
    // card made.
    if (const auto users = Boxes::getUsers(); users.ok())
        connect(users.value().box(), &Box::changed, this, [this] { m_namesStale = true; });
    QPointer<Caisse> self(this);
    auto makeCard = [self](const std::shared_ptr<AllCaisse> &record, const SessionCardData &data, QWidget *holder) {
        if (self->m_namesStale) {
            self->m_names = CaisseSession::UserNames::read(self->m_user);
            self->m_namesStale = false;
        }
        return SessionCard::build(data, self->m_names.nameOf(record->auteur.value_or(QString())), std::nullopt,
                                  [self, record] {
                                      if (self)
                                          self->openDetail(record);
                                  },
                                  holder);
    };
    m_view = new SessionCardsView({}, SessionCard::fullHeight(true, false), makeCard,
                                  CaisseWidgets::emptyState(nullptr, QStringLiteral("▤"),
                                                            {QStringLiteral("Aucune caisse enregistrée")}),
                                  this);
    connect(m_view, &SessionCardsView::redrawn, this, [this] {
        // The sales figures may have failed while the cards were drawn; the error is logged and
        // redrawn() is still emitted.
        if (const QString error = SessionSalesIndex::shared().error(); !error.isEmpty())
            Log::write(QStringLiteral("Erreur calcul ventes dynamiques: ") + error);
        emit redrawn();
    });
    CaisseWidgets::centredColumn(this, root, m_view);
}

void Caisse::redraw()
{
    m_view->redraw();
}

void Caisse::openDetail(const std::shared_ptr<AllCaisse> &record)
{
    // Without a Navigator the click does nothing; record must not be null.
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CaisseDetailPage(*record));
}
