#include "shop/pages/caisse/caisse_page.h"

#include "platform/log.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_session_card.h"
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
    m_column = CaisseWidgets::centredScrollBody(this, root, 12);

    m_user = CaisseSession::CurrentUser::load();
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(0);
    connect(&m_redraw, &QTimer::timeout, this, &Caisse::redraw);
    if (const auto box = Boxes::getCaisses(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { m_redraw.start(); });
    redraw();
}

void Caisse::redraw()
{
    CaisseWidgets::clear(m_column->parentWidget());
    const CaisseSession::Registers registers = CaisseSession::Registers::read();
    QList<std::shared_ptr<AllCaisse>> cards = CaisseSession::oneCardPerSession(registers.records());
    CaisseSession::sortNewestFirst(cards);
    if (cards.isEmpty()) {
        m_column->addWidget(CaisseWidgets::emptyState(m_column->parentWidget(), QStringLiteral("▤"),
                                            {QStringLiteral("Aucune caisse enregistrée")}));
    } else {
        QString error;
        const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read(&error);
        if (!error.isEmpty())
            Log::write(QStringLiteral("Erreur calcul ventes dynamiques: ") + error);
        const CaisseSession::UserNames names = CaisseSession::UserNames::read(m_user);
        for (const auto &record : std::as_const(cards)) {
            const SessionCardData data = SessionCardData::compute(*record, registers, sales);
            QPointer<Caisse> self(this);
            m_column->addWidget(SessionCard::build(data, names.nameOf(record->auteur.value_or(QString())), std::nullopt,
                                                   [self, record] {
                                                       if (self)
                                                           self->openDetail(record);
                                                   },
                                                   m_column->parentWidget()));
        }
    }
    m_column->addStretch(1);
    emit redrawn();
}

void Caisse::openDetail(const std::shared_ptr<AllCaisse> &record)
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CaisseDetailPage(*record));
}
