/*
 * Works out the figures of one session card and builds its widget. SessionCardData::compute looks
 * up the session's bounds, open state and sales and passes them to `from`, which does the
 * arithmetic; SessionCard::build then only lays out the result, and its optional values decide
 * which rows appear. fullHeight builds a throwaway card with the optional rows turned on and
 * measures it, so a new optional row in build must be turned on there as well.
 */
#include "shop/pages/caisse/caisse_session_card.h"

#include "core/money/money.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/entrance_animations.h"

#include <QHBoxLayout>
#include <cmath>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

SessionCardData SessionCardData::compute(const AllCaisse &record, const CaisseSession::Registers &registers,
                                         const CaisseSession::SessionSales &sales)
{
    // The bounds come before the sales because their two dates are the window the sales are picked
    // by.
    const QString cid = CaisseSession::trimmedCid(record);
    const CaisseSession::Bounds b = registers.bounds(cid);
    return from(record, registers.isOpen(record), b, sales.of(cid, b.openedAt, b.closedAt), sales.returned());
}

SessionCardData SessionCardData::from(const AllCaisse &record, bool open, const CaisseSession::Bounds &b,
                                      const QList<std::shared_ptr<AllVente>> &sales,
                                      const QHash<QString, qint64> &returned)
{
    SessionCardData d;
    d.open = open;
    d.openedAt = b.openedAt;
    d.closedAt = b.closedAt;
    // Without an opening record the float shows as 0, while `expected` below stays empty.
    d.fond = b.opening ? Money::readOr0(b.opening->fond, QStringLiteral("[CaisseSession]")) : 0;
    // The author comes from the record the card was made for, which may be the opening or the
    // closing. The same name selects the settlements and goes into the reckoning.
    const QString author = record.auteur.value_or(QString());
    d.figures = CaisseSession::cardFigures(sales, author, returned, b.opening.get(),
                                           CaisseSession::settledIn(b, author));
    // What came in a mode no drawer holds ("Autre") is never counted: the
    // card shows what the closing compared the count with.
    if (b.opening)
        d.expected = d.figures.money.expected().counted();
    // A closed session shows what its closing record counted. With 50000 expected and 48000
    // counted the gap is -2000; a shortage is negative and a surplus positive. Without an opening
    // there is no expected balance and so no gap.
    if (b.closing) {
        d.atClosing = CaisseSession::soldeCloture(*b.closing);
        if (d.expected)
            d.gap = *d.atClosing - *d.expected;
    } else if (d.expected) {
        // With no closing yet, the expected balance stands in for the count. The gap stays empty,
        // since comparing the balance with itself would give a meaningless 0, and build leaves its
        // row out.
        d.atClosing = d.expected;
    }
    return d;
}

namespace {

using Style::Tone;
using Style::Weight;

// One caption above its value. `name` is given to the value label, not to the box.
QWidget *cardAmount(const QString &caption, const QString &value, Tone tone, const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(CaisseWidgets::text(caption, Tone::Secondary, box, 12));
    v->addWidget(CaisseWidgets::text(value, tone, box, 16, Weight::Bold, name));
    return box;
}

} // namespace

namespace SessionCard {

QWidget *build(const SessionCardData &data, const std::optional<QString> &person,
               const std::optional<QString> &pointDeVente, std::function<void()> onTap, QWidget *parent)
{
    // Created without a parent and wrapped in the AnimatedCard at the end; that wrapper, not this
    // frame, is the card the caller receives.
    auto *frame = new TintFrame;
    frame->setOnTap(std::move(onTap));
    frame->setObjectName(QStringLiteral("caisseCard"));
    frame->setFill(ColorRole::Surface);
    // An open session stands out by its border.
    frame->setBorder(data.open ? ColorRole::Income : ColorRole::Border, 1.0, data.open ? 2 : 1);
    frame->setRadius(12);
    // Must equal the width given to setBorder above. As the layout margin, it keeps the band from
    // painting over the border.
    const int border = data.open ? 2 : 1;
    auto *column = new QVBoxLayout(frame);
    // Inside the border.
    column->setContentsMargins(border, border, border, border);
    column->setSpacing(0);

    auto *band = new TintFrame(frame);
    band->setObjectName(QStringLiteral("caisseCardBand"));
    band->setFill(data.open ? ColorRole::IncomeSurface : ColorRole::SurfaceVariant);
    // Square at the foot: the band meets the body of its card there.
    band->setRadius(11);
    band->setRoundedCorners(TintFrame::TopLeft | TintFrame::TopRight);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 12, 14, 12);
    bandRow->setSpacing(12);
    TintBadge *icon = CaisseWidgets::disc(QStringLiteral("▤"), data.open ? ColorRole::Income : ColorRole::SecondaryText,
                                          ColorRole::Surface, 1.0, 40, 21, band);
    bandRow->addWidget(icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(CaisseWidgets::text(data.open ? QStringLiteral("Caisse Ouverte") : QStringLiteral("Caisse Clôturée"),
                                         data.open ? Tone::Income : Tone::Text, band, 16, Weight::Bold,
                                         QStringLiteral("caisseCardTitle")));
    lines->addWidget(CaisseWidgets::text(QStringLiteral("Ouverture: ") + CaisseSession::timeText(data.openedAt),
                                         Tone::Secondary, band, 12, Weight::Normal, QStringLiteral("caisseCardOpening")));
    if (data.closedAt)
        lines->addWidget(CaisseWidgets::text(QStringLiteral("Clôture: ") + CaisseSession::timeText(data.closedAt),
                                             Tone::Secondary, band, 12, Weight::Normal, QStringLiteral("caisseCardClosing")));
    // A point of sale given as "—" stands for none and gets no line, just like a missing one.
    if (pointDeVente && *pointDeVente != QStringLiteral("—"))
        lines->addWidget(CaisseWidgets::text(QStringLiteral("⌂ ") + *pointDeVente, Tone::Secondary, band, 12,
                                             Weight::Normal, QStringLiteral("caisseCardPointDeVente")));
    bandRow->addLayout(lines, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    if (data.open) {
        TintBadge *badge = TintBadge::chip(QStringLiteral("EN COURS"), ColorRole::Income, TintBadge::Ground::Full, band);
        badge->setObjectName(QStringLiteral("caisseCardBadge"));
        Style::setFont(badge, 11, Weight::Bold);
        right->addWidget(badge, 0, Qt::AlignRight);
    }
    if (person) {
        auto *who = CaisseWidgets::text(QStringLiteral("☺ ") + *person, Tone::Text, band, 12, Weight::Normal,
                                        QStringLiteral("caisseCardPerson"));
        // The text is cut at 170 inside a label of at most 180, which leaves a little room so that
        // the ellipsis itself isn't clipped. The cut is measured with the label's own font, so it
        // has to follow the creation of the label with its size.
        who->setMaximumWidth(180);
        who->setText(who->fontMetrics().elidedText(who->text(), Qt::ElideRight, 170));
        right->addWidget(who, 0, Qt::AlignRight);
    }
    // Keeps the badge and the name at the top when the lines on the left are taller.
    right->addStretch(1);
    bandRow->addLayout(right);
    column->addWidget(band);

    auto *body = new QWidget(frame);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(14, 10, 14, 12);
    bodyColumn->setSpacing(8);
    bodyColumn->addWidget(CaisseWidgets::text(QStringLiteral("Soldes"), Tone::Text, body, 0, Weight::Bold));
    auto *amounts = new QHBoxLayout;
    amounts->addWidget(cardAmount(QStringLiteral("À l'ouverture"), CaisseSession::signedMoney(data.fond), Tone::Accent,
                                  QStringLiteral("caisseCardFond"), body),
                       1);
    auto *divider = Style::divider(body);
    divider->setFixedSize(1, 32);
    amounts->addWidget(divider, 0, Qt::AlignVCenter);
    // A dash appears only when there is neither a closing record nor an expected balance.
    amounts->addWidget(cardAmount(QStringLiteral("À la clôture"),
                                  data.atClosing ? CaisseSession::signedMoney(*data.atClosing) : QStringLiteral("—"),
                                  Tone::Income, QStringLiteral("caisseCardAtClosing"), body),
                       1);
    bodyColumn->addLayout(amounts);
    // `from` sets a gap only for a closed session with an expected balance, so open sessions skip
    // this row.
    if (data.gap) {
        auto *reckoned = new QHBoxLayout;
        reckoned->addWidget(CaisseWidgets::text(QStringLiteral("Solde théorique"), Tone::Secondary, body));
        reckoned->addWidget(CaisseWidgets::text(CaisseSession::signedMoney(data.expected.value_or(0)), Tone::Text, body,
                                                0, Weight::Bold, QStringLiteral("caisseCardExpected")));
        reckoned->addStretch(1);
        // Rounded once, before both the text and the tone are chosen, so they can't disagree: a
        // gap of -0.4 reads as 0 and takes the balanced tone instead of the shortage one.
        const qint64 gap = std::llround(*data.gap);
        reckoned->addWidget(CaisseWidgets::text(QStringLiteral("Écart"), Tone::Secondary, body));
        reckoned->addWidget(CaisseWidgets::text(CaisseSession::gapMoney(double(gap)),
                                                gap < 0 ? Tone::Expense : gap > 0 ? Tone::Warning : Tone::Income, body, 0,
                                                Weight::Bold, QStringLiteral("caisseCardGap")));
        bodyColumn->addLayout(reckoned);
    }
    auto *total = new QHBoxLayout;
    total->addWidget(CaisseWidgets::text(QStringLiteral("Total Ventes"), Tone::Secondary, body));
    total->addWidget(CaisseWidgets::text(CaisseSession::money(data.figures.total), Tone::Warning, body, 0, Weight::Bold,
                                         QStringLiteral("caisseCardTotal")));
    total->addStretch(1);
    // Depends on the point of sale being passed at all, so a "—" that gets no line above still
    // brings this text. It is only a label; the tap is handled by the whole frame.
    if (pointDeVente)
        total->addWidget(CaisseWidgets::text(QStringLiteral("Voir les détails →"), Tone::Accent, body, 0, Weight::Bold,
                                             QStringLiteral("caisseCardMore")));
    bodyColumn->addLayout(total);
    column->addWidget(body);
    // A list row may be taller than what this card shows.
    column->addStretch(1);

    return new AnimatedCard(frame, 300, 0, parent);
}

int fullHeight(bool withPerson, bool withPointDeVente)
{
    // atClosing can stay empty because its dash fills the same line as an amount would. The
    // figures keep their defaults, as the total row is there whatever its value.
    SessionCardData tallest;
    tallest.open = true;
    // The date itself doesn't matter; having a closing date brings in its line, although the card
    // is also marked open for the badge and the thicker border.
    tallest.openedAt = tallest.closedAt = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    // Zero is enough: the gap row depends on the value being present, not on its size.
    tallest.expected = tallest.gap = 0;
    // The point of sale needs a text other than "—", which build would treat as none and leave
    // out, giving too small a height. The person's line has no such test, so a dash will do there.
    // The card has no parent, and the unique_ptr deletes it on return.
    std::unique_ptr<QWidget> card(build(tallest, withPerson ? std::optional<QString>(QStringLiteral("—")) : std::nullopt,
                                        withPointDeVente ? std::optional<QString>(QStringLiteral("x")) : std::nullopt,
                                        {}, nullptr));
    // Fonts and style are applied to a widget that was never shown only when it is polished, so
    // this must come before sizeHint is read.
    card->ensurePolished();
    return card->sizeHint().height();
}

} // namespace SessionCard
