#include "registration/qr_login.h"

#include "common/app_theme.h"
#include "registration/register.h"
#include "registration/sign_in_widgets.h"
#include "ui/navigator.h"
#include "ui/page_route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QrLogin::QrLogin(qint64 identity, QWidget *parent) : QWidget(parent), m_identity(identity)
{
    setObjectName(QStringLiteral("qrLogin"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    auto *back = SignIn::outlinedButton(QStringLiteral("←"), QStringLiteral("backButton"), this);
    back->setFixedWidth(48);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addStretch();

    auto *card = SignIn::card(this);
    card->setFixedWidth(480);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(32, 28, 32, 32);
    inner->setSpacing(18);
    auto *switchRow = new QHBoxLayout;
    auto *qr = new QPushButton(QStringLiteral("QR Code"), card);
    qr->setObjectName(QStringLiteral("qrModeButton"));
    qr->setCheckable(true);
    qr->setChecked(true);
    auto *phone = new QPushButton(QStringLiteral("Téléphone"), card);
    phone->setObjectName(QStringLiteral("phoneModeButton"));
    for (QPushButton *button : {qr, phone}) {
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #E0E0E0; border-radius: 12px; font-size: 15px;"
                                             " background: #F5F5F5; color: #424242; }"
                                             " QPushButton:checked { background: %1; color: white; border: none; }")
                                  .arg(AppTheme::primaryColor().name()));
        switchRow->addWidget(button);
    }
    connect(qr, &QPushButton::clicked, qr, [qr] { qr->setChecked(true); });
    connect(phone, &QPushButton::clicked, this, &QrLogin::openTelephoneSignIn);
    inner->addLayout(switchRow);
    auto *note = new QLabel(QStringLiteral("La connexion par QR code arrive bientôt. Connectez-vous avec votre numéro de "
                                           "téléphone."),
                            card);
    note->setObjectName(QStringLiteral("qrPendingNote"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setMinimumHeight(48);
    note->setStyleSheet(QStringLiteral("color: #616161; font-size: 15px; border: none;"));
    inner->addWidget(note);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch();
}

void QrLogin::openTelephoneSignIn()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new CustomPageRoute(new Register, AxisDirection::Up));
}

void QrLogin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF7, 0xF8, 0xFA));
}
