/*
 * Shows the counted amount of each drawer beside its theoretical balance, then writes the closing
 * of the register session or prints its slip. The session handed to the constructor stays fixed;
 * what changes is the text of the drawer fields, which typed() reads leniently for the gaps and
 * the slip and counted() reads strictly for the closing. "Clôturer" goes through onConfirm, a
 * question if a drawer differs, writeClosing and finally finishClosing, which runs once the
 * sending has an outcome. m_busy covers the time between writing and outcome and disables the
 * three buttons. Messages about a finished closing go to the dashboard, since the dialog's layer
 * is closed by then.
 */
#include "dashboard/close_caisse_dialog.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"

#include "common/change_notifiers.h"
#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "dashboard/dashboard_figures.h"
#include "money/payment_modes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/share/file_opener.h"
#include "platform/share/saved_file_notice.h"
#include "services/printer/bluetooth_printer_service.h"
#include "settings/printer_settings_page.h"
#include "shop/core/caisse_opening.h"
#include "ui/app_theme.h"
#include "ui/card_label.h"
#include "ui/forms/form_keys.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigation/home_route.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The tag of the stored amounts the dialog reads, the dashboard's own.
const QString closeCaisseTag = QStringLiteral("[Dashboard]");

// Returned by reference, so the setter below changes the very value finishClosing reads.
int &closingReturnDelayMs()
{
    static int ms = 2000;
    return ms;
}

// Selects a lone "0" on entry, so that typing replaces it.
class ClosingZeroSelector : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning false lets the field handle its own focus event as usual; the filter just adds the
    // selection afterwards.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The selection waits for the next pass of the event loop, because a mouse press that
        // gives the focus also places the cursor and would clear a selection made right now.
        if (event->type() == QEvent::FocusIn) {
            if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && edit->text() == QLatin1String("0"))
                QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        }
        return false;
    }
};

} // namespace

void CloseCaisseDialog::setReturnDelayMsForTesting(int ms)
{
    // Zero or a negative value restores the default of 2000 ms.
    closingReturnDelayMs() = ms > 0 ? ms : 2000;
}

CloseCaisseDialog::CloseCaisseDialog(CaisseClosing::Session session, QString token, ShopText shop, FindOpen findOpen,
                                     QWidget *dashboard, QWidget *parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_token(std::move(token))
    , m_shop(std::move(shop))
    , m_findOpen(std::move(findOpen))
    , m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("closeCaisseDialog"));
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Clôture de caisse"), this);
    title->setObjectName(QStringLiteral("closeCaisseTitle"));
    Style::setTone(title, Style::Tone::Expense);
    Style::setFont(title, 18, Style::Weight::Bold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto *intro = new QLabel(QStringLiteral("Veuillez confirmer les montants constatés pour chaque moyen de paiement."), this);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignHCenter);
    layout->addWidget(intro);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *middle = new QWidget(scroll);
    auto *fields = new QVBoxLayout(middle);
    fields->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(middle);
    layout->addWidget(scroll, 1);
    // One field per drawer of the register, in its order.
    for (const PaymentModes::Mode &m : PaymentModes::drawers()) {
        // The name built here is the base of three object names: the field itself, its caption
        // with "Balance" added and its gap label with "Gap" added.
        const QString name = QStringLiteral("caisse") + m.fieldText() + QStringLiteral("Field");
        // addField returns the line edit; its box is reached through parentWidget(), which is how
        // the box is placed in the column and the gap label added below the input row.
        QLineEdit *edit = addField(name, m.drawerText(), m_session.expected.at(m.id));
        fields->addWidget(edit->parentWidget());
        auto *gap = new QLabel(edit->parentWidget());
        gap->setObjectName(name + QStringLiteral("Gap"));
        Style::setFont(gap, 11);
        edit->parentWidget()->layout()->addWidget(gap);
        // m_drawers keeps the display order and is what showGaps, typed, counted and the Enter key
        // order walk through.
        m_drawers.append({m.id, edit, gap});
        // Connected after the field received its first text, so building the dialog does not call
        // showGaps while m_gapTotal is still null.
        connect(edit, &QLineEdit::textChanged, this, &CloseCaisseDialog::showGaps);
    }
    // Money taken in a mode no drawer holds is shown apart, by its name:
    // nothing here counts it.
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        // A drawer mode gives 0 and is skipped, since it already has a field; so is any other mode
        // whose amount rounds to 0. A negative amount still gets its line.
        const qint64 apart = m.isDrawer() ? 0 : Money::round(m_session.expected.at(m.id));
        if (apart == 0)
            continue;
        DazozFormat format;
        auto *line = new QLabel(
            m.drawerText() + QStringLiteral(" (hors caisse): ") + format(apart) + QStringLiteral(" F CFA"), middle);
        line->setObjectName(m.id == SaleMoney::Mode::Other
                                ? QStringLiteral("caisseOtherBalance")
                                : QStringLiteral("caisse") + m.fieldText() + QStringLiteral("Balance"));
        Style::setTone(line, Style::Tone::Secondary);
        fields->addWidget(line);
    }
    m_gapTotal = new QLabel(middle);
    m_gapTotal->setObjectName(QStringLiteral("caisseGapTotal"));
    Style::setFont(m_gapTotal, 0, Style::Weight::Bold);
    fields->addWidget(m_gapTotal);
    // The first fill comes here because showGaps writes to m_gapTotal and to each drawer's gap
    // label, which all have to exist.
    showGaps();

    if (!m_session.expenses.isEmpty()) {
        DazozFormat format;
        auto *heading = new QLabel(
            QStringLiteral("Dépenses de la session (%1)").arg(m_session.expenses.size()), middle);
        heading->setObjectName(QStringLiteral("sessionExpensesHeading"));
        Style::setFont(heading, 0, Style::Weight::Bold);
        fields->addWidget(heading);
        auto *list = new QScrollArea(middle);
        list->setMaximumHeight(140);
        list->setWidgetResizable(true);
        auto *rows = new QWidget(list);
        auto *rowsLayout = new QVBoxLayout(rows);
        // The session is walked through std::as_const so that reading the list does not detach a
        // copy of it.
        for (const auto &expense : std::as_const(m_session.expenses)) {
            const QString motif = expense->motif.value_or(QString()).trimmed();
            const QString date = expense->date.value_or(QString());
            const auto when = Dates::read(date);
            const qint64 amount = Money::readWholeOr0(expense->montant.value_or(QString()), closeCaisseTag);
            // The four values go into one arg() call, which fills the places in a single pass: a
            // motif such as "remise %2" is not taken for a place to fill. Motif and unread date
            // are escaped because the row is rich text.
            auto *row = richLabel(QStringLiteral("%1   %2   <span style='color:%4'>%3 F</span>")
                                       .arg((motif.isEmpty() ? QStringLiteral("Dépense") : motif).toHtmlEscaped(),
                                            when ? when->toString(QStringLiteral("dd/MM HH:mm")) : date.toHtmlEscaped(),
                                            format(amount), AppTheme::css(ColorRole::Expense)),
                                   rows);
            rowsLayout->addWidget(row);
        }
        list->setWidget(rows);
        fields->addWidget(list);
        // This total comes from the session, not from adding up the rows above.
        auto *total = new QLabel(QStringLiteral("Total: ") + format(m_session.expensesTotal) + QStringLiteral(" F"), middle);
        total->setObjectName(QStringLiteral("sessionExpensesTotal"));
        total->setAlignment(Qt::AlignRight);
        Style::setTone(total, Style::Tone::Expense);
        Style::setFont(total, 0, Style::Weight::Bold);
        fields->addWidget(total);
    }
    // A null result means there is no line to show, and nothing is added.
    if (QWidget *settlements = CaisseSettlements::summaryLine(m_session.settlements, middle))
        fields->addWidget(settlements);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("closeCaisseCancel"));
    m_print = new QPushButton(QStringLiteral("Imprimer"), this);
    m_print->setObjectName(QStringLiteral("closeCaissePrint"));
    m_confirm = new QPushButton(QStringLiteral("Clôturer"), this);
    m_confirm->setObjectName(QStringLiteral("closeCaisseConfirm"));
    Style::setButton(m_cancel, Style::Button::Text);
    Style::setButton(m_print, Style::Button::Outlined);
    Style::setButton(m_confirm, Style::Button::Danger);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_print);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    // Leaves through the layer that holds the dialog; nothing has been written at this point.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    connect(m_confirm, &QPushButton::clicked, this, &CloseCaisseDialog::onConfirm);
    connect(m_print, &QPushButton::clicked, this, &CloseCaisseDialog::onPrint);

    // The drawers in order, then "Clôturer"; Enter closes the register,
    // Escape leaves the dialog as "Annuler" does.
    FormKeys::Setup keys;
    for (const Drawer &drawer : m_drawers)
        keys.fields << drawer.edit;
    keys.action = m_confirm;
    keys.after = {m_print, m_cancel};
    // Escape goes through the button so that it obeys setBusy: while a closing is being written
    // the button is disabled and Escape does nothing.
    keys.close = [this] {
        if (m_cancel->isEnabled())
            m_cancel->click();
    };
    FormKeys::install(this, keys);
}

// Builds the caption, the label and the input in a box of their own and returns the input. The box
// starts as a child of the dialog and moves to the scrolled column when the caller adds it to that
// layout.
QLineEdit *CloseCaisseDialog::addField(const QString &objectName, const QString &label, double balance)
{
    DazozFormat format;
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    // The field starts from a whole, non-negative amount: 1500.75 gives 1500 and -200 gives 0.
    // Caption and input show the same number.
    const qint64 whole = balance > 0 ? qint64(balance) : 0;
    auto *caption = new QLabel(QStringLiteral("Solde théorique: ") + format(whole) + QStringLiteral(" F CFA"), box);
    caption->setObjectName(objectName + QStringLiteral("Balance"));
    Style::setTone(caption, Style::Tone::Secondary);
    Style::setFont(caption, 11);
    column->addWidget(caption);
    auto *row = new QHBoxLayout;
    auto *name = new QLabel(label, box);
    name->setMinimumWidth(110);
    auto *edit = new QLineEdit(QString::number(whole), box);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(QStringLiteral("0"));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The filter is a child of the field and is deleted with it.
    edit->installEventFilter(new ClosingZeroSelector(edit));
    auto *suffix = new QLabel(QStringLiteral("F CFA"), box);
    row->addWidget(name);
    row->addWidget(edit, 1);
    row->addWidget(suffix);
    column->addLayout(row);
    return edit;
}

namespace {

// The sign is written apart from the digits, which are formatted from the absolute value: -1500
// gives "-" followed by the text of 1500, 500 gives "+" and its digits, 0 has no sign.
QString closingSignedText(qint64 amount)
{
    DazozFormat format;
    return (amount > 0       ? QStringLiteral("+")
                : amount < 0 ? QStringLiteral("-")
                             : QString())
        + format(double(amount < 0 ? -amount : amount)) + QStringLiteral(" F CFA");
}

} // namespace

// Runs at each change of a field and recomputes all the gaps from typed(), so a half-typed amount
// does not stop the display.
void CloseCaisseDialog::showGaps()
{
    auto tone = [](qint64 amount) {
        // Below zero takes the expense colour, above zero the warning colour and exactly zero the
        // income colour. The test uses the rounded amount, the same one that is written, so text
        // and colour agree.
        return amount < 0 ? Style::Tone::Expense : amount > 0 ? Style::Tone::Warning : Style::Tone::Income;
    };
    const CaisseClosing::Gap gap = CaisseClosing::gapOf(m_session, typed().amounts());
    for (const Drawer &d : std::as_const(m_drawers)) {
        const qint64 g = Money::round(gap.byDrawer.at(d.mode));
        d.gap->setText(QStringLiteral("Écart: ") + closingSignedText(g));
        Style::setTone(d.gap, tone(g));
    }
    const qint64 total = Money::round(gap.total);
    m_gapTotal->setText(QStringLiteral("Écart total: ") + closingSignedText(total));
    Style::setTone(m_gapTotal, tone(total));
}

// Unlike counted(), an unreadable field becomes empty text and the reading goes on, with no focus
// change and no message. That suits the live gaps and the slip, but a closing must not be written
// from it.
CaisseClosing::Counted CloseCaisseDialog::typed() const
{
    CaisseClosing::Counted c;
    for (const Drawer &d : m_drawers)
        c.at(d.mode) = CaisseClosing::cleanAmount(d.edit->text()).value_or(QString());
    return c;
}

// Returns null when the modal layer could not be opened, otherwise the dialog now shown.
CloseCaisseDialog *CloseCaisseDialog::open(QWidget *dashboard, CaisseClosing::Session session, const QString &token,
                                           const ShopText &shop, FindOpen findOpen)
{
    auto *content = new CloseCaisseDialog(std::move(session), token, shop, std::move(findOpen), dashboard);
    // The guard turns null if the content is destroyed during the opening, so the caller does not
    // receive a dangling pointer.
    QPointer<CloseCaisseDialog> guard(content);
    if (!ModalDialog::open(dashboard, content, false))
        return nullptr;
    return guard.data();
}

// Keeps the flag and the buttons together: onConfirm tests m_busy, while the Escape key and the
// mouse depend on the buttons being enabled.
void CloseCaisseDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_print->setEnabled(!busy);
    m_confirm->setEnabled(!busy);
    m_confirm->setText(busy ? QStringLiteral("…") : QStringLiteral("Clôturer"));
}

// Stops at the first field that cannot be read, gives it the focus and returns nothing, so a
// result holds a readable amount for each drawer.
std::optional<CaisseClosing::Counted> CloseCaisseDialog::counted()
{
    CaisseClosing::Counted c;
    for (const Drawer &d : std::as_const(m_drawers)) {
        const auto clean = CaisseClosing::cleanAmount(d.edit->text());
        if (!clean) {
            d.edit->setFocus();
            return std::nullopt;
        }
        c.at(d.mode) = *clean;
    }
    return c;
}

// Refuses unreadable amounts, writes at once when no drawer differs after rounding, and otherwise
// asks first. The question does not set m_busy, which is why the answer tests it again.
void CloseCaisseDialog::onConfirm()
{
    if (m_busy)
        return;
    const auto amounts = counted();
    if (!amounts) {
        showSnackBar(this, CaisseClosing::invalidAmountMessage(), SnackBar::Kind::Error);
        return;
    }
    const CaisseClosing::Gap gap = CaisseClosing::gapOf(m_session, amounts->amounts());
    // The decision is made drawer by drawer, not on the total: +500 in one drawer and -500 in
    // another still names both and asks.
    QStringList drawers;
    for (const Drawer &d : std::as_const(m_drawers))
        if (const qint64 g = Money::round(gap.byDrawer.at(d.mode)); g != 0)
            drawers << PaymentModes::of(d.mode).drawerText() + QStringLiteral(" ") + closingSignedText(g);
    if (drawers.isEmpty()) {
        writeClosing(*amounts);
        return;
    }
    // A closing that does not match what the drawers should hold is said
    // aloud before it is written.
    const QString message = QStringLiteral("Le montant compté diffère du solde théorique: écart total de %1 (%2). "
                                           "Clôturer la caisse avec cet écart ?")
                                .arg(closingSignedText(Money::round(gap.total)), drawers.join(QStringLiteral(", ")));
    // The second value of each action is the answer given to finished: false for counting again,
    // true for closing with the gap.
    ModalDialog *ask = ModalDialog::alert(
        this, QStringLiteral("Écart de caisse"), message,
        {{QStringLiteral("Recompter"), false, true, QStringLiteral("closeCaisseGapBack")},
         {QStringLiteral("Clôturer avec l'écart"), true, false, QStringLiteral("closeCaisseGapConfirm")}});
    if (!ask)
        return;
    ask->setObjectName(QStringLiteral("closeCaisseGapDialog"));
    // A closing cannot be taken back: Enter twice counts again, the gap is
    // closed with only by choosing it (Tab, then Enter).
    if (auto *back = ask->findChild<QPushButton *>(QStringLiteral("closeCaisseGapBack")))
        back->setFocus(Qt::OtherFocusReason);
    QPointer<CloseCaisseDialog> self(this);
    // Copied because the answer arrives after this method has returned; what gets written is what
    // the question was about.
    const CaisseClosing::Counted kept = *amounts;
    // A layer closed without an answer gives an invalid variant, whose toBool() is false, so
    // nothing is written. The busy test keeps a second closing from starting.
    connect(ask, &ModalLayer::finished, this, [self, kept](const QVariant &answer) {
        if (self && answer.toBool() && !self->m_busy)
            self->writeClosing(kept);
    });
}

// Finds the open session again, stores the closing on this device, then hands it over for sending.
// The order matters: the other devices and the dashboard are told about a record that already has
// its key in the box.
void CloseCaisseDialog::writeClosing(const CaisseClosing::Counted &amounts)
{
    setBusy(true);
    // Looked up at this moment rather than taken from m_session, since the session may have been
    // closed while the dialog was up. A missing m_findOpen counts as no open session.
    const auto opening = m_findOpen ? m_findOpen() : nullptr;
    if (!opening) {
        setBusy(false);
        // Copied before the layer closes, because the dialog and its members may be gone after
        // done().
        QPointer<QWidget> dashboard = m_dashboard;
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
        if (dashboard)
            showSnackBar(dashboard, QStringLiteral("La caisse a déjà été clôturée."), SnackBar::Kind::Warning);
        return;
    }
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const auto closing = CaisseClosing::closingRecord(*opening, amounts, token, Clock::now());
    auto box = Boxes::getCaisses();
    // A box that did not open passes its status into key, so the one test below covers both a
    // failed opening and a failed add.
    const StoreResult<quint32> key = box ? box.value().add(closing) : StoreResult<quint32>(box.status());
    if (!key) {
        Log::error(QStringLiteral("Erreur lors de la clôture de la caisse: %1").arg(key.errorString()));
        // The buttons come back and the fields keep their amounts, so the user can press
        // "Clôturer" again.
        setBusy(false);
        showSnackBar(this, QStringLiteral("Erreur lors de la clôture de la caisse"), SnackBar::Kind::Error);
        return;
    }
    // Without a shop id the other devices are not told; the local closing and its sending go on
    // all the same.
    if (!shopId.isEmpty())
        CaisseOpening::tellOtherDevicesOnceKept(QStringLiteral("close"), CaisseOpening::caisseRow(*closing), shopId);
    // Bumped before the outcome of the sending is known, as the closing is already in the local
    // box.
    Commons::caisseChangeNotifier().bump();
    QPointer<CloseCaisseDialog> self(this);
    // The outcome may arrive after the dialog is gone, in which case it is dropped here; the
    // dialog then shows no message and makes no return home.
    CaisseClosing::send(*closing, key.value(), nullptr, [self](OfflineWrite::Outcome outcome) {
        if (self)
            self->finishClosing(outcome);
    });
}

// NotKept leaves the dialog open for another try. The other outcomes close it with true, report on
// the dashboard and plan the return to the home page.
void CloseCaisseDialog::finishClosing(OfflineWrite::Outcome outcome)
{
    setBusy(false);
    if (outcome == OfflineWrite::Outcome::NotKept) {
        // The session is still open: the dialog stays with what was counted.
        WhenKept::tellNotKept(this);
        return;
    }
    // Taken first for the same reason as in writeClosing: after done(true) members of the dialog
    // must not be read.
    QPointer<QWidget> dashboard = m_dashboard;
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(true);
    if (!dashboard)
        return;
    if (outcome == OfflineWrite::Outcome::Sent)
        showSnackBar(dashboard, QStringLiteral("Caisse clôturée avec succès"), SnackBar::Kind::Success, 2000);
    else if (outcome == OfflineWrite::Outcome::Lost)
        showSnackBar(dashboard,
                     QStringLiteral("Caisse clôturée sur cet appareil, mais la clôture n'a pas pu être gardée pour "
                                    "être envoyée au serveur : les autres appareils la verront encore ouverte."),
                     SnackBar::Kind::Error, 6000);
    else
        showSnackBar(dashboard,
                     QStringLiteral("Caisse clôturée sur cet appareil. Le serveur n'a pas encore confirmé: "
                                    "elle lui sera envoyée à la prochaine synchronisation."),
                     SnackBar::Kind::Warning, 4000);
    // The timer belongs to the dashboard, not to the dialog that has just closed; if the dashboard
    // is destroyed during the wait, the callback does not run.
    QTimer::singleShot(closingReturnDelayMs(), dashboard.data(), [dashboard] {
        if (!dashboard)
            return;
        // Read when the delay ends, so the new home page follows the business type of that moment.
        const auto typebise = CurrentSession::businessType();
        if (Navigator *nav = Navigator::of(dashboard))
            nav->replaceAll(HomeRoute::create(typebise));
    });
}

// Fills the heading of the slip and lets slipData add the session and the counted amounts.
ClotureData CloseCaisseDialog::clotureData(const CaisseClosing::Counted &counted) const
{
    ClotureData head;
    // Read once, so date and time belong to the same instant: two readings around midnight could
    // pair the old day with 00:00.
    const QDateTime now = Clock::now();
    // "Boutique" replaces an absent name; a name that is present but empty stays as it is.
    head.shopName = m_shop.name.value_or(QStringLiteral("Boutique"));
    head.phone = m_shop.phone;
    head.address = m_shop.address;
    head.date = now.toString(QStringLiteral("dd/MM/yyyy"));
    head.time = now.toString(QStringLiteral("HH:mm"));
    head.caisseId = m_session.opening ? m_session.opening->cid.value_or(QString()) : QString();
    return CaisseClosing::slipData(m_session, counted, head);
}

void CloseCaisseDialog::onPrint()
{
    // The slip is fixed when "Imprimer" is pressed, before the sheet opens, with typed() amounts:
    // an unreadable field does not prevent printing.
    const ClotureData data = clotureData(typed());
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("clotureprintOptions"));
    auto *column = new QVBoxLayout(sheet);
    auto *title = new QLabel(QStringLiteral("Options d'impression"), sheet);
    Style::setFont(title, 16, Style::Weight::Bold);
    column->addWidget(title);
    // Makes one choice with its explanation on a second line, and returns it so that its route can
    // be connected once the layer exists.
    auto option = [&](const QString &name, const QString &text, const QString &subtitle) {
        auto *button = new QPushButton(text + QStringLiteral("\n") + subtitle, sheet);
        button->setObjectName(name);
        Style::setButton(button, Style::Button::Subtle);
        column->addWidget(button);
        return button;
    };
    QPushButton *bluetooth = option(QStringLiteral("printBluetoothOption"), QStringLiteral("Imprimer via Bluetooth"),
                                    QStringLiteral("Connecter une imprimante Bluetooth"));
    QPushButton *wired = option(QStringLiteral("printWiredOption"), QStringLiteral("Imprimer via imprimante filaire"),
                                QStringLiteral("Utiliser une imprimante USB ou réseau"));
    QPushButton *pdf = option(QStringLiteral("printPdfOption"), QStringLiteral("Générer un PDF"),
                              QStringLiteral("Pour impression ou partage"));
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), sheet);
    cancel->setObjectName(QStringLiteral("printCancelOption"));
    column->addWidget(cancel);
    BottomSheet *layer = BottomSheet::open(this, sheet);
    if (!layer)
        return;
    QPointer<CloseCaisseDialog> self(this);
    // The layer may be closed by one click before another is handled, hence the check in each
    // handler.
    QPointer<BottomSheet> guard(layer);
    connect(bluetooth, &QPushButton::clicked, layer, [guard] { if (guard) guard->done(QStringLiteral("bluetooth")); });
    connect(wired, &QPushButton::clicked, layer, [guard] { if (guard) guard->done(QStringLiteral("wired")); });
    connect(pdf, &QPushButton::clicked, layer, [guard] { if (guard) guard->done(QStringLiteral("pdf")); });
    connect(cancel, &QPushButton::clicked, layer, [guard] { if (guard) guard->done(); });
    // "Annuler" closes without a value and ends here; a chosen option carries its route name,
    // which printWith compares as text. The slip data is copied into the handler because onPrint
    // has returned by then.
    connect(layer, &ModalLayer::finished, this, [self, data](const QVariant &answer) {
        if (self && answer.isValid())
            self->printWith(answer.toString(), data);
    });
}

// "wired" and "pdf" share the writing and opening of a file; another route goes to the Bluetooth
// printer. The route names must match those given to done() in onPrint.
void CloseCaisseDialog::printWith(const QString &route, const ClotureData &data)
{
    if (route == QLatin1String("wired") || route == QLatin1String("pdf")) {
        // A wired printer prints the slip from its PDF, as receipts do; the
        // PDF alone is kept for printing later or sharing.
        QString error;
        // An empty path is the sign of failure, with the reason in error; nothing is opened then.
        const QString path = CaisseClosing::writeSlipFile(data, &error);
        if (path.isEmpty()) {
            Log::error(QStringLiteral("Erreur impression clôture: %1").arg(error));
            showSnackBar(this,
                         (route == QLatin1String("pdf") ? QStringLiteral("Erreur lors de la génération: ")
                                                        : QStringLiteral("Erreur lors de l'impression: "))
                             + error,
                         SnackBar::Kind::Error, 3000);
            return;
        }
        const bool opened = FileOpener::open(path);
        // For the PDF the file exists even if no program opened it, so that case is a warning that
        // still gives the path, not an error.
        if (route == QLatin1String("pdf"))
            showSnackBar(this, SavedFileNotice::text(QStringLiteral("PDF généré"), path, opened),
                         opened ? SnackBar::Kind::Success : SnackBar::Kind::Warning, 5000);
        else
            showSnackBar(this, QStringLiteral("Clôture de caisse imprimée avec succès"), SnackBar::Kind::Success, 2000);
        return;
    }
    BluetoothPrinterService &printer = BluetoothPrinterService::instance();
    // With no printer connected the settings page opens and this print ends here: it is not taken
    // up again after a connection, so the user has to ask once more.
    if (!printer.isConnected()) {
        if (Navigator *nav = Navigator::of(m_dashboard ? m_dashboard.data() : this))
            nav->push(new PrinterSettingsPage);
        return;
    }
    QPointer<CloseCaisseDialog> self(this);
    // Printing answers later through the callback; if the dialog has closed meanwhile, neither
    // message nor log entry is made.
    printer.printClotureCaisse(data, [self](PrinterOutcome outcome) {
        if (!self)
            return;
        if (outcome.ok()) {
            showSnackBar(self, QStringLiteral("Clôture de caisse imprimée avec succès"), SnackBar::Kind::Success, 2000);
            return;
        }
        Log::error(QStringLiteral("Erreur impression clôture: %1").arg(outcome.error));
        showSnackBar(self, QStringLiteral("Erreur lors de l'impression: ") + outcome.error, SnackBar::Kind::Error, 3000);
    });
}
