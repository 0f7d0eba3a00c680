/*
 * Builds the payments screen from one date-sorted list of JSON entries that holds received
 * payments and cash-outs together, split by PaiementEntry::isCashout whenever they are totalled or
 * listed. A load goes from setLoading through the connection check, the request and
 * PaiementsExchange::read to a newly sorted list, and rebuild then recreates the totals and both
 * lists from it. A count of running loads drives the refresh button and makes buildList show a
 * progress bar instead of entries. Cash-outs and the QR code's PDF are asynchronous too, so their
 * callbacks hold the page by QPointer and check that it still exists before touching it.
 */
#include "shop/pages/caisse/paiements_page.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/share/file_opener.h"
#include "services/paiements_exchange.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "shop/pages/caisse/cashout.h"
#include "shop/pages/caisse/cashout_dialog.h"
#include "shop/pages/caisse/operator_badge.h"
#include "shop/pages/caisse/paiement_entry.h"
#include "shop/pages/caisse/payment_qr.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/widget_capture.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Kept as variables rather than constants because setCaptureDelaysForTesting overwrites them. With
// these values a capture started from another tab waits 500 + 800 = 1300 ms, and one started on
// the QR tab waits 800 ms.
int gQrAfterTabMs = 500;
int gQrAfterFrameMs = 800;

// Must stay the position of the QR code both in the tab bar's label list and in the order of the
// addWidget calls on m_stack.
constexpr int kPaiementsTabQr = 2;

// A user without a name gives the empty text, which callers test to choose their own fallback.
QString paiementsUserName(const AllUser &user)
{
    return user.nom.value_or(QString());
}

} // namespace

// Sorts the entries it is given and shows them at once, without a request. The QR tab's holder
// stays empty here and is filled at the first showEvent.
PaiementsPage::PaiementsPage(const QList<Json> &initialPaiements, QWidget *parent)
    : QWidget(parent), m_paiements(PaiementEntry::sorted(initialPaiements))
{
    setObjectName(QStringLiteral("PaiementsPage"));
    Style::setSurface(this, Style::Surface::Page);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    QHBoxLayout *barRow = CaisseWidgets::appBar(this, root, QStringLiteral("Paiements reçus"),
                                                QStringLiteral("paiementsTitle"), Style::Tone::Accent);
    QWidget *bar = barRow->parentWidget();
    auto *cashout = new CaisseWidgets::PaintedButton(QStringLiteral("¤ Cashout"), bar);
    // The green of a cash-out as the light shows it: white reads on it in both modes.
    cashout->setPaints(AppTheme::color(ColorRole::Income, ThemeMode::Light), ColorRole::OnPrimary, {}, 1, 8);
    // The width follows the caption: its measured text plus 32 pixels, 16 on each side.
    cashout->setMinimumSize(cashout->fontMetrics().horizontalAdvance(cashout->text()) + 32, 32);
    Style::setFont(cashout, 0, Style::Weight::Bold);
    // The local pointer keeps the PaintedButton type that setPaints needs; the member is a plain
    // QPushButton.
    m_cashout = cashout;
    m_cashout->setObjectName(QStringLiteral("cashoutButton"));
    connect(m_cashout, &QPushButton::clicked, this, &PaiementsPage::showCashoutDialog);
    barRow->addWidget(m_cashout);
    m_refresh = Style::button(QStringLiteral("⟳"), Style::Button::Text, bar);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setToolTip(QStringLiteral("Actualiser (F5)"));
    m_refresh->setFlat(true);
    Style::setFont(m_refresh, 21);
    connect(m_refresh, &QPushButton::clicked, this, &PaiementsPage::loadPaiements);
    barRow->addWidget(m_refresh);

    // The order of these labels is the order of the pages in m_stack, since the tab index is
    // passed on unchanged as the stack index. Moving one means moving the other, and
    // kPaiementsTabQr with them.
    m_tabs = CaisseWidgets::tabBar(this, QStringLiteral("paiementsTabs"),
                                   {QStringLiteral("Paiements"), QStringLiteral("Cashout"), QStringLiteral("▦ QR Code")});
    root->addWidget(m_tabs);

    m_totals = new QWidget(this);
    m_totals->setObjectName(QStringLiteral("totalsBand"));
    // Constructing a layout with a widget installs it there, so rebuild can reach it through
    // m_totals->layout(). The two list holders rely on the same thing.
    new QVBoxLayout(m_totals);
    m_totals->layout()->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_totals);

    m_stack = new QStackedWidget(this);
    m_paiementsHolder = new QWidget(m_stack);
    m_paiementsHolder->setObjectName(QStringLiteral("paiementsTab"));
    new QVBoxLayout(m_paiementsHolder);
    m_cashoutsHolder = new QWidget(m_stack);
    m_cashoutsHolder->setObjectName(QStringLiteral("cashoutsTab"));
    new QVBoxLayout(m_cashoutsHolder);
    m_qrHolder = new QWidget(m_stack);
    auto *qrLayout = new QVBoxLayout(m_qrHolder);
    qrLayout->setContentsMargins(0, 0, 0, 0);
    // Only the two lists get a margin; the QR holder keeps zero margins, so its tab fills the
    // whole page area.
    for (QWidget *holder : {m_paiementsHolder, m_cashoutsHolder})
        holder->layout()->setContentsMargins(12, 4, 12, 12);
    m_stack->addWidget(m_paiementsHolder);
    m_stack->addWidget(m_cashoutsHolder);
    m_stack->addWidget(m_qrHolder);
    root->addWidget(m_stack, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);

    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 works only while the focus is on this page or one of its children, so it does not fire
    // for another page of the same window.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        // The refresh button is disabled during a load, but the shortcut is not tied to it and
        // needs its own test to avoid starting a second request.
        if (!isLoading())
            loadPaiements();
    });

    // Comes before rebuild, because the cards built there compare authors with m_uid and m_token
    // to write "Moi".
    loadUserData();
    rebuild();
}

// A page can be shown many times. The test on m_qrTab makes the QR tab only when there is none, so
// later shows keep the existing one.
void PaiementsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The layout follows the window's width (desktop or not): the QR tab is
    // built once the page knows it.
    if (!m_qrTab) {
        // The business type was read by loadUserData in the constructor, while the shop id is read
        // from the session now. An absent value is passed as the empty text.
        m_qrTab = new PaymentQrTab(CurrentSession::shopId().value_or(QString()), m_typebise.value_or(QString()),
                                   PlatformAdaptive::isDesktop(this), m_qrHolder);
        m_qrHolder->layout()->addWidget(m_qrTab);
        // The shop id is read again at each click rather than captured, so the PDF is made for the
        // shop that is current at that moment.
        connect(m_qrTab, &PaymentQrTab::pdfRequested, this, [this] { downloadQrCodePdf(CurrentSession::shopId().value_or(QString())); });
    }
}

int PaiementsPage::currentTab() const
{
    return m_tabs->currentIndex();
}

void PaiementsPage::setCurrentTab(int index)
{
    m_tabs->setCurrentIndex(index);
}

// The delays belong to the file, not to a page: a change applies to all pages and lasts until the
// next call.
void PaiementsPage::setCaptureDelaysForTesting(int afterTabMs, int afterFrameMs)
{
    gQrAfterTabMs = afterTabMs;
    gQrAfterFrameMs = afterFrameMs;
}

// Takes a copy of the session's identity for the page. Requests do not use this copy:
// loadPaiements and createCashout read the token from the session each time.
void PaiementsPage::loadUserData()
{
    m_token = CurrentSession::token();
    const std::optional<QString> uid = CurrentSession::uid();
    // Without a uid the token stands in for it, so m_uid is empty only when both are absent.
    // authorLabel depends on this.
    m_uid = uid ? uid : m_token;
    m_typebise = CurrentSession::businessType();
    m_userDataLoaded = true;
}

// Opens or closes one load and redraws the lists, leaving the totals as they are, since starting
// or failing a load does not change the entries.
void PaiementsPage::setLoading(bool starting)
{
    // A count rather than a flag, because loads can overlap: after a cash-out a reload may start
    // while another runs. Two starts give 2, the first end gives 1 and the page is still loading,
    // the second gives 0. The floor keeps an extra end from making the count negative.
    m_loads = std::max(0, m_loads + (starting ? 1 : -1));
    m_refresh->setEnabled(!isLoading());
    rebuildLists();
}

// Recreates everything that depends on m_paiements, so it must run after each change to that list.
// The old band is cleared first, otherwise a second one would be added under it.
void PaiementsPage::rebuild()
{
    CaisseWidgets::clear(m_totals);
    auto *band = new QWidget(m_totals);
    auto *v = new QVBoxLayout(band);
    v->setContentsMargins(12, 10, 12, 4);
    v->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QColor primary = AppTheme::primaryColors().value(0);
    // Received minus cashed out, so it can be negative: 10000 received and 13000 cashed out give
    // -3000, shown in red. A balance of zero takes the blue of the positive case.
    const qint64 solde = PaiementEntry::solde(m_paiements);
    row->addWidget(buildTotalCard(PaiementEntry::totalRecu(m_paiements), primary, Style::Tone::Accent, QStringLiteral("▭"),
                                  QStringLiteral("TOTAL REÇU"), QStringLiteral("totalRecuAmount"), false));
    row->addWidget(buildTotalCard(PaiementEntry::totalCashout(m_paiements), AppTheme::hue(Hue::Green),
                                  Style::Tone::Income, QStringLiteral("¤"), QStringLiteral("CASHOUT"), QStringLiteral("totalCashoutAmount"), false));
    v->addLayout(row);
    v->addWidget(buildTotalCard(solde,
                                solde < 0 ? AppTheme::hue(Hue::Red) : AppTheme::hue(Hue::Blue),
                                solde < 0 ? Style::Tone::Expense : Style::Tone::Info, QStringLiteral("☷"), QStringLiteral("SOLDE"), QStringLiteral("soldeAmount"), true));
    m_totals->layout()->addWidget(band);
    rebuildLists();
}

// Makes a card of two layers, an opaque surface with the border and a faint tint of the colour
// inside it, then puts the caption above the amount pill. The card has no parent yet; the layout
// that receives it gives it one.
QWidget *PaiementsPage::buildTotalCard(qint64 amount, const QColor &colour, Style::Tone tone, const QString &glyph, const QString &label,
                                       const QString &objectName, bool highlighted)
{
    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("totalCard"));
    // On the card surface, so that the colour's tint reads the same way in both modes.
    card->setFill(ColorRole::Surface);
    card->setBorder(colour, highlighted ? 0.5 : 0.2, highlighted ? 2 : 1);
    auto *tintLayer = new TintFrame(card);
    tintLayer->setFill(colour, highlighted ? 0.14 : 0.07);
    tintLayer->setRadius(11);
    auto *outer = new QVBoxLayout(card);
    // The margins equal the border's width, 2 when highlighted and 1 otherwise, so the tint layer
    // starts inside the border instead of covering it.
    outer->setContentsMargins(highlighted ? 2 : 1, highlighted ? 2 : 1, highlighted ? 2 : 1, highlighted ? 2 : 1);
    outer->addWidget(tintLayer);
    auto *v = new QVBoxLayout(tintLayer);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(6);
    auto *top = new QHBoxLayout;
    TintBadge *icon = CaisseWidgets::disc(glyph, ColorRole::Text, colour, 0.18, 24, 0, tintLayer);
    top->addWidget(icon);
    top->addWidget(CaisseWidgets::text(label, tone, tintLayer, 12, Style::Weight::Bold), 1);
    v->addLayout(top);
    // A negative balance shows as such: "-3.000f", never "0f".
    const QString text = amount == 0 ? QStringLiteral("0f") : PaiementEntry::moneyText(amount);
    TintBadge *pill = CaisseWidgets::pill(text, colour, PaiementEntry::darkerColor(colour), 8, QMargins(10, 4, 10, 4),
                                          tintLayer);
    pill->setObjectName(objectName);
    Style::setFont(pill, highlighted ? 19 : 16, Style::Weight::Bold);
    v->addWidget(pill, 0, Qt::AlignLeft);
    return card;
}

// Both lists are redone together because they share m_paiements and the loading state. Each holder
// is emptied first so that it contains a single view.
void PaiementsPage::rebuildLists()
{
    CaisseWidgets::clear(m_paiementsHolder);
    CaisseWidgets::clear(m_cashoutsHolder);
    m_paiementsHolder->layout()->addWidget(buildList(false));
    m_cashoutsHolder->layout()->addWidget(buildList(true));
}

// Returns one of three views: a progress bar while a load runs, a message when no entry belongs to
// this tab, or the scrolling cards. The result has no parent until rebuildLists adds it to a
// holder.
QWidget *PaiementsPage::buildList(bool cashouts)
{
    // Loading comes before the entries, so both tabs hide their cards during a refresh. After a
    // failed load the cards come back from m_paiements, which was not touched.
    if (isLoading()) {
        auto *holder = new QWidget;
        auto *v = new QVBoxLayout(holder);
        auto *progress = new QProgressBar(holder);
        progress->setObjectName(QStringLiteral("loadingIndicator"));
        // A range of 0 to 0 makes Qt draw a busy bar with no percentage, as the load has no
        // measurable progress.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(220);
        v->addStretch(1);
        v->addWidget(progress, 0, Qt::AlignCenter);
        v->addStretch(1);
        return holder;
    }
    QList<Json> shown;
    for (const Json &entry : m_paiements) {
        // Keeps the entries whose nature matches the tab. The loop preserves the order of
        // m_paiements, so the filtered list needs no sorting of its own.
        if (PaiementEntry::isCashout(entry) == cashouts)
            shown.append(entry);
    }
    if (cashouts) {
        for (const Json &entry : shown)
            Log::info(QStringLiteral("[Paiements] Cashout trouvé: client=%1, mode=%2, montant=%3")
                          .arg(PaiementEntry::text(entry, "client"), PaiementEntry::text(entry, "mode"),
                               PaiementEntry::text(entry, "montant")));
        Log::info(QStringLiteral("[Paiements] Cashouts filtrés pour affichage: %1").arg(shown.size()));
    }
    if (shown.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(cashouts ? QStringLiteral("emptyCashouts") : QStringLiteral("emptyPaiements"));
        auto *v = new QVBoxLayout(empty);
        v->addStretch(1);
        TintBadge *icon = CaisseWidgets::disc(cashouts ? QStringLiteral("∅") : QStringLiteral("▭"),
                                              ColorRole::SecondaryText, ColorRole::SurfaceVariant, 1.0, 72, 30, empty);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = CaisseWidgets::text(cashouts ? QStringLiteral("Aucun cashout") : QStringLiteral("Aucun paiement"),
                                          Style::Tone::Secondary, empty, 17, Style::Weight::Bold);
        title->setAlignment(Qt::AlignCenter);
        v->addWidget(title);
        auto *line = CaisseWidgets::text(cashouts ? QStringLiteral("Aucun paiement en espèces pour le moment")
                                                  : QStringLiteral("Aucun paiement reçu pour le moment"),
                                         Style::Tone::Hint, empty);
        line->setAlignment(Qt::AlignCenter);
        v->addWidget(line);
        v->addStretch(1);
        return empty;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(cashouts ? QStringLiteral("cashoutsList") : QStringLiteral("paiementsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    // The viewport paints its own background by default; turning that off lets the page's surface
    // show between the cards.
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("paiementsListBody"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(8);
    for (const Json &entry : shown)
        v->addWidget(buildCard(entry));
    // Takes the remaining height, so a short list keeps its cards at the top instead of spreading
    // them out.
    v->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// The empty text means that no author is to be shown: either the entry has none or the users' box
// could not be read. An author who matches no user, or a user without a name, reads "Utilisateur".
QString PaiementsPage::authorLabel(const QString &auteur) const
{
    if (auteur.isEmpty())
        return QString();
    // The token is tested only when m_uid is set. This misses nothing, because loadUserData puts
    // the token in m_uid when there is no uid.
    if (m_uid && (auteur == *m_uid || (m_token && auteur == *m_token)))
        return QStringLiteral("Moi");
    auto users = Boxes::getUsers();
    if (!users.ok())
        return QString();
    for (const auto &user : users.value().values()) {
        if (!user)
            continue;
        // An entry's author may be recorded as any of these three identifiers. Absent ones become
        // the empty text, which cannot match since an empty author has already returned.
        if (user->auteur.value_or(QString()) == auteur || user->token.value_or(QString()) == auteur ||
            user->uid.value_or(QString()) == auteur) {
            const QString nom = paiementsUserName(*user);
            return nom.isEmpty() ? QStringLiteral("Utilisateur") : nom;
        }
    }
    return QStringLiteral("Utilisateur");
}

// Builds the card of one entry: operator badge on the left, title and details in the middle,
// amount on the right. The users' box is consulted to turn the client's uid into a name and, when
// needed, a phone.
QWidget *PaiementsPage::buildCard(const Json &entry)
{
    const QString mode = PaiementEntry::text(entry, "mode");
    const PaiementEntry::Kind kind = PaiementEntry::kindOf(mode);
    const QColor colour = PaiementEntry::kindColor(kind);
    bool isNumber = false;
    // This number serves the log only; the kind comes from kindOf on the raw text. A mode such as
    // "wave" is not a number and is logged with code 0.
    const int code = mode.toInt(&isNumber);
    Log::info(QStringLiteral("[Paiements] Carte: mode=%1, code=%2, minuscules=%3")
                  .arg(mode)
                  .arg(isNumber ? code : 0)
                  .arg(mode.toLower()));

    QString name;
    QString fallbackPhone;
    const QString client = PaiementEntry::text(entry, "client");
    // The client "s" marks a cash-out and is not a user's uid, so there is nobody to look up.
    if (!client.isEmpty() && client != QStringLiteral("s")) {
        auto users = Boxes::getUsers();
        if (users.ok()) {
            for (const auto &user : users.value().values()) {
                if (user && user->uid.value_or(QString()) == client) {
                    const QString nom = paiementsUserName(*user);
                    // A name stored as the words "aucun" or "null" counts as no name, so the title
                    // falls through to the phone.
                    if (!nom.isEmpty() && nom != QStringLiteral("aucun") && nom != QStringLiteral("null"))
                        name = nom;
                    // Kept even when the name was rejected, because the phone may then become the
                    // title.
                    fallbackPhone = user->telephone.value_or(QString());
                    break;
                }
            }
        }
    }
    QString phone = PaiementEntry::phone(entry);
    // The phone written in the entry wins; the user's own is used only when the entry has none.
    if (phone.isEmpty())
        phone = fallbackPhone;
    // First the name, then the phone, then "Particulier". With no name and the phone 770000000,
    // the title is 770000000.
    const QString titleText = !name.isEmpty() ? name : (!phone.isEmpty() ? phone : QStringLiteral("Particulier"));

    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("paiementCard"));
    const bool standsOut = PaiementEntry::isOperatorCode(mode);
    card->setFill(ColorRole::Surface);
    if (standsOut)
        card->setBorder(colour, 1.0, 2);
    else
        card->setBorder(ColorRole::Border);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);

    QLabel *badge = nullptr;
    if (PaiementEntry::kindHasLogo(kind)) {
        badge = new QLabel(card);
        badge->setFixedSize(44, 44);
        badge->setAlignment(Qt::AlignCenter);
        // The logo is drawn for the screen's pixel ratio, so it stays sharp where one logical
        // pixel covers several real ones.
        badge->setPixmap(OperatorBadge::pixmap(kind, 44, devicePixelRatioF()));
    } else {
        // The glyph in the role of its kind, so that it reads in both modes.
        const bool cash = kind == PaiementEntry::Kind::Cash;
        badge = CaisseWidgets::disc(cash ? QStringLiteral("¤") : QStringLiteral("▭"),
                                    cash ? ColorRole::Income : ColorRole::Accent, colour, 0.15, 44, 18, card);
    }
    badge->setObjectName(QStringLiteral("operatorBadge"));
    badge->setProperty("kind", PaiementEntry::kindName(kind));
    row->addWidget(badge);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = CaisseWidgets::text(titleText, Style::Tone::Text, card, 15, Style::Weight::Bold,
                                      QStringLiteral("paiementTitle"));
    texts->addWidget(title);

    QStringList details;
    const QString rawDate = PaiementEntry::text(entry, "date");
    const std::optional<QDateTime> when = PaiementEntry::date(entry);
    // A date that cannot be parsed is shown as it was received rather than dropped.
    details << QStringLiteral("◷ ") + (when ? when->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : rawDate);
    // The phone is a detail only when the title is a name. Without a name the phone is already the
    // title and would appear twice.
    if (!name.isEmpty() && !phone.isEmpty() && phone != name)
        details << QStringLiteral("☏ ") + phone;
    const QString vid = PaiementEntry::text(entry, "vid");
    if (!vid.isEmpty())
        details << QStringLiteral("№ ") + vid;
    const QString author = authorLabel(PaiementEntry::text(entry, "auteur"));
    if (!author.isEmpty())
        details << QStringLiteral("☺ ") + author;
    auto *detail = CaisseWidgets::text(details.join(QStringLiteral("   ")), Style::Tone::Secondary, card, 12,
                                       Style::Weight::Normal, QStringLiteral("paiementDetail"));
    detail->setTextInteractionFlags(Qt::NoTextInteraction);
    detail->setMinimumWidth(10);
    // With the Ignored policy the text's own length no longer counts in the layout, so a long line
    // of details cannot widen the card or push the amount out of view. The note below does the
    // same.
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(detail);
    const QString notes = PaiementEntry::text(entry, "notes");
    if (!notes.isEmpty()) {
        auto *note = CaisseWidgets::text(QStringLiteral("✎ ") + notes, Style::Tone::Secondary, card, 12,
                                         Style::Weight::Normal, QStringLiteral("paiementNote"));
        QFont italic = note->font();
        italic.setItalic(true);
        note->setFont(italic);
        note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(note);
    }
    // The texts take all the spare width, which keeps the amount against the right edge.
    row->addLayout(texts, 1);

    TintBadge *pill = CaisseWidgets::pill(PaiementEntry::moneyText(PaiementEntry::amount(entry)), colour,
                                          PaiementEntry::darkerColor(colour), 8, QMargins(10, 5, 10, 5), card);
    pill->setObjectName(QStringLiteral("paiementAmount"));
    Style::setFont(pill, 0, Style::Weight::Bold);
    row->addWidget(pill);
    return card;
}

// Fetches the whole list again and replaces the page's entries only after a readable answer; a
// failure leaves the former ones in place. The callbacks do nothing once the page is gone or no
// longer shown.
void PaiementsPage::loadPaiements()
{
    setLoading(true);
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // Without a token or a shop no request can be made, and the load ends with no message to the
    // user.
    if (token.isEmpty() || shopId.isEmpty()) {
        setLoading(false);
        return;
    }
    QPointer<PaiementsPage> self(this);
    InternetHelper::instance().hasConnection(this, [self, token, shopId](bool online) {
        if (!self || !StillShown::isShown(self))
            return;
        if (!online) {
            self->setLoading(false);
            self->showError(QStringLiteral("Pas de connexion internet"));
            return;
        }
        ApiClient::instance().send(PaiementsExchange::request(token, shopId), self, [self](const ApiReply &reply) {
            if (!self || !StillShown::isShown(self))
                return;
            // A timeout is also a reply without an answer. It is let through here so that the next
            // step reports it as status 408 with the server errors.
            if (!reply.answered() && !reply.timedOut) {
                self->setLoading(false);
                self->showError(QStringLiteral("Erreur: ") + reply.error);
                return;
            }
            const int status = reply.timedOut ? 408 : reply.status;
            if (status != 200) {
                self->setLoading(false);
                self->showError(QStringLiteral("Erreur serveur: ") + QString::number(status));
                return;
            }
            const PaiementsExchange::Reading reading = PaiementsExchange::read(reply.body);
            // An ignored answer ends the load quietly: the current entries stay and nothing is
            // shown, unlike an unreadable one, which is logged and reported.
            if (reading.outcome == PaiementsExchange::Reading::Outcome::Ignored) {
                self->setLoading(false);
                return;
            }
            if (reading.outcome == PaiementsExchange::Reading::Outcome::Unreadable) {
                Log::error(QStringLiteral("[Paiements] Réponse illisible: %1").arg(reading.error));
                self->setLoading(false);
                self->showError(QStringLiteral("Erreur lors du chargement des paiements"));
                return;
            }
            QList<Json> joined = reading.paiements;
            // The answer's two lists become one. From here on, isCashout alone decides an entry's
            // tab and total, not the list it came from.
            joined.append(reading.cashouts);
            int marked = 0;
            // Counted by the page's own rule, so the log lets one compare the cash-outs the server
            // listed with those the screen will show.
            for (const Json &entry : joined)
                marked += PaiementEntry::isCashout(entry) ? 1 : 0;
            Log::received(QStringLiteral("[Paiements] %1 paiements, %2 cashouts, %3 entrées, dont %4 cashouts (client \"s\")")
                              .arg(reading.paiements.size())
                              .arg(reading.cashouts.size())
                              .arg(joined.size())
                              .arg(marked));
            self->m_paiements = PaiementEntry::sorted(joined);
            // Lowers the count directly instead of calling setLoading(false), which would build
            // the lists once more just before rebuild does. It has to come before rebuild, or
            // buildList would still see a load and draw the progress bar.
            self->m_loads = std::max(0, self->m_loads - 1);
            self->m_refresh->setEnabled(!self->isLoading());
            self->rebuild();
        });
    });
}

void PaiementsPage::showCashoutDialog()
{
    QPointer<PaiementsPage> self(this);
    // The callback needs the dialog, but the dialog is constructed with the callback. This shared
    // cell is captured while empty and filled just after construction, and the callback reads it
    // only when the form is submitted. It holds a QPointer, so it does not keep the dialog alive.
    auto holder = std::make_shared<QPointer<CashoutDialog>>();
    auto *dialog = new CashoutDialog(PlatformAdaptive::isDesktop(this), [self, holder](const Cashout::Fields &fields) {
        if (self)
            self->createCashout(fields, *holder);
    });
    *holder = dialog;
    ModalDialog::open(this, dialog, false);
}

// Sends one cash-out. The local refusals and the server's reply all end in finish, so the form is
// closed and the result announced in one place.
void PaiementsPage::createCashout(const Cashout::Fields &fields, QPointer<CashoutDialog> dialog)
{
    QPointer<PaiementsPage> self(this);
    // Closes the form, then says what happened; a confirmed or doubtful
    // cash-out reloads the list, the only place the money shows.
    auto finish = [self, dialog, fields](const Cashout::Answer &answer) {
        // A page that is gone or hidden gets no message and starts no reload, even if the cash-out
        // went through.
        if (!self || !StillShown::isShown(self))
            return;
        // The user may have closed the form while the request was running; the QPointer is then
        // null and there is no layer to close.
        if (dialog) {
            if (ModalLayer *layer = ModalLayer::of(dialog))
                layer->done();
        }
        switch (answer.outcome) {
        case Cashout::Answer::Outcome::Accepted: {
            Log::ok(QStringLiteral("[Paiements] %1").arg(answer.message));
            DazozFormat format;
            self->showSuccess(QStringLiteral("Cashout de ") + format(fields.amount) +
                              QStringLiteral("f créé avec succès via ") + Cashout::operatorName(fields.code));
            self->loadPaiements();
            break;
        }
        // The request was sent but its answer cannot be understood, so the money may have moved.
        // The error is shown and the list reloaded to find out.
        case Cashout::Answer::Outcome::Unreadable:
            self->showError(answer.message);
            self->loadPaiements();
            break;
        // Also the outcome of the checks made below before sending: missing token or shop, no
        // connection, invalid operator. Nothing was created, so the list is not reloaded.
        case Cashout::Answer::Outcome::Refused:
            self->showError(answer.message);
            break;
        }
    };

    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString deviceId = extractDeviceId(CurrentSession::device());
    if (token.isEmpty() || shopId.isEmpty()) {
        finish({Cashout::Answer::Outcome::Refused, QStringLiteral("Erreur: Token ou shopid manquant")});
        return;
    }
    InternetHelper::instance().hasConnection(this, [self, finish, fields, token, shopId, deviceId](bool online) {
        // Only the page's existence is tested here, unlike in loadPaiements: a page that is merely
        // hidden still sends the cash-out the user confirmed, and finish makes the test for being
        // shown.
        if (!self)
            return;
        if (!online) {
            finish({Cashout::Answer::Outcome::Refused, QStringLiteral("Pas de connexion internet")});
            return;
        }
        // Cash-outs exist only for codes 3 and 4. A card (1) or PayPal (2) is refused here, before
        // any request is built.
        if (fields.code != PaiementEntry::codeOrangeMoney && fields.code != PaiementEntry::codeWave) {
            finish({Cashout::Answer::Outcome::Refused,
                    QStringLiteral("Mode de paiement invalide. Doit être 3 (Orange Money) ou 4 (Wave)")});
            return;
        }
        Log::sent(QStringLiteral("[Paiements] Cashout %1 de %2").arg(Cashout::operatorName(fields.code)).arg(fields.amount));
        const ApiRequest request = Cashout::request(fields, token, shopId, deviceId);
        ApiClient::instance().send(request, self, [finish](const ApiReply &reply) {
            // The body may name the recipient's phone or a token: its size only.
            Log::received(QStringLiteral("[Paiements] Réponse cashout: statut %1, %2 octets").arg(reply.status).arg(reply.body.size()));
            finish(Cashout::read(reply));
        });
    });
}

// Brings the QR tab forward if needed, waits for it to be drawn, then has writeQrPdf capture it.
// An empty shop id does nothing, since both the link and the file name depend on it.
void PaiementsPage::downloadQrCodePdf(const QString &shopId)
{
    if (shopId.isEmpty())
        return;
    const QString boutique = CurrentSession::shopName().value_or(QString());
    const QString title = boutique.isEmpty() ? QStringLiteral("Boutique") : boutique;
    QPointer<PaiementsPage> self(this);
    auto capture = [self, shopId, title] {
        if (!self || !StillShown::isShown(self))
            return;
        // This wait lets the card be painted before it is captured. The page is checked again
        // afterwards because the user can leave in the meantime.
        QTimer::singleShot(gQrAfterFrameMs, self, [self, shopId, title] {
            if (!self || !StillShown::isShown(self))
                return;
            self->writeQrPdf(shopId, title);
        });
    };
    // The card has to be visible to be captured, so another tab is switched first and given its
    // own delay. On the QR tab only the drawing delay applies.
    if (currentTab() != kPaiementsTabQr) {
        setCurrentTab(kPaiementsTabQr);
        QTimer::singleShot(gQrAfterTabMs, this, capture);
    } else {
        capture();
    }
}

// Runs in three steps, capture, PDF bytes, then file, and opens the result. A failed capture is
// only logged: the empty image still goes to PaymentQr::pdf with the link, and the error text
// alone decides between success and failure.
void PaiementsPage::writeQrPdf(const QString &shopId, const QString &title)
{
    QByteArray png;
    QWidget *card = m_qrTab ? m_qrTab->card() : nullptr;
    // A card on a tab that is not current is not visible, which happens if the user changes tab
    // during the delays.
    if (card && card->isVisible())
        png = WidgetCapture::capturePng(card, 3.0);
    else
        Log::warn(QStringLiteral("[Paiements] Carte QR introuvable (onglet %1): la vue n'est peut-être pas visible").arg(currentTab()));
    if (card && png.isEmpty())
        Log::error(QStringLiteral("❌ Erreur capture QR Code: capture vide"));

    // Read once, so that the date given to the PDF and the time the file name starts from belong
    // to the same instant.
    const QDateTime now = Clock::now();
    QString error;
    const QByteArray bytes = PaymentQr::pdf(title, png, PaymentQr::link(shopId), now.date(), &error);
    QString path;
    // Skipped when making the PDF has already failed, so the first error is kept and no file is
    // written from unusable bytes.
    if (error.isEmpty())
        path = PaymentQr::writeNewFile([&shopId](qint64 ms) { return PaymentQr::pdfPath(shopId, ms); },
                                       now.toMSecsSinceEpoch(), bytes, &error);
    if (!error.isEmpty()) {
        Log::write(QStringLiteral("❌ Erreur génération PDF: ") + error);
        showSnackBar(this, QStringLiteral("Erreur lors de la génération du PDF: ") + error, SnackBar::Kind::Error, 3000);
        return;
    }
    Log::ok(QStringLiteral("[Paiements] PDF du QR code écrit: %1").arg(path));
    FileOpener::open(path);
    showSnackBar(this, QStringLiteral("PDF généré avec succès ! Utilisez les options de partage de votre appareil."),
                 SnackBar::Kind::Success, 3000);
}

// Leaves the duration to the snack bar's default, whereas showSuccess asks for 2 seconds.
void PaiementsPage::showError(const QString &text)
{
    showSnackBar(this, text, SnackBar::Kind::Error);
}

void PaiementsPage::showSuccess(const QString &text)
{
    showSnackBar(this, text, SnackBar::Kind::Success, 2000);
}
