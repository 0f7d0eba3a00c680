/*
 * Builds a list of users with a tick box on each row and hands the ticked ones to a callback. Each
 * box reports its uid to setTicked, which updates the set of chosen uids and then has
 * refreshButton redraw the add button from the size of that set. A click on that button turns the
 * uids back into records by walking the candidates, while the cancel button only closes the
 * surrounding modal layer.
 */
#include "shop/pages/pos/add_member_sheet.h"

#include "ui/card_label.h"
#include "ui/modal_layer.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The list and the callback are moved into members before the body runs, so the body has to read
// m_candidates: the candidates parameter is already moved from.
AddMemberSheet::AddMemberSheet(Users candidates, const QString &pointName, std::function<void(const Users &)> onAdd,
                               QWidget *parent)
    : QWidget(parent), m_candidates(std::move(candidates)), m_onAdd(std::move(onAdd))
{
    setObjectName(QStringLiteral("addMemberSheet"));
    // The sheet's surface shows through.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 20);
    layout->setSpacing(8);
    auto *handle = new TintFrame(this);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::HintText);
    handle->setRadius(2);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    auto *title = Style::label(QStringLiteral("Ajouter des membres à ") + pointName, Style::Tone::Text, 16, Style::Weight::Bold, this);
    title->setObjectName(QStringLiteral("addMemberTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *caption = Style::label(QStringLiteral("Utilisateurs avec rôle Vendeur (role = 3)"), Style::Tone::Secondary, 14,
                                 Style::Weight::Normal, this);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const auto &user : std::as_const(m_candidates)) {
        const QString uid = user->uid.value_or(QString());
        const QString nom = user->nom.value_or(QString());
        auto *row = new QHBoxLayout;
        auto *tick = new QCheckBox(list);
        tick->setObjectName(QStringLiteral("memberTick"));
        tick->setProperty("uid", uid);
        // The uid is captured by copy because the loop variable is gone by the time the user ticks
        // the box.
        connect(tick, &QCheckBox::toggled, this, [this, uid](bool on) { setTicked(uid, on); });
        auto *initial = TintBadge::chip(nom.isEmpty() ? QStringLiteral("?") : nom.left(1).toUpper(), ColorRole::Primary,
                                      TintBadge::Ground::Full, list);
        initial->setFixedSize(34, 34);
        initial->setAlignment(Qt::AlignCenter);
        initial->setRadius(17);
        Style::setFont(initial, 14, Style::Weight::Bold);
        auto *texts = new QVBoxLayout;
        // The label reads its text as HTML, so the name is escaped before it goes between the bold
        // tags: "A<B" then shows as typed.
        texts->addWidget(richLabel(QStringLiteral("<b>%1</b>").arg(nom.toHtmlEscaped()), list));
        const QString phone = user->telephone.value_or(QString());
        // A phone stored as the text "null" counts as missing, as an empty one does, and adds no
        // second line.
        if (!phone.isEmpty() && phone != QStringLiteral("null"))
            texts->addWidget(Style::label(phone, Style::Tone::Secondary, 13, Style::Weight::Normal, list));
        row->addWidget(tick);
        row->addWidget(initial);
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // The minimum height grows by 56 per user until it stops at 360: three users give 178, six
    // give 346, and seven would give 402 but get 360, after which the list scrolls.
    scroll->setMinimumHeight(std::min(360, 56 * int(m_candidates.size()) + 10));
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined, this);
    cancel->setObjectName(QStringLiteral("memberCancel"));
    cancel->setMinimumHeight(42);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    m_add = Style::button(QString(), Style::Button::Primary, this);
    m_add->setObjectName(QStringLiteral("memberAdd"));
    m_add->setMinimumHeight(42);
    connect(m_add, &QPushButton::clicked, this, [this] {
        Users chosen;
        // Walking the candidates instead of the set keeps their order in the result, as a QSet has
        // none of its own.
        for (const auto &user : std::as_const(m_candidates))
            if (m_selectedUids.contains(user->uid.value_or(QString())))
                chosen << user;
        if (!chosen.isEmpty() && m_onAdd)
            m_onAdd(chosen);
    });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_add, 1);
    layout->addLayout(buttons);
    // The button was made without text, so this call gives it its first label and its disabled
    // state.
    refreshButton();
}

void AddMemberSheet::setTicked(const QString &uid, bool ticked)
{
    // The set holds a uid once, so ticking it twice still counts as one. A direct call changes the
    // selection but not the check box on screen.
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
