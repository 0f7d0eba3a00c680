// The payer-scheme detail's invoicing: the invoice cards and view, the
// creation of an invoice, and its two dialogs (a chosen set of sales, or
// every sale of one month not yet invoiced).
#include "crm/iac/iac_detail_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "services/facture_items_storage.h"
#include "crm/iac/iac_invoicing.h"
#include "crm/iac/iac_stats.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/card_label.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

QString ifdText(const std::optional<QString> &value) { return value.value_or(QString()); }

QString ifdRounded(double value)
{
    DazozFormat format;
    return format(qint64(std::isfinite(value) ? std::llround(value) : 0));
}

QString ifdPlural(int n, const QString &word) { return QString::number(n) + QLatin1Char(' ') + word + (n > 1 ? QStringLiteral("s") : QString()); }

QString ifdButtonCss(const QColor &color, bool filled)
{
    return filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 8px 16px;"
                                   " font-weight: bold; } QPushButton:disabled { background: #BDBDBD; }")
                        .arg(color.name())
                  : QStringLiteral("QPushButton { background: transparent; color: #616161; border: none; padding: 8px 16px; }");
}

} // namespace

// ---- Invoice cards and view ----------------------------------------------

QWidget *IacDetailPage::buildFactureCard(const AllFacture &facture, const QHash<QString, Vente> &ventes, QWidget *parent)
{
    const QString etat = ifdText(facture.etat);
    const QString lower = etat.toLower();
    QColor color(0x9E9E9E);
    QString glyph = QStringLiteral("▤");
    if (lower == QStringLiteral("payée")) {
        color = QColor(0x388E3C);
        glyph = QStringLiteral("✔");
    } else if (lower == QStringLiteral("impayée")) {
        color = QColor(0xF57C00);
        glyph = QStringLiteral("◷");
    } else if (lower == QLatin1String("proforma")) {
        color = AppTheme::primaryColors().value(0);
    }
    const auto shared = std::make_shared<AllFacture>(facture);
    QPointer<IacDetailPage> self(this);
    auto *card = new TapFrame([self, shared] {
        if (self)
            self->openFactureDetails(*shared);
    }, parent);
    card->setObjectName(QStringLiteral("factureCard"));
    card->setProperty("numero", ifdText(facture.numero));
    card->setCursor(Qt::PointingHandCursor);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#factureCard { background: white; border-radius: 12px; border: 1px solid #EEEEEE; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    auto *icon = new QLabel(glyph, card);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(44, 44);
    icon->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,0.12); border-radius: 10px; font-size: 20px; }")
                            .arg(color.name())
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *head = new QHBoxLayout;
    head->addWidget(cardLabel(QStringLiteral("Facture #") + ifdText(facture.numero), QStringLiteral("font-weight: bold; color: #212121;"), card));
    auto *badge = new QLabel(etat, card);
    badge->setObjectName(QStringLiteral("etatBadge"));
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 8px; padding: 1px 8px; font-size: 11px; }")
                             .arg(color.name()));
    head->addWidget(badge);
    head->addStretch(1);
    texts->addLayout(head);
    QString name = QStringLiteral("Client");
    if (const auto user = FactureCommon::userOf(ifdText(facture.client)))
        name = ifdText(user->nom);
    texts->addWidget(cardLabel(name, QStringLiteral("color: #424242;"), card));
    texts->addWidget(cardLabel(QStringLiteral("▦ ") + formatDate(ifdText(facture.date)), QStringLiteral("color: #757575; font-size: 12px;"), card));
    row->addLayout(texts, 1);
    auto *amount = cardLabel(ifdRounded(IacInvoicing::cardAmount(facture, m_scheme.prisencharge, ventes)) + QStringLiteral(" F"),
                             QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(color.name()), card);
    amount->setObjectName(QStringLiteral("factureAmount"));
    row->addWidget(amount, 0, Qt::AlignVCenter);
    row->addWidget(cardLabel(QStringLiteral("›"), QStringLiteral("color: #BDBDBD; font-size: 20px;"), card), 0, Qt::AlignVCenter);
    return card;
}

QMap<QString, QString> IacDetailPage::factureData(const AllFacture &f)
{
    QString nom = QStringLiteral("Client");
    QString telephone;
    QString email;
    if (const auto user = FactureCommon::userOf(ifdText(f.client))) {
        nom = ifdText(user->nom);
        telephone = ifdText(user->telephone);
        email = ifdText(user->email);
    }
    const QString montant = ifdText(f.montant);
    QMap<QString, QString> data{
        {QStringLiteral("vid"), ifdText(f.vid)},
        {QStringLiteral("numero"), ifdText(f.numero)},
        {QStringLiteral("date"), ifdText(f.date)},
        {QStringLiteral("montant"), montant},
        {QStringLiteral("client"), ifdText(f.client)},
        {QStringLiteral("nom"), nom},
        {QStringLiteral("telephone"), telephone},
        {QStringLiteral("email"), email},
        {QStringLiteral("type"), QStringLiteral("1")},
        {QStringLiteral("recu"), montant},
        {QStringLiteral("auteur"), ifdText(f.auteur)},
        {QStringLiteral("mode"), ifdText(f.mode).isEmpty() ? QStringLiteral("Cash") : ifdText(f.mode)},
        {QStringLiteral("cpar"), QString()},
        {QStringLiteral("mtc"), QStringLiteral("0")},
        {QStringLiteral("tva_enabled"), ifdText(f.tva_enabled)},
        {QStringLiteral("tva_rate"), ifdText(f.tva_rate)},
        {QStringLiteral("tva_amount"), ifdText(f.tva_amount)},
        {QStringLiteral("subtotal"), ifdText(f.subtotal)},
    };
    if (!FactureItemsStorage::splitVids(ifdText(f.vid)).isEmpty())
        data.insert(QStringLiteral("convention"), f.convention);
    return data;
}

void IacDetailPage::openFactureDetails(const AllFacture &facture)
{
    const QStringList ids = FactureItemsStorage::splitVids(ifdText(facture.vid));
    if (!ids.isEmpty() && !IacInvoicing::ventesById().contains(ids.first()))
        Log::write(QStringLiteral("Erreur lors de la récupération de la vente: vente ") + ids.first() + QStringLiteral(" introuvable"));
    Navigator *nav = Navigator::of(this);
    if (!nav) {
        const QString error = QStringLiteral("Erreur lors de l'ouverture de la facture: navigation indisponible");
        Log::write(error);
        showSnackBar(this, error, SnackBar::Kind::Error);
        return;
    }
    nav->push(new CustomPageRoute(new FactureComplete(factureData(facture))));
}

// ---- Creation -------------------------------------------------------------

void IacDetailPage::createFactureFromSelectedTransactions(const QStringList &vids, const std::optional<QString> &monthlyPeriodLabel)
{
    if (vids.isEmpty())
        return;
    setGenerating(true);
    const IacInvoicing::Created created =
        IacInvoicing::store(m_scheme, m_transactions, vids, monthlyPeriodLabel, QDateTime::currentDateTime());
    if (!created.facture) {
        Log::write(QStringLiteral("Erreur lors de la génération de la facture: ") + created.error);
        setGenerating(false);
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Erreur: ") + created.error, SnackBar::Kind::Error, 3000);
        emit factureCreationFinished(false, false);
        return;
    }
    FactureCommon::Submit what;
    what.action = QStringLiteral("create");
    what.facture = created.facture;
    what.items = Json::array();
    for (const Json &line : created.lines)
        what.items.push_back(line);
    what.upid = ifdText(created.facture->fid);
    QPointer<IacDetailPage> self(this);
    FactureCommon::submit(what, [self, monthlyPeriodLabel](OfflineWrite::Outcome outcome) {
        if (!self)
            return;
        const bool sent = outcome == OfflineWrite::Outcome::Sent;
        self->loadFactures();
        self->setGenerating(false);
        if (StillShown::isShown(self)) {
            if (sent)
                showSnackBar(self, monthlyPeriodLabel ? QStringLiteral("✓ Facture mensuelle (") + *monthlyPeriodLabel + QStringLiteral(") créée")
                                                      : QStringLiteral("✓ Facture générée avec succès"),
                             SnackBar::Kind::Success, 2000);
            else
                FactureCommon::tellUnsent(self, nullptr, outcome);
        }
        emit self->factureCreationFinished(true, sent);
    });
}

// ---- Selection dialog -----------------------------------------------------

void IacDetailPage::showSelectTransactionsDialog()
{
    // One available sale, with what the search compares, read once at opening.
    struct Offered {
        Vente vente;
        QString vid;
        QString name;
        QString nameLower;
        double covered = 0;
    };
    struct Selection {
        QStringList selected;
        QList<Offered> available;
        // Indexes into `available` of the rows the search leaves.
        QList<int> shown;
    };
    auto state = std::make_shared<Selection>();
    const std::optional<double> rate = m_scheme.prisencharge;
    {
        const FactureCommon::UserIndex users;
        // A scheme's many sales share a few customers: each name is looked up and lower-cased once.
        QHash<QString, std::pair<QString, QString>> names;
        for (const Vente &v : IacInvoicing::unfactured(m_transactions, IacInvoicing::facturedVenteIds())) {
            const QString client = ifdText(v->client);
            auto name = names.constFind(client);
            if (name == names.constEnd()) {
                const QString found = users.nameOf(client);
                name = names.insert(client, {found, found.toLower()});
            }
            state->available.append({v, ifdText(v->vid), name->first, name->second, IacStats::coveredShare(*v, rate)});
        }
    }
    const QColor brand = AppTheme::primaryColors().value(0);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("selectTransactionsDialog"));
    content->setMinimumWidth(wide() ? 540 : 300);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 14);
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("▤"), content));
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Sélectionner les transactions"), content);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    titles->addWidget(title);
    auto *count = new QLabel(content);
    count->setObjectName(QStringLiteral("selectedCount"));
    count->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(brand.name()));
    titles->addWidget(count);
    head->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), content);
    close->setObjectName(QStringLiteral("closeSelection"));
    close->setFlat(true);
    head->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(head);

    auto *searchRow = new QHBoxLayout;
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("transactionSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher une transaction..."));
    auto *searchIcon = new QLabel(QStringLiteral("⌕"), content);
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(search, 1);
    auto *clear = new QPushButton(QStringLiteral("✕"), content);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setFlat(true);
    clear->setVisible(false);
    searchRow->addWidget(clear);
    layout->addLayout(searchRow);

    auto *footer = new QHBoxLayout;
    auto *footerCount = new QLabel(content);
    footerCount->setObjectName(QStringLiteral("footerCount"));
    footer->addWidget(footerCount, 1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("cancelSelection"));
    cancel->setStyleSheet(ifdButtonCss(brand, false));
    footer->addWidget(cancel);
    auto *create = new QPushButton(content);
    create->setObjectName(QStringLiteral("createSelectionFacture"));
    create->setStyleSheet(ifdButtonCss(brand, true));
    footer->addWidget(create);

    const auto showCounts = [state, count, footerCount, create] {
        const int n = int(state->selected.size());
        const QString chosen = n >= 1 ? ifdPlural(n, QStringLiteral("transaction")) + QStringLiteral(" sélectionnée")
                                            + (n > 1 ? QStringLiteral("s") : QString())
                                      : QString();
        count->setText(chosen);
        count->setVisible(n >= 1);
        footerCount->setText(chosen);
        create->setText(n >= 1 ? QStringLiteral("Créer facture (%1)").arg(n) : QStringLiteral("Créer facture"));
        create->setEnabled(n >= 1);
    };
    // The rows on screen only; a tap makes its own row again, no other.
    auto list = std::make_shared<QPointer<VirtualCardGrid>>();
    const auto makeRow = [state, list, showCounts, brand](const Offered &o, int index, QWidget *parent) -> QWidget * {
        const QString vid = o.vid;
        const bool on = state->selected.contains(vid);
        auto *row = new TapFrame([state, list, showCounts, vid, index] {
            if (!state->selected.removeOne(vid))
                state->selected.append(vid);
            showCounts();
            if (*list)
                (*list)->refresh([index](int at) { return at == index; });
        }, parent);
        row->setObjectName(QStringLiteral("selectionRow"));
        row->setProperty("vid", vid);
        row->setProperty("selected", on);
        row->setAttribute(Qt::WA_StyledBackground, true);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 8, 10, 8);
        line->addWidget(cardLabel(on ? QStringLiteral("✔") : QStringLiteral("○"),
                                  QStringLiteral("color: %1; font-size: 18px;").arg(on ? brand.name() : QStringLiteral("#9E9E9E")), row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(cardLabel(QStringLiteral("Transaction #") + vid, QStringLiteral("font-weight: bold;"), row));
        texts->addWidget(cardLabel(o.name.isEmpty() ? QStringLiteral("Client") : o.name, QStringLiteral("color: #424242;"), row));
        texts->addWidget(cardLabel(IacDetailPage::formatDateTime(ifdText(o.vente->date)), QStringLiteral("color: #757575; font-size: 11px;"), row));
        if (o.covered > 0) {
            auto *prise = cardLabel(QStringLiteral("Prise en charge: ") + ifdRounded(o.covered) + QStringLiteral(" F"),
                                    QStringLiteral("color: #388E3C; font-size: 11px;"), row);
            prise->setObjectName(QStringLiteral("rowCovered"));
            texts->addWidget(prise);
        }
        line->addLayout(texts, 1);
        auto *amount = cardLabel(ifdRounded(IacStats::amountOf(o.vente->montant)) + QStringLiteral(" XOF"), QStringLiteral("font-weight: bold;"), row);
        amount->setObjectName(QStringLiteral("rowAmount"));
        line->addWidget(amount, 0, Qt::AlignVCenter);
        return row;
    };
    auto *grid = new VirtualCardGrid(
        [state, makeRow](int index, QWidget *parent) -> QWidget * {
            const int at = state->shown.value(index, -1);
            if (at < 0 || at >= state->available.size())
                return new QWidget(parent);
            return makeRow(state->available.at(at), index, parent);
        },
        content);
    *list = grid;
    grid->setObjectName(QStringLiteral("selectionList"));
    grid->setMinimumHeight(260);
    // One sheet for every row, parsed once.
    grid->setStyleSheet(QStringLiteral("#selectionRow { background: white; border-radius: 10px; border: 1px solid #EEEEEE; }"
                                       " #selectionRow[selected=\"true\"] { background: rgba(%1,%2,%3,0.10); border: 1px solid %4; }")
                            .arg(brand.red()).arg(brand.green()).arg(brand.blue()).arg(brand.name()));
    grid->setShape(1, 6, 1.0, 0, 4);
    // Two heights: with and without the covered share.
    int heights[2] = {0, 0};
    if (!state->available.isEmpty()) {
        Offered sample = state->available.first();
        for (const int covered : {0, 1}) {
            sample.covered = covered;
            heights[covered] = VirtualCardGrid::measuredHeight(makeRow(sample, -1, grid->viewport()));
        }
    }
    grid->setItemHeights([state, heights](int index) {
        const int at = state->shown.value(index, -1);
        return heights[at >= 0 && at < state->available.size() && state->available.at(at).covered > 0 ? 1 : 0];
    });
    layout->addWidget(grid, 1);
    auto *empty = new QLabel(content);
    empty->setObjectName(QStringLiteral("selectionEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 14px; padding: 30px;"));
    layout->addWidget(empty);
    layout->addLayout(footer);

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);

    const auto fill = [state, grid, empty, search] {
        const QString q = search->text().toLower();
        state->shown.clear();
        for (qsizetype i = 0; i < state->available.size(); ++i) {
            const Offered &o = state->available.at(i);
            if (q.isEmpty() || o.nameLower.contains(q) || ifdText(o.vente->montant).contains(q) || ifdText(o.vente->date).contains(q)
                || o.vid.contains(q))
                state->shown.append(int(i));
        }
        empty->setText(QStringLiteral("▤\n") + (q.isEmpty() ? QStringLiteral("Aucune transaction disponible")
                                                            : QStringLiteral("Aucune transaction trouvée")));
        empty->setVisible(state->shown.isEmpty());
        grid->setVisible(!state->shown.isEmpty());
        grid->verticalScrollBar()->setValue(0);
        grid->setCount(int(state->shown.size()));
    };
    showCounts();
    fill();

    connect(search, &QLineEdit::textChanged, dialog, [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    SearchDebounce::attach(search, dialog, fill);
    connect(clear, &QPushButton::clicked, dialog, [search] { search->clear(); });
    connect(close, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(); });
    connect(cancel, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(); });
    QPointer<IacDetailPage> self(this);
    connect(create, &QPushButton::clicked, dialog, [self, guard, state] {
        const QStringList ids = state->selected;
        if (ids.isEmpty() || !guard)
            return;
        guard->done();
        // The dialog is gone before the creation begins.
        QTimer::singleShot(0, self, [self, ids] {
            if (self && StillShown::isShown(self))
                self->createFactureFromSelectedTransactions(ids);
        });
    });
}

// ---- Monthly dialog -------------------------------------------------------

void IacDetailPage::showMonthlyFactureDialog()
{
    struct Monthly {
        QList<QDate> months;
        int chosen = 1;
        std::function<void()> redraw;
    };
    auto state = std::make_shared<Monthly>();
    state->months = IacInvoicing::recentMonths(QDate::currentDate());
    const QColor brand = AppTheme::primaryColors().value(0);
    const bool isWide = wide();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("monthlyFactureDialog"));
    content->setMinimumWidth(isWide ? 420 : 280);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 14);
    auto *title = new QLabel(QStringLiteral("▦  Facture mensuelle"), content);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(title);
    auto *intro = new QLabel(QStringLiteral("Regroupe toutes les transactions non facturées du mois choisi."), content);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: #616161;"));
    layout->addWidget(intro);
    auto *choose = new QLabel(QStringLiteral("Choisir le mois"), content);
    choose->setStyleSheet(QStringLiteral("font-weight: bold; margin-top: 6px;"));
    layout->addWidget(choose);
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setFixedHeight(isWide ? 280 : 220);
    auto *monthsHost = new QWidget(scroll);
    monthsHost->setObjectName(QStringLiteral("monthList"));
    auto *months = new QVBoxLayout(monthsHost);
    months->setContentsMargins(0, 0, 0, 0);
    months->setSpacing(0);
    scroll->setWidget(monthsHost);
    layout->addWidget(scroll);
    auto *summary = new QLabel(content);
    summary->setObjectName(QStringLiteral("monthlySummary"));
    summary->setTextFormat(Qt::RichText);
    summary->setWordWrap(true);
    summary->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,0.08); border-radius: 10px; padding: 10px; }")
                               .arg(brand.red()).arg(brand.green()).arg(brand.blue()));
    layout->addWidget(summary);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("cancelMonthly"));
    cancel->setStyleSheet(ifdButtonCss(brand, false));
    buttons->addWidget(cancel);
    auto *create = new QPushButton(QStringLiteral("Créer la facture"), content);
    create->setObjectName(QStringLiteral("createMonthlyFacture"));
    create->setStyleSheet(ifdButtonCss(brand, true));
    buttons->addWidget(create);
    layout->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    QPointer<IacDetailPage> self(this);

    state->redraw = [self, state, months, monthsHost, summary, create, brand] {
        if (!self)
            return;
        // The stores as they are now, counted in one pass over the sales.
        const QSet<QString> invoiced = IacInvoicing::facturedVenteIds();
        const QHash<int, int> counts = IacInvoicing::countsByMonth(IacInvoicing::unfactured(self->m_transactions, invoiced));
        const QDate chosen = state->months.value(state->chosen);
        const QList<Vente> toBill =
            IacInvoicing::unfacturedTransactionsForMonth(self->m_transactions, invoiced, chosen.year(), chosen.month());
        clearLayout(months);
        for (int i = 0; i < state->months.size(); ++i) {
            const QDate month = state->months.at(i);
            const int n = counts.value(month.year() * 100 + month.month());
            const bool on = i == state->chosen;
            auto *row = new TapFrame([state, i] {
                state->chosen = i;
                if (state->redraw)
                    state->redraw();
            }, monthsHost);
            row->setObjectName(QStringLiteral("monthRow"));
            row->setProperty("month", month);
            row->setProperty("selected", on);
            row->setAttribute(Qt::WA_StyledBackground, true);
            row->setStyleSheet(QStringLiteral("#monthRow { border-bottom: 1px solid #EEEEEE; background: %1; }")
                                   .arg(on ? QStringLiteral("rgba(%1,%2,%3,0.08)").arg(brand.red()).arg(brand.green()).arg(brand.blue())
                                           : QStringLiteral("white")));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(10, 6, 10, 6);
            line->addWidget(cardLabel(on ? QStringLiteral("◉") : QStringLiteral("○"),
                                      QStringLiteral("color: %1; font-size: 16px;").arg(on ? brand.name() : QStringLiteral("#9E9E9E")), row));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(cardLabel(IacInvoicing::formatMonthYearLabel(month.year(), month.month()), QStringLiteral("font-weight: 600;"), row));
            auto *countLabel = cardLabel(ifdPlural(n, QStringLiteral("transaction")), QStringLiteral("color: #757575; font-size: 11px;"), row);
            countLabel->setObjectName(QStringLiteral("monthCount"));
            texts->addWidget(countLabel);
            line->addLayout(texts, 1);
            months->addWidget(row);
        }
        const QString label = IacInvoicing::formatMonthYearLabel(chosen.year(), chosen.month());
        QString text = QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral("</b><br>")
                       + ifdPlural(int(toBill.size()), QStringLiteral("transaction")) + QStringLiteral(" à facturer");
        const qint64 estimate = IacInvoicing::amountsFor(toBill, self->m_scheme.prisencharge).montant;
        if (estimate > 0)
            text += QStringLiteral("<br>Montant estimé : ") + ifdRounded(double(estimate)) + QStringLiteral(" XOF");
        if (IacInvoicing::monthlyFactureAlreadyExists(self->m_factures, chosen.year(), chosen.month()))
            text += QStringLiteral("<br>ℹ Une facture mensuelle existe déjà pour ce mois. Les transactions restantes seront "
                                   "ajoutées à une nouvelle facture.");
        summary->setText(text);
        create->setEnabled(!toBill.isEmpty());
    };
    state->redraw();

    connect(cancel, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(false); });
    connect(create, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(true); });
    connect(dialog, &ModalLayer::finished, this, [self, state](const QVariant &result) {
        const QDate chosen = state->months.value(state->chosen);
        state->redraw = nullptr;
        if (!self || !StillShown::isShown(self) || !result.toBool())
            return;
        const QString label = IacInvoicing::formatMonthYearLabel(chosen.year(), chosen.month());
        QTimer::singleShot(0, self, [self, chosen, label] {
            if (!self || !StillShown::isShown(self))
                return;
            const QList<Vente> toBill = IacInvoicing::unfacturedTransactionsForMonth(
                self->m_transactions, IacInvoicing::facturedVenteIds(), chosen.year(), chosen.month());
            if (toBill.isEmpty()) {
                showSnackBar(self, QStringLiteral("Aucune transaction à facturer pour ") + label, SnackBar::Kind::Warning);
                return;
            }
            QStringList ids;
            for (const Vente &v : toBill)
                ids << ifdText(v->vid);
            self->createFactureFromSelectedTransactions(ids, label);
        });
    });
}
