#include "home/open_caisse_dialog.h"

#include "common/app_theme.h"
#include "core/money/money.h"
#include "home/home_authorization.h"
#include "home/home_icons.h"
#include "home/home_widgets.h"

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
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->addWidget(HomeIcons::label(AppTheme::shopIcon(), AppTheme::primaryColor(), 28, body));
    auto *title = new QLabel(QStringLiteral("Ouverture de caisse"), body);
    title->setObjectName(QStringLiteral("openCaisseTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    head->addWidget(title, 1);
    column->addLayout(head);
    auto *subtitle = new QLabel(QStringLiteral("Veuillez renseigner les soldes initiaux pour commencer la journée."), body);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: #757575;"));
    column->addWidget(subtitle);

    if (selectedPointDeVenteId) {
        if (auto pdv = HomeAuthorization::getPointDeVenteById(*selectedPointDeVenteId)) {
            auto *banner = new QFrame(body);
            banner->setObjectName(QStringLiteral("selectedPointDeVenteBanner"));
            banner->setStyleSheet(QStringLiteral("QFrame#selectedPointDeVenteBanner { background: %1; border-radius: 10px; }")
                                      .arg(AppTheme::primaryColorWithOpacity(0.08).name(QColor::HexArgb)));
            auto *lines = new QVBoxLayout(banner);
            auto *caption = new QLabel(QStringLiteral("Point de vente sélectionné"), banner);
            caption->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px; background: transparent;"));
            lines->addWidget(caption);
            auto *name = new QLabel(pdv->name.value_or(QString()), banner);
            name->setObjectName(QStringLiteral("selectedPointDeVenteName"));
            name->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
            lines->addWidget(name);
            const QString address = pdv->address.value_or(QString());
            if (!address.isEmpty()) {
                auto *addr = new QLabel(address, banner);
                addr->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px; background: transparent;"));
                lines->addWidget(addr);
            }
            column->addWidget(banner);
        }
    }

    m_fond = addField(body, QStringLiteral("fondField"), QStringLiteral("money"), QColor(0x2E, 0x7D, 0x32),
                      QStringLiteral("Fond de caisse (Espèces)"));
    m_fondError = new QLabel(body);
    m_fondError->setObjectName(QStringLiteral("fondError"));
    m_fondError->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    m_fondError->hide();
    column->addWidget(m_fondError);
    m_wave = addField(body, QStringLiteral("waveField"), QStringLiteral("waves"), QColor(0x21, 0x96, 0xF3),
                      QStringLiteral("Solde Wave"));
    m_om = addField(body, QStringLiteral("omField"), QStringLiteral("phone"), QColor(0xFF, 0x98, 0x00),
                    QStringLiteral("Solde Orange Money"));
    m_carte = addField(body, QStringLiteral("carteField"), QStringLiteral("credit_card"), QColor(0x3F, 0x51, 0xB5),
                       QStringLiteral("Solde TPE"));
    m_paypal = addField(body, QStringLiteral("paypalField"), QStringLiteral("paypal"), QColor(0x03, 0xA9, 0xF4),
                        QStringLiteral("Solde PayPal"));
    // The fields sit in the column in the order added, the error under the float.
    column->insertWidget(column->indexOf(m_fondError), m_fond->parentWidget());
    for (QLineEdit *field : {m_wave, m_om, m_carte, m_paypal})
        column->addWidget(field->parentWidget());
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Tall enough for every field on a desktop window; it scrolls beyond.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), 560));
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 8, 24, 20);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("cancelOpenCaisse"));
    m_cancel->setFlat(true);
    connect(m_cancel, &QPushButton::clicked, this, &OpenCaisseDialog::cancelled);
    buttons->addWidget(m_cancel);
    m_submit = HomeWidgets::primaryButton(QString(), QStringLiteral("Ouvrir la caisse"), this);
    m_submit->setText(QStringLiteral("Ouvrir la caisse"));
    m_submit->setObjectName(QStringLiteral("submitOpenCaisse"));
    connect(m_submit, &QPushButton::clicked, this, &OpenCaisseDialog::submit);
    buttons->addWidget(m_submit);
    outer->addLayout(buttons);
}

QLineEdit *OpenCaisseDialog::addField(QWidget *parent, const QString &objectName, const QString &iconName,
                                      const QColor &iconColor, const QString &label)
{
    auto *holder = new QWidget(parent);
    auto *lines = new QVBoxLayout(holder);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto *caption = new QLabel(label, holder);
    caption->setStyleSheet(QStringLiteral("color: #616161; font-size: 12px;"));
    lines->addWidget(caption);
    auto *row = new QHBoxLayout;
    QLabel *icon = HomeIcons::label(iconName, iconColor, 20, holder);
    icon->setFixedWidth(26);
    row->addWidget(icon);
    auto *edit = new QLineEdit(QStringLiteral("0"), holder);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(QStringLiteral("0"));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(36);
    edit->installEventFilter(this);
    row->addWidget(edit, 1);
    auto *suffix = new QLabel(QStringLiteral("F CFA"), holder);
    suffix->setStyleSheet(QStringLiteral("color: #757575;"));
    row->addWidget(suffix);
    lines->addLayout(row);
    return edit;
}

bool OpenCaisseDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A field still holding its "0" gets it selected, so typing replaces it.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
        if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && edit->text() == QLatin1String("0"))
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
    return QWidget::eventFilter(watched, event);
}

CaisseOpening::Amounts OpenCaisseDialog::amounts() const
{
    auto orZero = [](const QLineEdit *edit) {
        return edit->text().isEmpty() ? QStringLiteral("0") : edit->text();
    };
    CaisseOpening::Amounts a;
    const std::optional<qint64> fond = Money::readTyped(m_fond->text(), Money::Typed::ZeroAllowed);
    a.fond = fond ? QString::number(*fond) : m_fond->text();
    a.om = orZero(m_om);
    a.wave = orZero(m_wave);
    a.paypal = orZero(m_paypal);
    a.carte = orZero(m_carte);
    return a;
}

void OpenCaisseDialog::submit()
{
    if (m_running)
        return;
    const QString problem = CaisseOpening::validateFond(m_fond->text());
    m_fondError->setText(problem);
    m_fondError->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        return;
    emit submitted(amounts());
}

void OpenCaisseDialog::setRunning(bool running)
{
    m_running = running;
    m_cancel->setEnabled(!running);
    m_submit->setEnabled(!running);
    m_submit->setText(running ? QStringLiteral("…") : QStringLiteral("Ouvrir la caisse"));
}
