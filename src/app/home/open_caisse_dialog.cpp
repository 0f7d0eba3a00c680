/*
 * Asks for the opening balances of a till, a cash float and four others, and hands them on as text
 * through a signal. The constructor builds a scrolling column of fields above a row of buttons
 * that stays in place; addField makes each field and the constructor places it. submit checks them
 * all, shows the messages and emits submitted with the result of amounts only when nothing is
 * refused. setRunning then lets the outside lock the buttons while the opening is under way.
 */
#include "home/open_caisse_dialog.h"

#include "core/money/money.h"
#include "home/home_widgets.h"
#include "shop/core/home_authorization.h"
#include "ui/app_theme.h"
#include "ui/forms/form_keys.h"
#include "ui/pictures/home_icons.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

OpenCaisseDialog::OpenCaisseDialog(const std::optional<QString> &selectedPointDeVenteId, bool desktop, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("openCaisseDialog"));
    setMinimumWidth(desktop ? 520 : 300);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields take the width of the dialog: it only ever scrolls down.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->addWidget(HomeIcons::label(AppTheme::shopIcon(), Style::Tone::Accent, 28, body));
    auto *title = new QLabel(QStringLiteral("Ouverture de caisse"), body);
    title->setObjectName(QStringLiteral("openCaisseTitle"));
    Style::setFont(title, 20, Style::Weight::Bold);
    head->addWidget(title, 1);
    column->addLayout(head);
    auto *subtitle = new QLabel(QStringLiteral("Veuillez renseigner les soldes initiaux pour commencer la journée."), body);
    subtitle->setWordWrap(true);
    Style::setTone(subtitle, Style::Tone::Secondary);
    column->addWidget(subtitle);

    // The banner needs both an id and a point of sale found for it; otherwise the column goes
    // straight on to the fields.
    if (selectedPointDeVenteId) {
        if (auto pdv = HomeAuthorization::getPointDeVenteById(*selectedPointDeVenteId)) {
            auto *banner = new QFrame(body);
            banner->setObjectName(QStringLiteral("selectedPointDeVenteBanner"));
            Style::setSurface(banner, Style::Surface::Tinted);
            auto *lines = new QVBoxLayout(banner);
            auto *caption = new QLabel(QStringLiteral("Point de vente sélectionné"), banner);
            Style::setTone(caption, Style::Tone::Secondary);
            Style::setFont(caption, 12);
            lines->addWidget(caption);
            auto *name = new QLabel(pdv->name.value_or(QString()), banner);
            name->setObjectName(QStringLiteral("selectedPointDeVenteName"));
            Style::setFont(name, 0, Style::Weight::Medium);
            lines->addWidget(name);
            const QString address = pdv->address.value_or(QString());
            if (!address.isEmpty()) {
                auto *addr = new QLabel(address, banner);
                Style::setTone(addr, Style::Tone::Secondary);
                Style::setFont(addr, 12);
                lines->addWidget(addr);
            }
            column->addWidget(banner);
        }
    }

    // addField returns the edit, not the row around it. The row is the edit's parent widget, which
    // is why parentWidget() is what goes into the column further down.
    m_fond = addField(body, QStringLiteral("fondField"), QStringLiteral("money"), AppTheme::hue(Hue::Green, 800),
                      QStringLiteral("Fond de caisse (Espèces)"));
    m_fondError = new QLabel(body);
    m_fondError->setObjectName(QStringLiteral("fondError"));
    Style::setTone(m_fondError, Style::Tone::Error);
    Style::setFont(m_fondError, 12);
    // Hidden until submit finds a problem, so an empty message takes no room in the column.
    m_fondError->hide();
    column->addWidget(m_fondError);
    m_wave = addField(body, QStringLiteral("waveField"), QStringLiteral("waves"), AppTheme::hue(Hue::Blue),
                      QStringLiteral("Solde Wave"));
    m_om = addField(body, QStringLiteral("omField"), QStringLiteral("phone"), AppTheme::hue(Hue::Orange),
                    QStringLiteral("Solde Orange Money"));
    m_carte = addField(body, QStringLiteral("carteField"), QStringLiteral("credit_card"), AppTheme::hue(Hue::Indigo),
                       QStringLiteral("Solde TPE"));
    m_paypal = addField(body, QStringLiteral("paypalField"), QStringLiteral("paypal"), AppTheme::hue(Hue::LightBlue),
                        QStringLiteral("Solde PayPal"));
    // The fields sit in the column in the order added, the error under the float.
    column->insertWidget(column->indexOf(m_fondError), m_fond->parentWidget());
    for (QLineEdit *field : {m_wave, m_om, m_carte, m_paypal}) {
        column->addWidget(field->parentWidget());
        auto *error = new QLabel(body);
        // objectName() returns a copy, so the replacement leaves the field's own name alone:
        // "waveField" yields "waveError".
        error->setObjectName(field->objectName().replace(QStringLiteral("Field"), QStringLiteral("Error")));
        Style::setTone(error, Style::Tone::Error);
        Style::setFont(error, 12);
        error->hide();
        column->addWidget(error);
        // Pairs each edit with its message label, which lets submit check the four balances in one
        // loop. The float stays out of the map because it has a validator of its own.
        m_balanceErrors.insert(field, error);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns the body's background filling on; done earlier, this
    // would be undone and the body would paint over the dialog's surface.
    body->setAutoFillBackground(false);
    // Tall enough for every field on a desktop window; it scrolls beyond.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), 560));
    // Only the fields scroll. The buttons go into the outer layout below, so they stay visible
    // however short the window is.
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 8, 24, 20);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("cancelOpenCaisse"));
    m_cancel->setFlat(true);
    Style::setButton(m_cancel, Style::Button::Text);
    connect(m_cancel, &QPushButton::clicked, this, &OpenCaisseDialog::cancelled);
    buttons->addWidget(m_cancel);
    m_submit = HomeWidgets::primaryButton(QString(), QStringLiteral("Ouvrir la caisse"), this);
    // Replaces the whole text, dropping the icon prefix and two spaces that primaryButton puts in
    // front. The wording must match the one setRunning restores.
    m_submit->setText(QStringLiteral("Ouvrir la caisse"));
    m_submit->setObjectName(QStringLiteral("submitOpenCaisse"));
    connect(m_submit, &QPushButton::clicked, this, &OpenCaisseDialog::submit);
    buttons->addWidget(m_submit);
    outer->addLayout(buttons);

    // From the float to PayPal, then "Ouvrir la caisse"; Enter opens, Escape cancels.
    FormKeys::Setup keys;
    keys.fields = {m_fond, m_wave, m_om, m_carte, m_paypal};
    keys.action = m_submit;
    keys.after = {m_cancel};
    // The keyboard follows the same rule as the button: while setRunning(true) has Annuler
    // disabled, closing by key does nothing.
    keys.close = [this] {
        if (m_cancel->isEnabled())
            emit cancelled();
    };
    FormKeys::install(this, keys);
}

// Builds one amount row (caption, icon, edit, currency) and returns its edit. The row is a child
// of parent but is in no layout yet: the caller has to add edit->parentWidget() to one, or it is
// never positioned.
QLineEdit *OpenCaisseDialog::addField(QWidget *parent, const QString &objectName, const QString &iconName,
                                      const QColor &iconColor, const QString &label)
{
    auto *holder = new QWidget(parent);
    auto *lines = new QVBoxLayout(holder);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto *caption = new QLabel(label, holder);
    Style::setTone(caption, Style::Tone::Secondary);
    Style::setFont(caption, 12);
    lines->addWidget(caption);
    auto *row = new QHBoxLayout;
    // The means' own colour, made to read on the dialog in either mode.
    QLabel *icon = HomeIcons::label(iconName, AppTheme::readableOn(iconColor), 20, holder);
    // One width for all icons, so the edits line up whatever the glyph measures.
    icon->setFixedWidth(26);
    row->addWidget(icon);
    auto *edit = new QLineEdit(QStringLiteral("0"), holder);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(QStringLiteral("0"));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(36);
    // Routes the edit's events through eventFilter, which looks after the initial "0".
    edit->installEventFilter(this);
    row->addWidget(edit, 1);
    auto *suffix = new QLabel(QStringLiteral("F CFA"), holder);
    Style::setTone(suffix, Style::Tone::Secondary);
    row->addWidget(suffix);
    lines->addLayout(row);
    return edit;
}

bool OpenCaisseDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A field still holding its "0" gets it selected, so typing replaces it.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
        // The filter runs before the edit handles the event, and the edit's own handling of a
        // click can move the cursor and drop a selection. Selecting on the next turn of the event
        // loop comes after that. Passing the edit as context cancels the call if the edit is
        // destroyed first. Any text other than exactly "0" is left as it is.
        if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && edit->text() == QLatin1String("0"))
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
    // The event is not consumed, so the edit still takes focus and clicks as usual.
    return QWidget::eventFilter(watched, event);
}

// Turns the fields into the text amounts that submitted carries. submit calls it only after every
// validator has passed; called earlier, it could return text that is not an amount.
CaisseOpening::Amounts OpenCaisseDialog::amounts() const
{
    // Checked at the submit: what is handed on is the amount read.
    auto orZero = [](const QLineEdit *edit) {
        const std::optional<qint64> read = Money::readTyped(edit->text(), Money::Typed::ZeroAllowed);
        // Three cases in order: a blank balance counts as "0", a readable one becomes plain digits
        // (a value read as 5000 gives "5000"), and anything else is passed on as typed.
        return edit->text().trimmed().isEmpty() ? QStringLiteral("0") : read ? QString::number(*read) : edit->text();
    };
    CaisseOpening::Amounts a;
    // The float has no blank-means-zero step: whether a blank one is acceptable is left to
    // validateFond.
    const std::optional<qint64> fond = Money::readTyped(m_fond->text(), Money::Typed::ZeroAllowed);
    a.fond = fond ? QString::number(*fond) : m_fond->text();
    a.om = orZero(m_om);
    a.wave = orZero(m_wave);
    a.paypal = orZero(m_paypal);
    a.carte = orZero(m_carte);
    return a;
}

// Checks the float and all four balances before deciding, rather than stopping at the first
// problem, so every message shows at once and those of corrected fields disappear.
void OpenCaisseDialog::submit()
{
    // Covers calls that do not come through the disabled button. Nothing here sets m_running, so
    // until setRunning(true) is called another press emits submitted again.
    if (m_running)
        return;
    const QString problem = CaisseOpening::validateFond(m_fond->text());
    m_fondError->setText(problem);
    m_fondError->setVisible(!problem.isEmpty());
    bool refused = !problem.isEmpty();
    for (auto it = m_balanceErrors.cbegin(); it != m_balanceErrors.cend(); ++it) {
        const QString balanceProblem = CaisseOpening::validateBalance(it.key()->text());
        it.value()->setText(balanceProblem);
        it.value()->setVisible(!balanceProblem.isEmpty());
        // Keeps an earlier refusal: a valid balance later in the loop must not clear it.
        refused = refused || !balanceProblem.isEmpty();
    }
    if (refused)
        return;
    emit submitted(amounts());
}

// Call it with true when the opening starts and with false if it fails, so the user can correct
// and try again. The typed amounts and any messages are left untouched. Disabling m_cancel also
// blocks closing by key, since that handler looks at the button's state.
void OpenCaisseDialog::setRunning(bool running)
{
    m_running = running;
    m_cancel->setEnabled(!running);
    m_submit->setEnabled(!running);
    m_submit->setText(running ? QStringLiteral("…") : QStringLiteral("Ouvrir la caisse"));
}
