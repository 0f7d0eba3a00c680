// The sheets and dialogs of the service sale screen: payment modes,
// complement, reduction, customer choice and appointments.
#include "common/session/session.h"
#include "vente/service_vente/service_vente_page.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/preferences.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/service_vente/service_vente_customer.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/vente_hooks.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

QLabel *bold(const QString &text, int px, QWidget *parent)
{
    return Style::label(text, Style::Tone::Text, px, Style::Weight::Bold, parent);
}

QFrame *tileBox(QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("tileBox"));
    Style::setSurface(box, Style::Surface::Subtle);
    return box;
}

// Ends the layer that holds `w` without a result. A widget that sits in no layer is left alone, so
// the call may be repeated.
void closeServiceLayerOf(QWidget *w)
{
    if (auto *layer = ModalLayer::of(w))
        layer->done();
}

} // namespace

// Runs in two stages. The guards and the form check come first, then a sheet with one card per
// payment mode opens. If the received amount covers the total, the chosen mode goes straight to
// the recorder. If not, alertComplement() asks how the rest is paid: a total of 10 000 with 4 000
// received leaves 6 000. Closing the sheet without a tap changes nothing, because the payment flag
// is raised only by a card.
void ServiceVentePage::showPaymentMethodsDialog()
{
    ServiceVenteState &st = *m_state;
    // Either flag means a sale is already under way; a second sheet would let the same cart be
    // paid twice.
    if (st.isCreatingVente() || st.isPaymentInProgress())
        return;
    // Shows its own message under the received amount, so the sheet simply stays closed when the
    // field is not valid.
    if (!validateCartForm())
        return;
    // Taken once, when the sheet opens. The card handlers capture this figure and do not compute
    // the cart again.
    const qint64 total = st.computeCartTotals().total;
    const bool desktop = PlatformAdaptive::isDesktop(this);

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("servicePaymentSheet"));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(20, 10, 20, 20);
    v->setSpacing(12);
    auto *handle = new QFrame(sheet);
    handle->setFixedSize(40, 4);
    Style::setColors(handle, {}, AppTheme::color(ColorRole::Border), 2);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    v->addWidget(bold(QStringLiteral("Le client a payé par:"), 18, sheet));
    auto *box = tileBox(sheet);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(12, 12, 12, 12);
    // The index gives the cell: with 4 columns, mode 5 goes to row 1, column 1; with 2 columns it
    // goes to row 2, column 1.
    const int columns = desktop ? 4 : 2;
    grid->setSpacing(desktop ? 16 : 12);
    // The amount is read once, as the cards are built.
    const qint64 received = Money::readTyped(st.montantRecuController.text(), Money::Typed::ZeroAllowed).value_or(0);
    // One flag for all the cards: each handler copies the pointer, not the bool, so the first
    // accepted tap blocks the other cards too.
    auto marked = std::make_shared<bool>(false);
    // Turns null when the page is destroyed. The handlers test it before they reach the state
    // through it.
    QPointer<ServiceVentePage> self = this;
    const auto modes = PaymentSheet::modes();
    QList<QPushButton *> cards;
    for (int i = 0; i < modes.size(); ++i) {
        const PaymentSheet::Mode mode = modes[i];
        auto *card = CheckoutDialogs::paymentModeTile(mode, QStringLiteral("paymentCard") + mode.key, box);
        card->setMinimumHeight(desktop ? 96 : 80);
        cards << card;
        grid->addWidget(card, i / columns, i % columns);
        connect(card, &QPushButton::clicked, this, [self, card, mode, marked, total, received] {
            if (!self)
                return;
            ServiceVenteState &s = self->state();
            // The state is tested again here, since it may have changed between the opening of the
            // sheet and the tap.
            if (s.isCreatingVente() || s.isPaymentInProgress() || *marked)
                return;
            // Raised before the sheet closes, so that no second payment can start while the
            // complement dialog is on its way. In refresh() this flag disables the validate button
            // and shows its spinner.
            s.setPaymentInProgress(true);
            *marked = true;
            card->setEnabled(false);
            closeServiceLayerOf(card);
            // Can be zero or negative when the customer gives too much; only a positive rest leads
            // to the complement dialog.
            const qint64 remaining = total - received;
            if (received < total) {
                // A zero timer waits for the event loop, so the sheet's closing call returns
                // before the dialog opens. With the page as its context, the timer is dropped if
                // the page is destroyed first.
                QTimer::singleShot(0, self, [self, remaining, key = mode.key] {
                    if (self && StillShown::isShown(self))
                        self->alertComplement(remaining, key);
                });
                return;
            }
            // The mode must be in the state before the recorder starts, as createVente() is given
            // no argument that carries it.
            s.setPaymentMode(mode.key);
            self->recorder().createVente();
        });
    }
    v->addWidget(box);
    BottomSheet::open(this, sheet, true, true);
}

// Asks for a second mode to cover `remaining`, the part of the total that the first mode leaves
// open. It is entered with the payment-in-progress flag raised. A choice records the split and
// starts the sale, while closing without one lowers the flag again, so the cashier can go back to
// the cart.
void ServiceVentePage::alertComplement(qint64 remaining, const QString &firstMode)
{
    ServiceVenteState &st = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // Tells the finished handler at the end why the dialog closed: by a choice or by dismissal.
    auto choiceMade = std::make_shared<bool>(false);
    QPointer<ServiceVentePage> self = this;

    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("serviceComplementDialog"));
    // A wide window gets a fixed cap; elsewhere the dialog takes 92 % of the page, for example 368
    // of 400.
    const int maxWidth = desktop ? 560 : int(width() * 0.92);
    w->setMaximumWidth(maxWidth);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(bold(QStringLiteral("Compléter le paiement"), 18, w));
    auto *subRow = new QHBoxLayout;
    auto *info = new QLabel(w);
    info->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Info, 14, AppTheme::color(ColorRole::SecondaryText)));
    subRow->addWidget(info);
    auto *sub = Style::label(QStringLiteral("Somme restante"), Style::Tone::Secondary, 14, Style::Weight::Normal, w);
    subRow->addWidget(sub, 1);
    titles->addLayout(subRow);
    head->addLayout(titles, 1);
    auto *close = new QPushButton(w);
    close->setObjectName(QStringLiteral("complementClose"));
    close->setIcon(VenteIcons::icon(VenteIcons::Icon::Close, 18, AppTheme::color(ColorRole::Text)));
    close->setFixedSize(32, 32);
    Style::setButton(close, Style::Button::Subtle);
    Style::setShape(close, 16, 0, 0);
    connect(close, &QPushButton::clicked, w, [w] { closeServiceLayerOf(w); });
    head->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(head);

    auto *banner = CheckoutUi::brandBox(QStringLiteral("complementBanner"), w);
    auto *bh = new QHBoxLayout;
    auto *remainingLabel = bold(QStringLiteral("Montant restant"), 15, banner);
    Style::setTone(remainingLabel, Style::Tone::OnPrimary);
    bh->addWidget(remainingLabel, 1);
    auto *amount = bold(st.format(remaining) + QStringLiteral(" XOF"), 18, banner);
    amount->setObjectName(QStringLiteral("complementAmount"));
    Style::setTone(amount, Style::Tone::OnPrimary);
    bh->addWidget(amount);
    // The cast is unchecked: it holds only while brandBox() lays its box out with a QVBoxLayout.
    static_cast<QVBoxLayout *>(banner->layout())->addLayout(bh);
    v->addWidget(banner);
    v->addWidget(bold(QStringLiteral("Choisir le mode pour le complément"), 15, w));

    auto *box = tileBox(w);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(12, 12, 12, 12);
    const int columns = desktop ? 3 : 2;
    grid->setSpacing(desktop ? 12 : 10);
    // The first mode is left out, whatever the case of its letters, since the rest is to be paid
    // another way. The other modes keep their order.
    QList<PaymentSheet::Mode> tiles;
    for (const auto &m : PaymentSheet::modes())
        if (m.key.compare(firstMode, Qt::CaseInsensitive) != 0)
            tiles << m;
    // Comes last and behaves like a mode: its key travels through handleChoice() as the complement
    // mode.
    tiles << PaymentSheet::Mode{QStringLiteral("Réduction"), QString(), QStringLiteral("Réduction"), AppTheme::hue(Hue::Orange, 600)};
    // Turns the tapped key into a complete split payment: the first mode with its amount, the
    // complement mode with `remaining`. It works on the state as it is at the tap, not as it was
    // when the dialog opened.
    auto handleChoice = [self, choiceMade, remaining, firstMode, w](const QString &key) {
        *choiceMade = true;
        // The flag has to be raised before the layer closes. The finished handler reads it, and
        // would otherwise take this for a dismissal and release the payment while the sale is
        // being recorded.
        closeServiceLayerOf(w);
        if (!self || !StillShown::isShown(self))
            return;
        ServiceVenteState &s = self->state();
        const qint64 total = s.computeCartTotals().total;
        // What the first mode covers: a total of 10 000 with 6 000 remaining gives 4 000. The
        // clamp keeps it between 0 and the total, and std::clamp itself requires that the total is
        // not negative.
        const qint64 first = std::clamp<qint64>(total - remaining, 0, total);
        {
            // The braces matter: the batch covers the four writes and is destroyed before
            // createVente() runs.
            const ServiceVenteState::ChangeBatch batch(s);
            s.setPaymentMode(firstMode);
            s.setComplementMode(key);
            s.setComplementAmount(remaining);
            // The received amount is rewritten as plain digits, so the field agrees with the split
            // even if something else had been typed. The page mirrors this controller in its line
            // edit.
            s.montantRecuController.setText(QString::number(first));
        }
        self->recorder().createVente();
    };
    for (int i = 0; i < tiles.size(); ++i) {
        // Names stay ASCII: the written-off tile is "Reduction".
        const QString tileName = tiles[i].key == QStringLiteral("Réduction") ? QStringLiteral("Reduction") : tiles[i].key;
        // Only the object name uses the ASCII form; the handler below still captures the real key
        // with its accent.
        auto *tile = CheckoutDialogs::paymentModeTile(tiles[i], QStringLiteral("complementTile") + tileName, box);
        grid->addWidget(tile, i / columns, i % columns);
        // Only the creation flag is tested. The payment-in-progress flag is already up while this
        // dialog is open, so testing it as well would refuse every tap.
        connect(tile, &QPushButton::clicked, w, [self, handleChoice, key = tiles[i].key] {
            if (!self || self->state().isCreatingVente())
                return;
            handleChoice(key);
        });
    }
    v->addWidget(box);

    // `w` moves into a scroll area, so a long list of modes stays reachable on a low screen. The
    // close helper is still given `w` and finds the layer from there.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("complementScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(w);
    scroll->setMaximumHeight(int(height() * 0.88));
    // Content that fits is shown whole, with 4 px to spare; taller content stops at 88 % of the
    // page and scrolls. On a page 700 high the cap is 616: content of 500 asks for 504, content of
    // 800 for 616.
    scroll->setMinimumHeight(std::min(w->sizeHint().height() + 4, int(height() * 0.88)));
    ModalDialog *dialog = ModalDialog::open(this, scroll, !st.isCreatingVente());
    if (!dialog)
        return;
    // Only a dismissal gets past the test. Without this reset the flag would stay up and the
    // validate button would remain disabled.
    connect(dialog, &ModalLayer::finished, this, [self, choiceMade] {
        if (!self || !StillShown::isShown(self) || *choiceMade)
            return;
        self->state().setPaymentInProgress(false);
    });
}

// Edits the optional reduction of the sale. "Effacer", or OK on an empty field, removes it;
// "Annuler" leaves it as it was; OK stores an amount between 1 and the total before reduction. A
// refused amount keeps the dialog open with the reason under the field.
void ServiceVentePage::showReductionDialog()
{
    ServiceVenteState &st = *m_state;
    if (st.cartLines().empty())
        return;
    // The cap is the figure before any reduction, so one already set does not lower it: with 10
    // 000 here and 1 500 already taken off, the new amount may still go up to 10 000.
    const qint64 maximum = st.computeCartTotals().netPlusVat;
    QPointer<ServiceVentePage> self = this;

    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("serviceReductionDialog"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(10);
    auto *title = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("%"), w);
    Style::setTone(icon, Style::Tone::Warning);
    Style::setFont(icon, 18, Style::Weight::Bold);
    title->addWidget(icon);
    title->addWidget(bold(QStringLiteral("Réduction"), 18, w), 1);
    v->addLayout(title);
    v->addWidget(new QLabel(QStringLiteral("Total avant réduction : ") + st.format(maximum) + QStringLiteral(" F"), w));
    auto *caption = Style::label(QStringLiteral("Montant (F)"), Style::Tone::Secondary, 12, Style::Weight::Normal, w);
    v->addWidget(caption);
    auto *field = new QLineEdit(w);
    field->setObjectName(QStringLiteral("reductionField"));
    // Only a hint for on-screen keyboards. A physical keyboard can still enter anything, which is
    // why OK parses the text.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setMinimumHeight(40);
    if (st.reductionAmount())
        field->setText(QString::number(*st.reductionAmount()));
    v->addWidget(field);
    auto *error = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, w);
    error->setObjectName(QStringLiteral("reductionError"));
    error->hide();
    v->addWidget(error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *clear = new QPushButton(QStringLiteral("Effacer"), w);
    clear->setObjectName(QStringLiteral("reductionClear"));
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), w);
    cancel->setObjectName(QStringLiteral("reductionCancel"));
    auto *ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setObjectName(QStringLiteral("reductionOk"));
    Style::setButton(ok, Style::Button::Warning);
    Style::setButton(clear, Style::Button::Text);
    Style::setButton(cancel, Style::Button::Text);
    for (auto *b : {clear, cancel, ok}) {
        b->setMinimumHeight(38);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);

    // Shared by "Effacer" and by OK on an empty field, so both mean the same: no reduction at all,
    // rather than a reduction of zero.
    auto clearIt = [self, w] {
        closeServiceLayerOf(w);
        if (!self)
            return;
        self->state().setReduction(std::nullopt);
    };
    connect(clear, &QPushButton::clicked, w, clearIt);
    connect(cancel, &QPushButton::clicked, w, [w] { closeServiceLayerOf(w); });
    connect(ok, &QPushButton::clicked, w, [self, w, field, error, maximum, clearIt] {
        const QString text = field->text().trimmed();
        if (text.isEmpty()) {
            clearIt();
            return;
        }
        QString message;
        // A reading error comes back in `message`. The fallback 0 then goes no further, since a
        // non-empty message returns below.
        const qint64 value = Money::readTyped(text, Money::Typed::ZeroAllowed, &message).value_or(0);
        if (message.isEmpty() && value > maximum && self)
            message = QStringLiteral("Max ") + self->state().format(maximum) + QStringLiteral(" F");
        // Nothing has been stored at this point and the layer is still open, so the amount can be
        // corrected in place.
        if (!message.isEmpty()) {
            error->setText(message);
            error->show();
            return;
        }
        // From here on only the copied `value` is used; the field and the error label belong to
        // the layer that is closing.
        closeServiceLayerOf(w);
        if (!self)
            return;
        // A typed 0 is accepted but stored as no reduction, and the message below is skipped for
        // it.
        self->state().setReduction(value >= 1 ? std::optional<qint64>(value) : std::nullopt);
        if (value > 0 && StillShown::isShown(self))
            showSnackBar(self, QStringLiteral("Réduction ") + self->state().format(value) + QStringLiteral(" F appliquée"),
                         SnackBar::Kind::Warning, 2000);
    });
    ModalDialog::open(this, w);
    field->setFocus();
}

// Leads to the customer by one of two ways. A salon is asked first whether to take the directory
// or the appointments; any other shop goes straight to the directory.
void ServiceVentePage::selectClient()
{
    // Either test is enough. A session without a business type reads as empty text and leaves the
    // decision to the theme.
    const bool salon = CurrentSession::businessType().value_or(QString()) == QStringLiteral("3")
                       || AppTheme::isSalon();
    if (!salon) {
        openDirectoryPicker();
        return;
    }
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("clientChoiceDialog"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(w);
    icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::PersonAdd, 22, AppTheme::color(ColorRole::Accent)));
    head->addWidget(icon);
    head->addWidget(bold(QStringLiteral("Sélectionner un client"), 18, w), 1);
    v->addLayout(head);
    // Builds one large button whose click closes the dialog with `result`. That text is all the
    // finished handler below learns about the choice.
    auto panel = [w](const QString &name, const QString &title, const QString &line, bool gradient, const QString &result) {
        auto *b = new QPushButton(w);
        b->setObjectName(name);
        b->setMinimumHeight(70);
        Style::setSurface(b, gradient ? Style::Surface::Brand : Style::Surface::Subtle);
        auto *bv = new QVBoxLayout(b);
        bv->addWidget(bold(title, 15, b));
        bv->addWidget(Style::label(line, Style::Tone::Secondary, 14, Style::Weight::Normal, b));
        if (gradient)
            for (auto *l : b->findChildren<QLabel *>())
                Style::setTone(l, Style::Tone::OnPrimary);
        // The labels cover most of the button; letting the mouse through them makes the whole
        // panel react as one surface.
        for (auto *l : b->findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        QObject::connect(b, &QPushButton::clicked, w, [w, result] {
            if (auto *layer = ModalLayer::of(w))
                layer->done(result);
        });
        return b;
    };
    v->addWidget(panel(QStringLiteral("clientChoiceRepertoire"), QStringLiteral("Répertoire"),
                       QStringLiteral("Sélectionner depuis le répertoire"), false, QStringLiteral("addeur")));
    v->addWidget(panel(QStringLiteral("clientChoiceRendezVous"), QStringLiteral("Rendez-vous"),
                       QStringLiteral("Sélectionner depuis les rendez-vous"), true, QStringLiteral("rendezvous")));
    ModalDialog *dialog = ModalDialog::open(this, w);
    if (!dialog)
        return;
    QPointer<ServiceVentePage> self = this;
    // The text given to done() arrives here as a variant. "rendezvous" leads to the appointments,
    // any other value to the directory.
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        if (!self || !StillShown::isShown(self))
            return;
        // Queued: the dialog has finished closing before the next layer opens.
        QTimer::singleShot(0, self, [self, choice = result.toString()] {
            if (!self || !StillShown::isShown(self))
                return;
            if (choice == QStringLiteral("rendezvous"))
                self->selectClientFromRendezVous();
            else
                self->openDirectoryPicker();
        });
    });
}

// The customer arrives later through the callback, when the page may be gone or covered. In that
// case, or when the contact is empty, the current customer stays.
void ServiceVentePage::openDirectoryPicker()
{
    QPointer<ServiceVentePage> self = this;
    VenteHooks::pickCustomer(this, VenteHooks::PickerFlags{}, [self](const ContactInfo &info) {
        if (!self || !StillShown::isShown(self) || !info)
            return;
        self->state().setCustomer(info);
    });
}

// Offers the shop's appointments as cards, and a tap takes over both the appointment and its
// customer. The order is fixed: read the appointments, collect their customer ids, index only
// those users, then build the cards, which look their names up in that index.
void ServiceVentePage::selectClientFromRendezVous()
{
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const auto appointments = ServiceCustomer::appointmentsOfShop(shopId);
    if (appointments.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun rendez-vous avec client trouvé"), SnackBar::Kind::Warning, 4000);
        return;
    }
    // One index per opening: each card is a look-up, not a scan of the users.
    auto index = std::make_shared<ServiceCustomer::UserIndex>();
    // A set, so a customer with several appointments is asked for once.
    ServiceCustomer::UserIndex::TextSet wanted;
    for (const auto &entry : appointments)
        wanted.insert(entry.second->clientId.value_or(QString()));
    // If the users cannot be read, the index stays empty and the list still opens; its cards then
    // have no user to take a name or phone from.
    if (const auto users = Boxes::getUsers(); users.ok())
        index->build(users.value().values(), wanted);

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("rendezVousSheet"));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(16, 10, 16, 16);
    auto *handle = new QFrame(sheet);
    handle->setFixedSize(40, 4);
    Style::setColors(handle, {}, AppTheme::color(ColorRole::Border), 2);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *head = new QHBoxLayout;
    auto *title = bold(QStringLiteral("Sélectionner un client depuis les rendez-vous"), 16, sheet);
    title->setWordWrap(true);
    head->addWidget(title, 1);
    auto *close = new QPushButton(sheet);
    close->setObjectName(QStringLiteral("rendezVousClose"));
    close->setIcon(VenteIcons::icon(VenteIcons::Icon::Close, 18, AppTheme::color(ColorRole::Text)));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, sheet, [sheet] { closeServiceLayerOf(sheet); });
    head->addWidget(close);
    v->addLayout(head);

    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(8);
    QPointer<ServiceVentePage> self = this;
    // Makes the card of one appointment. It holds the index through a shared pointer, because
    // cards are still built during scrolling, long after this method has returned.
    auto buildCard = [self, sheet, index, list](const std::shared_ptr<AllRendezVous> &rdv) -> QWidget * {
        const QString customerId = rdv->clientId.value_or(QString());
        // May be null when no user matches the id. The phone is read only behind a test, and the
        // appointment can still be chosen.
        const auto user = index->find(customerId);
        auto *card = new QPushButton(list);
        card->setObjectName(QStringLiteral("rendezVousCard"));
        card->setProperty("rdvId", rdv->rdvId.value_or(QString()));
        card->setMinimumHeight(76);
        Style::setSurface(card, Style::Surface::Card);
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(10, 8, 10, 8);
        auto *avatar = new QLabel(card);
        avatar->setFixedSize(40, 40);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Person, 22, AppTheme::color(ColorRole::OnPrimary)));
        Style::setSurface(avatar, Style::Surface::Brand);
        Style::setCorners(avatar, 20);
        h->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *name = bold(ServiceCustomer::nameOf(user), 14, card);
        name->setObjectName(QStringLiteral("rendezVousName"));
        texts->addWidget(name);
        // The test also proves that the optional holds a value, so it can be dereferenced in the
        // next line. The title below relies on the same reasoning.
        if (user && !user->telephone.value_or(QString()).isEmpty())
            texts->addWidget(new QLabel(QStringLiteral("Tél. ") + *user->telephone, card));
        auto *date = new QLabel(ServiceCustomer::cardDate(rdv->date.value_or(QString())), card);
        date->setObjectName(QStringLiteral("rendezVousDate"));
        texts->addWidget(date);
        if (!rdv->titre.value_or(QString()).isEmpty()) {
            auto *t = Style::label(*rdv->titre, Style::Tone::Secondary, 14, Style::Weight::Normal, card);
            QFont italic = t->font();
            italic.setItalic(true);
            t->setFont(italic);
            // Measured after the italic font is set, as the cut at 300 px depends on the width of
            // the letters actually drawn.
            t->setText(t->fontMetrics().elidedText(*rdv->titre, Qt::ElideRight, 300));
            texts->addWidget(t);
        }
        h->addLayout(texts, 1);
        h->addWidget(new QLabel(QStringLiteral("›"), card));
        for (auto *l : card->findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        std::shared_ptr<AllRendezVous> chosen = rdv;
        // Everything needed is captured by value, so the handler does not depend on the list or
        // the index once the sheet closes.
        connect(card, &QPushButton::clicked, sheet, [self, sheet, chosen, user, customerId] {
            closeServiceLayerOf(sheet);
            if (!self || !StillShown::isShown(self))
                return;
            const QString nameText = ServiceCustomer::nameOf(user);
            const QString phone = user ? user->telephone.value_or(QString()) : QString();
            ServiceVenteState &s = self->state();
            // Held to the end of the handler, so the appointment link and the customer are written
            // under the same batch.
            const ServiceVenteState::ChangeBatch batch(s);
            s.setLinkedRdvId(chosen->rdvId.value_or(QString()));
            s.setCustomer(ServiceCustomer::fromAppointment(customerId, phone, nameText));
        });
        return card;
    };
    // Cards are made as the list scrolls: a long agenda costs its first
    // screenfuls, not one widget per appointment up front.
    auto built = std::make_shared<int>(0);
    auto all = std::make_shared<QList<std::pair<quint32, std::shared_ptr<AllRendezVous>>>>(appointments);
    auto more = [lv, built, all, buildCard](int count) {
        // `count` is a wish, not a promise: 95 appointments come as 40, 80, then 95, and further
        // calls add nothing.
        const int until = std::min<int>(int(all->size()), *built + count);
        for (; *built < until; ++*built)
            lv->insertWidget(lv->count() - 1, buildCard((*all)[*built].second));
    };
    // Must be there before the first batch: cards are inserted at count() - 1, just above this
    // stretch, which keeps a short list at the top.
    lv->addStretch(1);
    more(40);
    // Asks for the next batch 200 px before the end. Forty cards of at least 76 px with 39 gaps of
    // 8 make 3352 px, which gives the bar room to move and so to trigger this.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, list, [more, scroll](int value) {
        if (value >= scroll->verticalScrollBar()->maximum() - 200)
            more(40);
    });
    scroll->setWidget(list);
    // Read after the first batch, since the size hint counts only the cards already made. On a
    // page 800 high the limit is 640 - 80 = 560, the 80 leaving room for the handle and title; two
    // cards of 76 ask for just 164.
    scroll->setMinimumHeight(std::min(int(height() * 0.8) - 80, list->sizeHint().height() + 4));
    v->addWidget(scroll, 1);
    sheet->setMaximumHeight(int(height() * 0.8));
    BottomSheet::open(this, sheet, true, true);
}
