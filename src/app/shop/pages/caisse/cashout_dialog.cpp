#include "shop/pages/caisse/cashout_dialog.h"

#include "common/app_theme.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "shop/pages/caisse/operator_badge.h"
#include "ui/modal_layer.h"

#include <QAction>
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
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold; color: #424242;"));
    return label;
}

QLabel *cashoutErrorLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 9pt;"));
    label->hide();
    return label;
}

void showCashoutError(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

} // namespace

CashoutDialog::CashoutDialog(bool desktop, Submit submit, QWidget *parent)
    : QWidget(parent), m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("cashoutDialog"));
    if (desktop)
        setMaximumWidth(500);
    setMinimumSize(desktop ? 460 : 300, 560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("cashoutHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#cashoutHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                         "stop:0 #43A047, stop:1 #2E7D32); border-top-left-radius: 12px; "
                                         "border-top-right-radius: 12px; } QLabel { color: white; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 14, 8, 14);
    auto *icon = new QLabel(QStringLiteral("¤"), header);
    icon->setStyleSheet(QStringLiteral("font-size: 22px;"));
    headerRow->addWidget(icon);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Nouveau Cashout"), header);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14pt;"));
    titles->addWidget(title);
    titles->addWidget(new QLabel(QStringLiteral("Retrait d'argent"), header));
    headerRow->addLayout(titles, 1);
    m_close = new QPushButton(QStringLiteral("✕"), header);
    m_close->setObjectName(QStringLiteral("cashoutCloseButton"));
    m_close->setFlat(true);
    m_close->setStyleSheet(QStringLiteral("color: white; font-size: 14pt; border: none;"));
    connect(m_close, &QPushButton::clicked, this, &CashoutDialog::close);
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    outer->addWidget(header);

    QVBoxLayout *v = CaisseWidgets::scrollBody(this, outer, QMargins(18, 14, 18, 8), 6);
    QWidget *body = v->parentWidget();

    v->addWidget(cashoutCaption(QStringLiteral("Moyen de paiement *"), body));
    auto *tiles = new QHBoxLayout;
    m_omTile = new QPushButton(body);
    m_omTile->setObjectName(QStringLiteral("omTile"));
    m_waveTile = new QPushButton(body);
    m_waveTile->setObjectName(QStringLiteral("waveTile"));
    for (QPushButton *tile : {m_omTile, m_waveTile}) {
        tile->setMinimumHeight(96);
        tile->setIconSize(QSize(44, 44));
        tiles->addWidget(tile, 1);
    }
    connect(m_omTile, &QPushButton::clicked, this, [this] { selectOperator(3); });
    connect(m_waveTile, &QPushButton::clicked, this, [this] { selectOperator(4); });
    v->addLayout(tiles);

    v->addSpacing(6);
    v->addWidget(cashoutCaption(QStringLiteral("Montant (XOF)"), body));
    m_amount = new QLineEdit(body);
    m_amount->setObjectName(QStringLiteral("cashoutAmountField"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    m_amount->addAction(new QAction(QStringLiteral("¤"), m_amount), QLineEdit::LeadingPosition);
    v->addWidget(m_amount);
    m_amountError = cashoutErrorLabel(QStringLiteral("cashoutAmountError"), body);
    v->addWidget(m_amountError);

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
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 14);
    v->addWidget(m_notes);
    v->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 8, 18, 14);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("cashoutCancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &CashoutDialog::close);
    footer->addWidget(m_cancel);
    m_create = new QPushButton(QStringLiteral("✓  Créer le cashout"), this);
    m_create->setObjectName(QStringLiteral("cashoutSubmitButton"));
    m_create->setStyleSheet(QStringLiteral("QPushButton { background: #43A047; color: white; font-weight: bold; "
                                           "border: none; border-radius: 8px; padding: 8px 16px; } "
                                           "QPushButton:disabled { background: #A5D6A7; }"));
    connect(m_create, &QPushButton::clicked, this, &CashoutDialog::trySubmit);
    footer->addWidget(m_create, 1);
    outer->addLayout(footer);

    refreshTiles();
}

void CashoutDialog::selectOperator(int code)
{
    if (m_submitting)
        return;
    m_code = code;
    refreshTiles();
}

void CashoutDialog::refreshTiles()
{
    const QColor orange(0xFF, 0x98, 0x00);
    const QList<QColor> primary = AppTheme::primaryColors();
    struct TileLook {
        QPushButton *tile;
        int code;
        QString name;
        QColor colour;
        PaiementEntry::Kind kind;
    };
    const TileLook looks[] = {
        {m_omTile, 3, QStringLiteral("Orange Money"), orange, PaiementEntry::Kind::OrangeMoney},
        {m_waveTile, 4, QStringLiteral("Wave"), primary.value(0), PaiementEntry::Kind::Wave},
    };
    for (const TileLook &look : looks) {
        const bool selected = m_code == look.code;
        const int badge = selected ? 44 : 34;
        look.tile->setIcon(QIcon(OperatorBadge::pixmap(look.kind, badge, devicePixelRatioF())));
        look.tile->setIconSize(QSize(badge, badge));
        look.tile->setText(selected ? look.name + QStringLiteral("\n✓ Sélectionné") : look.name);
        QColor tint = look.colour;
        tint.setAlphaF(selected ? 0.15 : 0.04);
        look.tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 12px; "
                                                "font-weight: %4; color: %5; padding: 6px; }")
                                     .arg(tint.name(QColor::HexArgb))
                                     .arg(selected ? 2 : 1)
                                     .arg(selected ? look.colour.name() : QStringLiteral("#E0E0E0"),
                                          selected ? QStringLiteral("bold") : QStringLiteral("normal"),
                                          selected ? look.colour.name() : QStringLiteral("#616161")));
    }
    m_phoneLabel->setText(QStringLiteral("Téléphone ") +
                          (m_code == 4 ? QStringLiteral("(Wave)") : QStringLiteral("(Orange Money)")));
    const QColor focus = m_code == 4 ? primary.value(0) : orange;
    m_phone->setStyleSheet(QStringLiteral("QLineEdit:focus { border: 2px solid %1; border-radius: 6px; }").arg(focus.name()));
}

void CashoutDialog::trySubmit()
{
    if (m_submitting)
        return;
    const QString amountMessage = Cashout::checkAmount(m_amount->text());
    const QString phoneMessage = Cashout::checkPhone(m_phone->text());
    showCashoutError(m_amountError, amountMessage);
    showCashoutError(m_phoneError, phoneMessage);
    if (!amountMessage.isEmpty() || !phoneMessage.isEmpty())
        return;

    m_submitting = true;
    for (QWidget *w : std::initializer_list<QWidget *>{m_omTile, m_waveTile, m_amount, m_phone, m_notes, m_close,
                                                        m_cancel, m_create})
        w->setEnabled(false);
    m_create->setText(QStringLiteral("…"));

    Cashout::Fields fields;
    fields.amount = Cashout::amountOf(m_amount->text());
    fields.code = m_code;
    const QString phone = m_phone->text().trimmed();
    const QString notes = m_notes->toPlainText().trimmed();
    if (!phone.isEmpty())
        fields.phone = phone;
    if (!notes.isEmpty())
        fields.notes = notes;
    if (m_submit)
        m_submit(fields);
}

void CashoutDialog::close()
{
    if (m_submitting)
        return;
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done();
}
