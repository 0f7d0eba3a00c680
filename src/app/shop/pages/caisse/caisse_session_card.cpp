#include "shop/pages/caisse/caisse_session_card.h"

#include "common/app_theme.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/entrance_animations.h"
#include "ui/tap_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

SessionCardData SessionCardData::compute(const AllCaisse &record, const CaisseSession::Registers &registers,
                                         const CaisseSession::SessionSales &sales)
{
    const QString cid = CaisseSession::trimmedCid(record);
    const CaisseSession::Bounds b = registers.bounds(cid);
    return from(record, registers.isOpen(record), b, sales.of(cid, b.openedAt, b.closedAt));
}

SessionCardData SessionCardData::from(const AllCaisse &record, bool open, const CaisseSession::Bounds &b,
                                      const QList<std::shared_ptr<AllVente>> &sales)
{
    SessionCardData d;
    d.open = open;
    d.openedAt = b.openedAt;
    d.closedAt = b.closedAt;
    d.fond = b.opening ? CaisseSession::parseAmount(b.opening->fond) : 0;
    d.figures = CaisseSession::cardFigures(sales, record.auteur.value_or(QString()));
    if (b.closing)
        d.atClosing = CaisseSession::soldeCloture(*b.closing);
    else if (b.opening)
        d.atClosing = d.fond + d.figures.total - d.figures.depense;
    return d;
}

namespace {

const QString kCardGreen = QStringLiteral("#2E7D32");
const QString kCardGrey = QStringLiteral("#616161");

QLabel *cardText(const QString &text, const QString &css, QWidget *parent, const QString &name = QString())
{
    QLabel *label = CaisseWidgets::text(text, css, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QWidget *cardAmount(const QString &caption, const QString &value, const QString &colour, const QString &name,
                    QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(cardText(caption, QStringLiteral("color: #757575; font-size: 9pt;"), box));
    v->addWidget(cardText(value, QStringLiteral("color: %1; font-weight: bold; font-size: 12pt;").arg(colour), box, name));
    return box;
}

} // namespace

namespace SessionCard {

QWidget *build(const SessionCardData &data, const std::optional<QString> &person,
               const std::optional<QString> &pointDeVente, std::function<void()> onTap, QWidget *parent)
{
    const QString primary = AppTheme::primaryColor().name();
    auto *frame = new TapFrame(std::move(onTap));
    frame->setObjectName(QStringLiteral("caisseCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#caisseCard { background: white; border: %1px solid %2; border-radius: 12px; }")
                             .arg(data.open ? 2 : 1)
                             .arg(data.open ? QStringLiteral("#66BB6A") : QStringLiteral("#E0E0E0")));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *band = new QFrame(frame);
    band->setObjectName(QStringLiteral("caisseCardBand"));
    band->setStyleSheet(QStringLiteral("QFrame#caisseCardBand { background: %1; border: none; border-top-left-radius: 11px; "
                                       "border-top-right-radius: 11px; }")
                            .arg(data.open ? QStringLiteral("#E8F5E9") : QStringLiteral("#F5F5F5")));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 12, 14, 12);
    bandRow->setSpacing(12);
    auto *icon = cardText(QStringLiteral("▤"),
                          QStringLiteral("color: %1; font-size: 16pt; background: white; border-radius: 20px; "
                                         "min-width: 40px; max-width: 40px; min-height: 40px; max-height: 40px;")
                              .arg(data.open ? kCardGreen : kCardGrey),
                          band);
    icon->setAlignment(Qt::AlignCenter);
    bandRow->addWidget(icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(cardText(data.open ? QStringLiteral("Caisse Ouverte") : QStringLiteral("Caisse Clôturée"),
                              QStringLiteral("color: %1; font-weight: bold; font-size: 12pt;")
                                  .arg(data.open ? kCardGreen : QStringLiteral("#424242")),
                              band, QStringLiteral("caisseCardTitle")));
    lines->addWidget(cardText(QStringLiteral("Ouverture: ") + CaisseSession::timeText(data.openedAt),
                              QStringLiteral("color: #616161; font-size: 9pt;"), band, QStringLiteral("caisseCardOpening")));
    if (data.closedAt)
        lines->addWidget(cardText(QStringLiteral("Clôture: ") + CaisseSession::timeText(data.closedAt),
                                  QStringLiteral("color: #616161; font-size: 9pt;"), band,
                                  QStringLiteral("caisseCardClosing")));
    if (pointDeVente && *pointDeVente != QStringLiteral("—"))
        lines->addWidget(cardText(QStringLiteral("⌂ ") + *pointDeVente, QStringLiteral("color: #616161; font-size: 9pt;"),
                                  band, QStringLiteral("caisseCardPointDeVente")));
    bandRow->addLayout(lines, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    if (data.open) {
        auto *badge = cardText(QStringLiteral("EN COURS"),
                               QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 2px 8px; "
                                              "font-size: 8pt; font-weight: bold;")
                                   .arg(kCardGreen),
                               band, QStringLiteral("caisseCardBadge"));
        right->addWidget(badge, 0, Qt::AlignRight);
    }
    if (person) {
        auto *who = cardText(QStringLiteral("☺ ") + *person, QStringLiteral("color: #424242; font-size: 9pt;"), band,
                             QStringLiteral("caisseCardPerson"));
        who->setMaximumWidth(180);
        who->setText(who->fontMetrics().elidedText(who->text(), Qt::ElideRight, 170));
        right->addWidget(who, 0, Qt::AlignRight);
    }
    right->addStretch(1);
    bandRow->addLayout(right);
    column->addWidget(band);

    auto *body = new QWidget(frame);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(14, 10, 14, 12);
    bodyColumn->setSpacing(8);
    bodyColumn->addWidget(cardText(QStringLiteral("Soldes"), QStringLiteral("color: #424242; font-weight: bold;"), body));
    auto *amounts = new QHBoxLayout;
    amounts->addWidget(cardAmount(QStringLiteral("À l'ouverture"), CaisseSession::money(data.fond), primary,
                                  QStringLiteral("caisseCardFond"), body),
                       1);
    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    amounts->addWidget(divider);
    amounts->addWidget(cardAmount(QStringLiteral("À la clôture"),
                                  data.atClosing ? CaisseSession::signedMoney(*data.atClosing) : QStringLiteral("—"),
                                  kCardGreen, QStringLiteral("caisseCardAtClosing"), body),
                       1);
    bodyColumn->addLayout(amounts);
    auto *total = new QHBoxLayout;
    total->addWidget(cardText(QStringLiteral("Total Ventes"), QStringLiteral("color: #757575;"), body));
    total->addWidget(cardText(CaisseSession::money(data.figures.total),
                              QStringLiteral("color: #EF6C00; font-weight: bold;"), body, QStringLiteral("caisseCardTotal")));
    total->addStretch(1);
    if (pointDeVente)
        total->addWidget(cardText(QStringLiteral("Voir les détails →"),
                                  QStringLiteral("color: %1; font-weight: bold;").arg(primary), body,
                                  QStringLiteral("caisseCardMore")));
    bodyColumn->addLayout(total);
    column->addWidget(body);
    // A list row may be taller than what this card shows.
    column->addStretch(1);

    return new AnimatedCard(frame, 300, 0, parent);
}

int fullHeight(bool withPerson, bool withPointDeVente)
{
    SessionCardData tallest;
    tallest.open = true;
    tallest.openedAt = tallest.closedAt = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    std::unique_ptr<QWidget> card(build(tallest, withPerson ? std::optional<QString>(QStringLiteral("—")) : std::nullopt,
                                        withPointDeVente ? std::optional<QString>(QStringLiteral("x")) : std::nullopt,
                                        {}, nullptr));
    card->ensurePolished();
    return card->sizeHint().height();
}

} // namespace SessionCard
