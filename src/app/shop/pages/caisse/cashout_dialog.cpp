/*
 * Lays out the cash-out form, checks what was typed and passes it on through the callback given at
 * construction. A click on a tile sets the operator code, and refreshTiles() redraws everything
 * that depends on it. The create button runs trySubmit(), which stops at the error labels or locks
 * the form and calls the callback. Nothing here clears m_submitting, so one dialog hands over its
 * fields at most once. After that close() does nothing, and the receiver has to take the dialog
 * down by another way.
 */
#include "shop/pages/caisse/cashout_dialog.h"

#include "core/money/money.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "shop/pages/caisse/operator_badge.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *cashoutCaption(const QString &text, QWidget *parent)
{
    return Style::label(text, Style::Tone::Text, 0, Style::Weight::Bold, parent);
}

// Starts hidden so that it takes no room in the layout until showCashoutError() gives it a text.
QLabel *cashoutErrorLabel(const QString &name, QWidget *parent)
{
    QLabel *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

// The green of a cash-out, as it shows in the light: white reads on it in
// both modes.
QColor cashoutGreen()
{
    return AppTheme::color(ColorRole::Income, ThemeMode::Light);
}

// The currency sign at the head of the amount: a field's action shows an
// icon, not its text.
QIcon cashoutSignIcon(QWidget *field)
{
    const double ratio = field->devicePixelRatioF();
    // The pixmap holds real pixels: at a ratio of 2 it is 40 by 40. With the ratio set before the
    // painter opens, the drawing below still uses 20 by 20 coordinates.
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before the sign is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = field->font();
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(AppTheme::color(ColorRole::SecondaryText));
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("¤"));
    // Painting ends before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

// An empty message hides the label, so an error disappears at the next attempt once its field is
// right.
void showCashoutError(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

} // namespace

// The header and footer sit outside the scroll area, so the close, cancel and create buttons stay
// in view while the fields scroll. Widgets that trySubmit() locks are kept as members.
CashoutDialog::CashoutDialog(bool desktop, Submit submit, QWidget *parent)
    : QWidget(parent), m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("cashoutDialog"));
    if (desktop)
        setMaximumWidth(500);
    // On a desktop the width can only move between 460 and 500 pixels; elsewhere it has a floor of
    // 300 and no upper limit set here.
    setMinimumSize(desktop ? 460 : 300, 560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new TintFrame(this);
    header->setObjectName(QStringLiteral("cashoutHeader"));
    // lighter(112) multiplies the colour's brightness by 1.12 and darker(112) divides it by 1.12,
    // so the gradient stays around the cash-out green.
    header->setGradient(cashoutGreen().lighter(112), cashoutGreen().darker(112), Qt::Horizontal);
    header->setRadius(12);
    header->setRoundedCorners(TintFrame::TopLeft | TintFrame::TopRight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 14, 8, 14);
    headerRow->addWidget(Style::label(QStringLiteral("¤"), Style::Tone::OnPrimary, 22, Style::Weight::Normal, header));
    auto *titles = new QVBoxLayout;
    titles->addWidget(Style::label(QStringLiteral("Nouveau Cashout"), Style::Tone::OnPrimary, 19, Style::Weight::Bold, header));
    titles->addWidget(Style::label(QStringLiteral("Retrait d'argent"), Style::Tone::OnPrimary, 0, Style::Weight::Normal, header));
    headerRow->addLayout(titles, 1);
    m_close = Style::button(QStringLiteral("✕"), Style::Button::OnBrand, header);
    m_close->setObjectName(QStringLiteral("cashoutCloseButton"));
    m_close->setFlat(true);
    Style::setFont(m_close, 19);
    connect(m_close, &QPushButton::clicked, this, &CashoutDialog::close);
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    outer->addWidget(header);

    QVBoxLayout *v = CaisseWidgets::scrollBody(this, outer, QMargins(18, 14, 18, 8), 6);
    // scrollBody() returns only the layout; the widget that carries it is the parent the fields
    // need in order to scroll with it.
    QWidget *body = v->parentWidget();

    v->addWidget(cashoutCaption(QStringLiteral("Moyen de paiement *"), body));
    auto *tiles = new QHBoxLayout;
    m_omTile = new CaisseWidgets::PaintedButton(QString(), body);
    m_omTile->setObjectName(QStringLiteral("omTile"));
    m_waveTile = new CaisseWidgets::PaintedButton(QString(), body);
    m_waveTile->setObjectName(QStringLiteral("waveTile"));
    // Equal stretch shares the row evenly, although the chosen tile has a longer text and a bigger
    // badge.
    for (QPushButton *tile : {m_omTile, m_waveTile}) {
        tile->setMinimumHeight(96);
        tile->setIconSize(QSize(44, 44));
        tiles->addWidget(tile, 1);
    }
    // 3 and 4 are the codes that Cashout::request() sends as "mode" and that kindOf() reads back.
    connect(m_omTile, &QPushButton::clicked, this, [this] { selectOperator(3); });
    connect(m_waveTile, &QPushButton::clicked, this, [this] { selectOperator(4); });
    v->addLayout(tiles);

    v->addSpacing(6);
    v->addWidget(cashoutCaption(QStringLiteral("Montant (XOF)"), body));
    m_amount = new QLineEdit(body);
    m_amount->setObjectName(QStringLiteral("cashoutAmountField"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    // The hint steers an on-screen keyboard but does not filter typed keys, so the text still
    // needs checkAmount().
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    // The field is the action's parent and deletes it.
    m_amount->addAction(new QAction(cashoutSignIcon(m_amount), QStringLiteral("¤"), m_amount), QLineEdit::LeadingPosition);
    v->addWidget(m_amount);
    m_amountError = cashoutErrorLabel(QStringLiteral("cashoutAmountError"), body);
    v->addWidget(m_amountError);

    // Left empty here: refreshTiles() writes the caption, since it names the chosen operator.
    m_phoneLabel = cashoutCaption(QString(), body);
    v->addWidget(m_phoneLabel);
    m_phone = new QLineEdit(body);
    m_phone->setObjectName(QStringLiteral("cashoutPhoneField"));
    m_phone->setPlaceholderText(QStringLiteral("77 123 45 67"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    v->addWidget(m_phone);
    m_phoneError = cashoutErrorLabel(QStringLiteral("cashoutPhoneError"), body);
    v->addWidget(m_phoneError);

    v->addWidget(cashoutCaption(QStringLiteral("Notes (optionnel)"), body));
    m_notes = new QPlainTextEdit(body);
    m_notes->setObjectName(QStringLiteral("cashoutNotesField"));
    m_notes->setPlaceholderText(QStringLiteral("Ajoutez une note..."));
    // Three lines of text and 14 spare pixels: a line spacing of 16 gives 62.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 14);
    v->addWidget(m_notes);
    // Takes the spare height, so the fields stay together at the top.
    v->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 8, 18, 14);
    m_cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined, this);
    m_cancel->setObjectName(QStringLiteral("cashoutCancelButton"));
    // Cancel and the ✕ share close(), and with it the refusal to leave during a submission.
    connect(m_cancel, &QPushButton::clicked, this, &CashoutDialog::close);
    footer->addWidget(m_cancel);
    // Held by its own type first because setPaints() belongs to PaintedButton, while m_create is a
    // plain QPushButton.
    auto *create = new CaisseWidgets::PaintedButton(QStringLiteral("✓  Créer le cashout"), this);
    create->setPaints(cashoutGreen(), ColorRole::OnPrimary, Tint(), 1, 8);
    create->setMinimumHeight(40);
    Style::setFont(create, 0, Style::Weight::Bold);
    m_create = create;
    m_create->setObjectName(QStringLiteral("cashoutSubmitButton"));
    connect(m_create, &QPushButton::clicked, this, &CashoutDialog::trySubmit);
    footer->addWidget(m_create, 1);
    outer->addLayout(footer);

    // Must come last: it uses both tiles and the phone caption.
    refreshTiles();
}

void CashoutDialog::selectOperator(int code)
{
    // Keeps m_code and the tiles in step with the code already handed to the callback.
    if (m_submitting)
        return;
    m_code = code;
    refreshTiles();
}

void CashoutDialog::refreshTiles()
{
    // One row for each operator, so both tiles go through the same statements and the look left by
    // an earlier choice is fully overwritten.
    struct TileLook {
        CaisseWidgets::PaintedButton *tile;
        int code;
        QString name;
        // The tint behind, the text and border when chosen.
        Tint tint;
        Tint ink;
        PaiementEntry::Kind kind;
    };
    const QColor orange = AppTheme::hue(Hue::Orange);
    const TileLook looks[] = {
        {m_omTile, 3, Cashout::operatorName(3), orange, orange, PaiementEntry::Kind::OrangeMoney},
        {m_waveTile, 4, Cashout::operatorName(4), ColorRole::Primary, ColorRole::Accent, PaiementEntry::Kind::Wave},
    };
    for (const TileLook &look : looks) {
        // With m_code 3, the Orange Money tile gets a 44-pixel badge, bold text, a border of 2 and
        // a fill at 0.15. The Wave tile gets 34 pixels, normal weight, a border of 1 and 0.04.
        const bool selected = m_code == look.code;
        const int badge = selected ? 44 : 34;
        // The badge is redrawn for its size and the screen's ratio instead of being scaled, which
        // keeps its edges sharp.
        look.tile->setIcon(QIcon(OperatorBadge::pixmap(look.kind, badge, devicePixelRatioF())));
        look.tile->setIconSize(QSize(badge, badge));
        look.tile->setText(selected ? look.name + QStringLiteral("\n✓ Sélectionné") : look.name);
        look.tile->setPaints(look.tint, selected ? look.ink : Tint(ColorRole::SecondaryText),
                             selected ? look.ink : Tint(ColorRole::Border), selected ? 2 : 1, 12, selected ? 0.15 : 0.04);
        Style::setFont(look.tile, 0, selected ? Style::Weight::Bold : Style::Weight::Normal);
    }
    m_phoneLabel->setText(QStringLiteral("Téléphone ") +
                          (m_code == 4 ? QStringLiteral("(Wave)") : QStringLiteral("(Orange Money)")));
}

void CashoutDialog::trySubmit()
{
    // Without this a second call would hand over the same withdrawal twice.
    if (m_submitting)
        return;
    // Both checks run before anything returns, so two wrong fields show their messages together.
    const QString amountMessage = Cashout::checkAmount(m_amount->text());
    const QString phoneMessage = Cashout::checkPhone(m_phone->text());
    showCashoutError(m_amountError, amountMessage);
    showCashoutError(m_phoneError, phoneMessage);
    if (!amountMessage.isEmpty() || !phoneMessage.isEmpty())
        return;

    // The lock is set before the callback runs, so a call that comes back here during it finds the
    // form already taken.
    m_submitting = true;
    // The list type is spelled out because the pointers are of different classes and no common
    // type could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{m_omTile, m_waveTile, m_amount, m_phone, m_notes, m_close,
                                                        m_cancel, m_create})
        w->setEnabled(false);
    m_create->setText(QStringLiteral("…"));

    Cashout::Fields fields;
    // checkAmount() has just accepted this text under the same rule; 0 is only the fallback the
    // optional asks for.
    fields.amount = Money::readTyped(m_amount->text(), Money::Typed::Positive).value_or(0);
    fields.code = m_code;
    const QString phone = m_phone->text().trimmed();
    const QString notes = m_notes->toPlainText().trimmed();
    if (!phone.isEmpty())
        fields.phone = phone;
    // A note of blanks alone stays unset.
    if (!notes.isEmpty())
        fields.notes = notes;
    // Calling an empty std::function would throw, so a dialog built without a callback just stays
    // locked.
    if (m_submit)
        m_submit(fields);
}

// This hides QWidget::close(), which is not virtual: the connections above run this version, but a
// call through a QWidget pointer would not.
void CashoutDialog::close()
{
    if (m_submitting)
        return;
    // Outside a modal layer there is nothing to finish, and the call has no effect.
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done();
}
