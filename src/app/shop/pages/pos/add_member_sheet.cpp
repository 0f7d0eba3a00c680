#include "shop/pages/pos/add_member_sheet.h"

#include "ui/card_label.h"
#include "common/app_theme.h"
#include "ui/modal_layer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AddMemberSheet::AddMemberSheet(Users candidates, const QString &pointName, std::function<void(const Users &)> onAdd,
                               QWidget *parent)
    : QWidget(parent), m_candidates(std::move(candidates)), m_onAdd(std::move(onAdd))
{
    setObjectName(QStringLiteral("addMemberSheet"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#addMemberSheet { background: white; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 20);
    layout->setSpacing(8);
    auto *handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #BDBDBD; border-radius: 2px;"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Ajouter des membres à ") + pointName, this);
    title->setObjectName(QStringLiteral("addMemberTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    layout->addWidget(title);
    auto *caption = new QLabel(QStringLiteral("Utilisateurs avec rôle Vendeur (role = 3)"), this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(caption);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    const QColor brand = AppTheme::primaryColors().value(0);
    for (const auto &user : std::as_const(m_candidates)) {
        const QString uid = user->uid.value_or(QString());
        const QString nom = user->nom.value_or(QString());
        auto *row = new QHBoxLayout;
        auto *tick = new QCheckBox(list);
        tick->setObjectName(QStringLiteral("memberTick"));
        tick->setProperty("uid", uid);
        connect(tick, &QCheckBox::toggled, this, [this, uid](bool on) { setTicked(uid, on); });
        auto *initial = new QLabel(nom.isEmpty() ? QStringLiteral("?") : nom.left(1).toUpper(), list);
        initial->setFixedSize(34, 34);
        initial->setAlignment(Qt::AlignCenter);
        initial->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 17px; font-weight: bold;").arg(brand.name()));
        auto *texts = new QVBoxLayout;
        texts->addWidget(richLabel(QStringLiteral("<b>%1</b>").arg(nom.toHtmlEscaped()), list));
        const QString phone = user->telephone.value_or(QString());
        if (!phone.isEmpty() && phone != QStringLiteral("null"))
            texts->addWidget(new QLabel(phone, list));
        row->addWidget(tick);
        row->addWidget(initial);
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setMinimumHeight(std::min(360, 56 * int(m_candidates.size()) + 10));
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("memberCancel"));
    cancel->setMinimumHeight(42);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("memberAdd"));
    m_add->setMinimumHeight(42);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; font-weight: bold; }"
                                        "QPushButton:disabled { background: #BDBDBD; }")
                             .arg(brand.name()));
    connect(m_add, &QPushButton::clicked, this, [this] {
        Users chosen;
        for (const auto &user : std::as_const(m_candidates))
            if (m_selectedUids.contains(user->uid.value_or(QString())))
                chosen << user;
        if (!chosen.isEmpty() && m_onAdd)
            m_onAdd(chosen);
    });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_add, 1);
    layout->addLayout(buttons);
    refreshButton();
}

void AddMemberSheet::setTicked(const QString &uid, bool ticked)
{
    if (ticked)
        m_selectedUids.insert(uid);
    else
        m_selectedUids.remove(uid);
    refreshButton();
}

void AddMemberSheet::refreshButton()
{
    const int n = int(m_selectedUids.size());
    m_add->setEnabled(n > 0);
    m_add->setText(n > 0 ? QStringLiteral("+ Ajouter (%1)").arg(n) : QStringLiteral("+ Sélectionner"));
}
