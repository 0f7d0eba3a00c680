#include "shop/pages/caisse/caisse_historique_page.h"

#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

CaisseHistoriquePage::CaisseHistoriquePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CaisseHistoriquePage"));
    setAutoFillBackground(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CaisseWidgets::gradientAppBar(this, root, QStringLiteral("Historique de mes caisses"),
                                  QStringLiteral("caisseHistoriqueTitle"));
    m_column = CaisseWidgets::centredScrollBody(this, root, 12);

    const CaisseSession::CurrentUser user = CaisseSession::CurrentUser::load();
    m_userId = user.id;
    m_token = user.token;
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(0);
    connect(&m_redraw, &QTimer::timeout, this, &CaisseHistoriquePage::redraw);
    if (const auto box = Boxes::getCaisses(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { m_redraw.start(); });
    redraw();
}

QList<std::shared_ptr<AllCaisse>> CaisseHistoriquePage::filterCaissesByUser(
    const QList<std::shared_ptr<AllCaisse>> &records, const std::optional<QString> &userId,
    const std::optional<QString> &token)
{
    const QString id = userId ? *userId : token.value_or(QString());
    if (id.isEmpty())
        return records;
    const QString tokenText = token.value_or(QString());
    QList<std::shared_ptr<AllCaisse>> out;
    for (const auto &r : records) {
        const QString auteur = r->auteur.value_or(QString()).trimmed();
        if (auteur == id || auteur == tokenText)
            out << r;
    }
    return out;
}

QString CaisseHistoriquePage::pointDeVenteName(const std::optional<QString> &id)
{
    if (!id || id->isEmpty())
        return QStringLiteral("—");
    const auto box = Boxes::getPointDeVentes();
    if (!box.ok())
        return QStringLiteral("—");
    if (const auto byKey = box.value().get(StoreKey(*id)); byKey && !byKey->name.value_or(QString()).trimmed().isEmpty())
        return *byKey->name;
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
    QWidget *holder = m_column->parentWidget();
    CaisseWidgets::clear(holder);
    const CaisseSession::Registers registers = CaisseSession::Registers::read();
    QList<std::shared_ptr<AllCaisse>> cards =
        CaisseSession::oneCardPerSession(filterCaissesByUser(registers.records(), m_userId, m_token));
    CaisseSession::sortNewestFirst(cards);
    if (cards.isEmpty()) {
        m_column->addWidget(CaisseWidgets::emptyState(holder, QStringLiteral("↺"),
                                                      {QStringLiteral("Aucune caisse enregistrée"),
                                                       QStringLiteral("Vos sessions de caisse apparaîtront ici.")}));
    } else {
        // A failure of the sales leaves the figures at what could be read, silently.
        const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read();
        for (const auto &record : std::as_const(cards)) {
            const SessionCardData data = SessionCardData::compute(*record, registers, sales);
            QPointer<CaisseHistoriquePage> self(this);
            m_column->addWidget(SessionCard::build(data, std::nullopt, pointDeVenteName(record->pointDeVenteId),
                                                   [self, record] {
                                                       if (self)
                                                           self->openDetail(record);
                                                   },
                                                   holder));
        }
    }
    m_column->addStretch(1);
    emit redrawn();
}

void CaisseHistoriquePage::openDetail(const std::shared_ptr<AllCaisse> &record)
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CaisseDetailPage(*record));
}
