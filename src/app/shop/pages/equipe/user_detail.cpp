/*
 * Shows one team member in tabs and saves changes to rights, assignments, blocking and password.
 * The page draws from m_member, m_rights and the two id sets, and rebuild discards and recreates
 * the whole body whenever one of them or m_busy changes. Rights, assignments and blocking share
 * one path: check the owner, set m_busy, save on the device, then hand a RecordChange and its
 * request to MemberWrites::submit, whose answer clears m_busy. The password reset differs: it
 * needs a connection and is never queued. m_busy keeps a second write from starting while one is
 * under way.
 */
#include "shop/pages/equipe/user_detail.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/organisation_records.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "common/dazoz_format.h"
#include "core/dates/clock.h"
#include "shop/pages/equipe/addeur_user.h"
#include "shop/pages/equipe/member_sales.h"
#include "shop/pages/equipe/member_writes.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

struct DetailRoleLook {
    QString label;
    Tint color;
    QString glyph;
};

// A role other than "3" or "4", or a missing one passed as empty text, gets the "Agent" look. Only
// the label of role "3" depends on the salon theme; the colours do not.
DetailRoleLook detailRoleLook(const QString &role)
{
    if (role == QLatin1String("3"))
        return {AppTheme::isSalon() ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur"), ColorRole::Primary,
                QStringLiteral("☺")};
    if (role == QLatin1String("4"))
        return {QStringLiteral("Gérant"), AppTheme::hue(Hue::Purple, 700), QStringLiteral("★")};
    return {QStringLiteral("Agent"), AppTheme::hue(Hue::Orange, 700), QStringLiteral("☺")};
}

QLabel *detailLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                    const QString &name = QString())
{
    auto *label = Style::label(text, tone, px, weight, parent);
    // Wrapping lets long names, addresses and explanations grow downwards instead of forcing the
    // page wider.
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Gives empty text for a record that has no storage key, so callers can put the result in a change
// without testing it.
QString detailKeyText(const AllUser &member)
{
    return member.key() ? member.key()->toString() : QString();
}

// The avatar when it is an inline picture; nothing otherwise.
QByteArray detailAvatarBytes(const QString &avatar)
{
    // Compiled once and reused. It accepts the plain base64 alphabet with at most two closing "=",
    // so a web address or a file name with a dot or colon is not taken for a picture.
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    const QString value = avatar.trimmed();
    // A value of 20 characters or fewer is refused even if its letters would pass as base64, so a
    // short word is not decoded as an image. The placeholder name is tested separately because it
    // stands for having no picture.
    if (value.isEmpty() || value.contains(QLatin1String("default.png")) || value.size() <= 20 || !base64.match(value).hasMatch())
        return QByteArray();
    // The pattern checks the characters, not whether the padding fits the length. Abort mode turns
    // such a mismatch into an error here, where the default mode would skip over it and return
    // damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        Log::write(QStringLiteral("Error decoding avatar base64: données base64 invalides"));
        return QByteArray();
    }
    return *decoded;
}

// Paints a round picture with a coloured ring, or a drawn silhouette when there is no usable
// image. The ring is kept as a Tint and its colour is asked for at each paint.
class DetailAvatar : public QWidget
{
public:
    DetailAvatar(const QByteArray &bytes, const Tint &ring, int size, QWidget *parent) : QWidget(parent), m_ring(ring)
    {
        setFixedSize(size, size);
        // Bytes that are valid base64 but no readable image leave m_image null, so they end up
        // with the same silhouette as an empty avatar.
        if (!bytes.isEmpty())
            m_image.loadFromData(bytes);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the ring: its pen is 3 wide and centred on the outline, so 1.5
        // falls outside the circle. A widget of 100 has a circle of 94.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        QPainterPath circle;
        circle.addEllipse(box);
        p.fillPath(circle, AppTheme::color(ColorRole::SurfaceVariant));
        if (!m_image.isNull()) {
            p.setClipPath(circle);
            // Scales until the circle's box is covered, then centres and lets the clip cut the
            // excess. A 200 by 100 picture in a box of 94 becomes 188 by 94, losing 47 on the left
            // and 47 on the right, without distortion.
            const QSizeF drawn = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                               drawn.height()),
                        m_image);
            p.setClipping(false);
        } else {
            // A head and shoulders, in the placeholder's grey.
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::color(ColorRole::HintText));
            // The head has a radius of a fifth of the box and is centred 38% down, so it ends at
            // 58% of the height. The shoulders are an ellipse centred 12% below the bottom edge
            // with a vertical radius of 36%, so they start at 76%; the clip removes what lies
            // outside the circle.
            const double r = box.width() / 5;
            p.drawEllipse(QPointF(box.center().x(), box.top() + box.height() * 0.38), r, r);
            p.setClipPath(circle);
            p.drawEllipse(QPointF(box.center().x(), box.bottom() + box.height() * 0.12), box.width() * 0.38, box.height() * 0.36);
            p.setClipping(false);
        }
        // Drawn last and without a clip, so the ring covers the edge of the picture and keeps its
        // full width.
        p.setPen(QPen(m_ring.color(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }

private:
    QImage m_image;
    Tint m_ring;
};

} // namespace

UserDetail::UserDetail(std::shared_ptr<AllUser> member, QWidget *parent) : QWidget(parent), m_member(std::move(member))
{
    setObjectName(QStringLiteral("UserDetail"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("userDetailBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    Style::setFont(back, 18, Style::Weight::Bold);
    back->setObjectName(QStringLiteral("userDetailBack"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    auto *edit = Style::button(QStringLiteral("✎"), Style::Button::OnBrand, bar);
    Style::setFont(edit, 18, Style::Weight::Bold);
    edit->setObjectName(QStringLiteral("userDetailEdit"));
    edit->setToolTip(QStringLiteral("Modifier"));
    connect(edit, &QPushButton::clicked, this, &UserDetail::openEdit);
    barRow->addWidget(back);
    barRow->addWidget(Style::label(QStringLiteral("Détails utilisateur"), Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar), 1);
    barRow->addWidget(edit);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("userDetailPage"));
    auto *outer = new QHBoxLayout(page);
    auto *holder = new QWidget(page);
    holder->setMaximumWidth(800);
    m_body = new QVBoxLayout(holder);
    m_body->setSpacing(12);
    outer->addWidget(holder);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);

    // Rights and assignments are read once, here, and from then on the tabs and the saves use
    // these members. They must be filled before rebuild. Turning the id lists into sets also drops
    // duplicates.
    const MemberRights::Loaded loaded = MemberRights::load(*m_member, MemberRights::copyOf(*m_member));
    m_rights = loaded.rights;
    m_pointDeVenteIds = QSet<QString>(loaded.pointDeVenteIds.begin(), loaded.pointDeVenteIds.end());
    m_laboratoireIds = QSet<QString>(loaded.laboratoireIds.begin(), loaded.laboratoireIds.end());
    rebuild();
}

// Only the text "0" means blocked; a member without the value counts as active.
bool UserDetail::isBlocked() const
{
    return m_member->actif.value_or(QString()) == QLatin1String("0");
}

// A QSet has no dependable order, so the ids are sorted: the same selection then gives the same
// stored and sent text, however it was clicked together.
QStringList UserDetail::selectedPointDeVenteIds() const
{
    QStringList ids(m_pointDeVenteIds.begin(), m_pointDeVenteIds.end());
    ids.sort();
    return ids;
}

QStringList UserDetail::selectedLaboratoireIds() const
{
    QStringList ids(m_laboratoireIds.begin(), m_laboratoireIds.end());
    ids.sort();
    return ids;
}

// These titles are also the identifiers of the tabs: showTab, the glyph table and the choice of
// content in rebuild compare against the same texts, so a renamed tab must be changed in each of
// them. Role "3.1" has no points of sale tab.
QStringList UserDetail::tabTitles() const
{
    QStringList titles{QStringLiteral("Profil"), QStringLiteral("Droits")};
    if (m_member->role.value_or(QString()) != QLatin1String("3.1"))
        titles << QStringLiteral("Points de vente");
    titles << QStringLiteral("Labo") << QStringLiteral("Actions");
    return titles;
}

void UserDetail::showTab(const QString &title)
{
    // A title that this member's role does not offer leads to "Profil" instead of an empty page.
    m_currentTab = tabTitles().contains(title) ? title : QStringLiteral("Profil");
    rebuild();
}

// The flag changes even when the page is not shown; only the redraw is skipped then. Callers rely
// on this method for the redraw, so values to be displayed must be set before the call.
void UserDetail::setBusy(bool busy)
{
    m_busy = busy;
    if (StillShown::isShown(this))
        rebuild();
}

// Throws away the body and builds it again from the current state. Widgets therefore hold no state
// of their own worth keeping: a checkbox shows what m_rights or the id sets say, which is also how
// a refused click is undone.
void UserDetail::rebuild()
{
    while (QLayoutItem *item = m_body->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // A rebuild often starts inside the signal of a checkbox or button that is itself
            // being removed. Deleting that sender at once would destroy it while its signal is
            // still running, so the deletion waits for the event loop, and hiding it keeps it out
            // of sight meanwhile.
            w->deleteLater();
        }
        delete item;
    }
    // The role may have changed in the edit form since the last build, and the tab that was open
    // may no longer exist for it.
    if (!tabTitles().contains(m_currentTab))
        m_currentTab = QStringLiteral("Profil");
    m_body->addWidget(buildHeader());

    auto *tabs = new QWidget(m_body->parentWidget());
    tabs->setObjectName(QStringLiteral("userDetailTabs"));
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    const QHash<QString, QString> glyphs = {{QStringLiteral("Profil"), QStringLiteral("☺")},
                                           {QStringLiteral("Droits"), QStringLiteral("☑")},
                                           {QStringLiteral("Points de vente"), QStringLiteral("⌂")},
                                           {QStringLiteral("Labo"), QStringLiteral("⚗")},
                                           {QStringLiteral("Actions"), QStringLiteral("⚙")}};
    for (const QString &title : tabTitles()) {
        auto *button = new QPushButton(glyphs.value(title) + QStringLiteral(" ") + title, tabs);
        button->setObjectName(QStringLiteral("userDetailTab_") + title);
        Style::setTabButton(button, title == m_currentTab);
        connect(button, &QPushButton::clicked, this, [this, title] { showTab(title); });
        tabRow->addWidget(button);
    }
    m_body->addWidget(tabs);

    QWidget *content = nullptr;
    if (m_currentTab == QLatin1String("Droits"))
        content = buildDroitsTab();
    else if (m_currentTab == QLatin1String("Points de vente"))
        content = buildPointDeVenteTab();
    else if (m_currentTab == QLatin1String("Labo"))
        content = buildLaboTab();
    else if (m_currentTab == QLatin1String("Actions"))
        content = buildActionsTab();
    else
        content = buildProfilTab();
    // The section cards arrive with a name and keep it; the "Profil" tab is a bare container
    // without one and receives the general name here.
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("userDetailContent") : content->objectName());
    m_body->addWidget(content);
    m_body->addStretch(1);
    // A widget created under a parent that is already visible starts out hidden. Showing the new
    // ones here makes the body complete by the time rebuild returns.
    for (int i = 0; i < m_body->count(); ++i)
        if (QWidget *w = m_body->itemAt(i)->widget())
            w->show();
}

// Blocking shows in two places, the red ring and an extra chip, while the role chip keeps the
// colour of the role, so both facts remain readable.
QWidget *UserDetail::buildHeader()
{
    auto *card = new QFrame(m_body->parentWidget());
    card->setObjectName(QStringLiteral("userDetailHeader"));
    Style::setSurface(card, Style::Surface::PlainCard);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    const DetailRoleLook look = detailRoleLook(m_member->role.value_or(QString()));
    const bool blocked = isBlocked();
    v->addWidget(new DetailAvatar(detailAvatarBytes(m_member->avatar.value_or(QString())), blocked ? Tint(ColorRole::Error) : look.color,
                                  PlatformAdaptive::isDesktop(this) ? 100 : 80, card),
                 0, Qt::AlignHCenter);
    v->addWidget(detailLabel(m_member->nom.value_or(QString()), Style::Tone::Text, 20, Style::Weight::Bold, card,
                             QStringLiteral("userDetailName")),
                 0, Qt::AlignHCenter);
    auto *chips = new QHBoxLayout;
    chips->addStretch(1);
    // Captures the card and the row so that the role and blocked chips share one shape. The chips
    // sit between two stretches, which keeps one or two of them centred.
    auto chip = [card, chips](const QString &text, const Tint &tint, Style::Weight weight, const QString &name) {
        auto *label = TintBadge::chip(text, tint, TintBadge::Ground::Pale, card);
        label->setObjectName(name);
        label->setRadius(12);
        label->setContentsMargins(12, 4, 12, 4);
        Style::setFont(label, 14, weight);
        chips->addWidget(label);
    };
    chip(look.glyph + QStringLiteral("  ") + look.label, look.color, Style::Weight::Medium, QStringLiteral("userDetailRole"));
    if (blocked)
        chip(QStringLiteral("⊘  BLOQUÉ"), ColorRole::Error, Style::Weight::Bold, QStringLiteral("userDetailBlocked"));
    chips->addStretch(1);
    v->addLayout(chips);
    return card;
}

namespace {

// The card's layout must stay a QVBoxLayout: the tab builders fetch it with an unchecked
// static_cast to append their rows, and another layout type would make that cast invalid.
QFrame *detailSection(QWidget *parent, const QString &title, const QString &line)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("userDetailSection"));
    Style::setSurface(card, Style::Surface::PlainCard);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(8);
    v->addWidget(detailLabel(title, Style::Tone::Text, 17, Style::Weight::Bold, card));
    if (!line.isEmpty())
        v->addWidget(detailLabel(line, Style::Tone::Secondary, 13, Style::Weight::Normal, card));
    return card;
}

// Only the value label receives the name; glyph and caption stay unnamed. With selectable set, the
// value can be marked with the mouse and copied.
QWidget *detailInfoTile(QWidget *parent, const QString &glyph, const QString &label, const QString &value, const QString &name,
                        bool selectable = false)
{
    auto *tile = new QWidget(parent);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(detailLabel(glyph, Style::Tone::Accent, 20, Style::Weight::Normal, tile));
    auto *texts = new QVBoxLayout;
    texts->addWidget(detailLabel(label, Style::Tone::Hint, 12, Style::Weight::Normal, tile));
    QLabel *shown = detailLabel(value, Style::Tone::Text, 15, Style::Weight::Normal, tile, name);
    if (selectable)
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    return tile;
}

} // namespace

QWidget *UserDetail::buildProfilTab()
{
    QFrame *card = detailSection(m_body->parentWidget(), QStringLiteral("Informations personnelles"), QString());
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    v->addWidget(detailInfoTile(card, QStringLiteral("✆"), QStringLiteral("Téléphone"), m_member->telephone.value_or(QString()),
                                QStringLiteral("userDetailPhone")));
    const QString email = m_member->email.value_or(QString());
    v->addWidget(detailInfoTile(card, QStringLiteral("✉"), QStringLiteral("Email"),
                                email.isEmpty() ? QStringLiteral("Non renseigné") : email, QStringLiteral("userDetailEmail")));
    v->addWidget(detailInfoTile(card, QStringLiteral("⌘"), QStringLiteral("ID Utilisateur"), m_member->uid.value_or(QString()),
                                QStringLiteral("userDetailUid")));
    // The password exists here only after applyPassword was confirmed, and it is held in this page
    // object alone, so it disappears with the page. It is selectable so that the owner can copy it
    // and pass it on.
    if (m_temporaryPassword)
        v->addWidget(detailInfoTile(card, QStringLiteral("🔑"), QStringLiteral("Mot de passe temporaire"), *m_temporaryPassword,
                                    QStringLiteral("userDetailTemporaryPassword"), true));
    auto *tab = new QWidget(m_body->parentWidget());
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(card);
    column->addWidget(buildSalesSection(tab));
    return tab;
}

// Read from the sales box each time the tab is shown: the figures of the day the page is looked at.
QWidget *UserDetail::buildSalesSection(QWidget *parent)
{
    QFrame *card = detailSection(parent, QStringLiteral("Ventes"), QString());
    card->setObjectName(QStringLiteral("userDetailSales"));
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    QList<std::shared_ptr<AllVente>> sales;
    // An unreadable sales box is logged and the figures are then computed over an empty list, so
    // the rest of the profile still appears.
    if (auto box = Boxes::getVentes(); box.ok())
        sales = box.value().values();
    else
        Log::warn(QStringLiteral("[Equipe] Ventes illisibles: ") + box.errorString());
    const MemberSales::Figures f = MemberSales::of(*m_member, sales, Clock::today());
    DazozFormat money;
    auto amount = [&money](double value) { return money(value) + QStringLiteral(" XOF"); };
    v->addWidget(detailInfoTile(card, QStringLiteral("◷"), QStringLiteral("Aujourd'hui"), amount(f.today), QStringLiteral("userDetailSalesToday")));
    v->addWidget(detailInfoTile(card, QStringLiteral("▦"), QStringLiteral("Ce mois"), amount(f.month), QStringLiteral("userDetailSalesMonth")));
    // Only exactly one sale takes the singular; none gives "0 ventes" and two give "2 ventes".
    v->addWidget(detailInfoTile(card, QStringLiteral("Σ"), QStringLiteral("Total"),
                                amount(f.total) + QStringLiteral("  ·  ") + (f.count == 1 ? QStringLiteral("1 vente") : QStringLiteral("%1 ventes").arg(f.count)),
                                QStringLiteral("userDetailSalesTotal")));
    return card;
}

QWidget *UserDetail::buildDroitsTab()
{
    QFrame *card = detailSection(m_body->parentWidget(), QStringLiteral("☑  Droits d'accès"),
                                 QStringLiteral("Activez ou désactivez l'accès aux différentes fonctionnalités pour cet utilisateur."));
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    if (m_busy)
        v->addWidget(detailLabel(QStringLiteral("◌  Mise à jour…"), Style::Tone::Secondary, 14, Style::Weight::Normal, card, QStringLiteral("userDetailBusy")));
    // One checkbox is made for each entry of areaRights, so a right added there appears here
    // without a change to this method. The key links the widget to m_rights and to toggleDroit.
    for (const MemberRights::AreaRight &right : MemberRights::areaRights()) {
        const QString key = QString::fromLatin1(right.key);
        auto *box = new QCheckBox(QString::fromUtf8(right.glyph) + QStringLiteral("   ") + QString::fromUtf8(right.label), card);
        box->setObjectName(QStringLiteral("droit_") + key);
        // A right with no stored value is shown as granted. The box is checked before its signal
        // is connected below; in the other order, drawing the tab would itself start a save for
        // each checked right.
        box->setChecked(MemberRights::valueOf(m_rights, key).value_or(true));
        box->setEnabled(!m_busy);
        Style::setFont(box, 15);
        box->setContentsMargins(0, 6, 0, 6);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { toggleDroit(key, on); });
        v->addWidget(box);
    }
    return card;
}

QWidget *UserDetail::buildPointDeVenteTab()
{
    QFrame *card = detailSection(m_body->parentWidget(), QStringLiteral("⌂  Points de vente"),
                                 QStringLiteral("Sélectionnez les points de vente auxquels cet utilisateur a accès."));
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    if (m_busy)
        v->addWidget(detailLabel(QStringLiteral("◌  Mise à jour…"), Style::Tone::Secondary, 14, Style::Weight::Normal, card, QStringLiteral("userDetailBusy")));
    // A box that cannot be read leaves the list empty, so the user sees the same message as when
    // no point of sale exists.
    QList<std::shared_ptr<PointDeVente>> all;
    if (auto box = Boxes::getPointDeVentes(); box.ok())
        all = box.value().values();
    if (all.isEmpty())
        v->addWidget(detailLabel(QStringLiteral("Aucun point de vente disponible"), Style::Tone::Hint, 14, Style::Weight::Normal, card));
    for (const auto &p : all) {
        if (!p)
            continue;
        const QString id = p->pointDeVenteId.value_or(QString());
        const QString address = p->address.value_or(QString());
        const bool on = m_pointDeVenteIds.contains(id);
        // The address, when there is one, goes on a second line of the same checkbox, so a click
        // on either line toggles it.
        auto *box = new QCheckBox(address.isEmpty() ? p->name.value_or(QString()) : p->name.value_or(QString()) + QStringLiteral("\n") + address, card);
        box->setObjectName(QStringLiteral("pdv_") + id);
        box->setChecked(on);
        box->setEnabled(!m_busy);
        // Edged in the brand colour when chosen.
        auto *edge = new TintFrame(card);
        edge->setRadius(10);
        // The edge is fixed at build time and does not follow the checkbox by itself. It changes
        // because the save that follows a click rebuilds the tab from m_pointDeVenteIds.
        edge->setBorder(on ? Tint(ColorRole::Primary) : Tint(ColorRole::Border), 1.0, on ? 2 : 1);
        auto *edgeRow = new QHBoxLayout(edge);
        edgeRow->setContentsMargins(8, 8, 8, 8);
        edgeRow->addWidget(box);
        // The id is captured by value, since the loop variable is gone when the click comes. As in
        // the rights tab, the connection follows setChecked so that drawing saves nothing.
        connect(box, &QCheckBox::toggled, this, [this, id](bool selected) { setPointDeVenteSelected(id, selected); });
        v->addWidget(edge);
    }
    return card;
}

QWidget *UserDetail::buildLaboTab()
{
    QFrame *card = detailSection(m_body->parentWidget(), QStringLiteral("⚗  Laboratoires"),
                                 QStringLiteral("Affectez cet utilisateur aux laboratoires (cuisines / ateliers) auxquels il a accès."));
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    if (m_busy)
        v->addWidget(detailLabel(QStringLiteral("◌  Mise à jour…"), Style::Tone::Secondary, 14, Style::Weight::Normal, card, QStringLiteral("userDetailBusy")));
    // Only laboratories marked "1" are offered. An id held in m_laboratoireIds but not listed here
    // has no checkbox to remove it, so it stays in the set and is included in the next save.
    QList<std::shared_ptr<Laboratoire>> active;
    if (auto box = Boxes::getLaboratoires(); box.ok())
        for (const auto &l : box.value().values())
            if (l && l->actif == QLatin1String("1"))
                active.append(l);
    // The order compares character codes, so upper case precedes lower case: "Zeste" comes before
    // "atelier". Laboratories with equal names keep the order in which the box gave them.
    std::stable_sort(active.begin(), active.end(), [](const auto &a, const auto &b) {
        return a->name.value_or(QString()) < b->name.value_or(QString());
    });
    if (active.isEmpty())
        v->addWidget(detailLabel(QStringLiteral("Aucun laboratoire disponible"), Style::Tone::Hint, 14, Style::Weight::Normal, card));
    for (const auto &l : active) {
        const QString id = l->lid.value_or(QString());
        const QString description = l->description.value_or(QString());
        auto *box = new QCheckBox(description.isEmpty() ? l->name.value_or(QString()) : l->name.value_or(QString()) + QStringLiteral("\n") + description, card);
        box->setObjectName(QStringLiteral("labo_") + id);
        box->setChecked(m_laboratoireIds.contains(id));
        box->setEnabled(!m_busy);
        connect(box, &QCheckBox::toggled, this, [this, id](bool selected) { setLaboratoireSelected(id, selected); });
        v->addWidget(box);
    }
    return card;
}

QWidget *UserDetail::buildActionsTab()
{
    QFrame *card = detailSection(m_body->parentWidget(), QStringLiteral("Actions"), QString());
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    // While a write is pending the buttons are left out altogether, not just disabled; the rebuild
    // after the answer brings them back.
    if (m_busy) {
        v->addWidget(detailLabel(QStringLiteral("◌  Mise à jour…"), Style::Tone::Secondary, 14, Style::Weight::Normal, card, QStringLiteral("userDetailBusy")));
        return card;
    }
    auto button = [card](const QString &text, Style::Button kind, const QString &name) {
        QPushButton *b = Style::button(text, kind, card);
        b->setObjectName(name);
        b->setMinimumHeight(46);
        Style::setFont(b, 15, Style::Weight::Bold);
        return b;
    };
    QPushButton *reset = button(QStringLiteral("⟲  Réinitialiser le mot de passe"), Style::Button::Primary,
                                QStringLiteral("userDetailReset"));
    connect(reset, &QPushButton::clicked, this, &UserDetail::resetPassword);
    v->addWidget(reset);
    const bool blocked = isBlocked();
    QPushButton *block = button(blocked ? QStringLiteral("✓  Débloquer l'utilisateur") : QStringLiteral("⊘  Bloquer l'utilisateur"),
                                blocked ? Style::Button::Success : Style::Button::Danger, QStringLiteral("userDetailBlock"));
    // The captured value is the state at build time, and the button asks for its opposite. This
    // agrees with the label because a finished blocking change rebuilds the tab.
    connect(block, &QPushButton::clicked, this, [this, blocked] { blockUser(!blocked); });
    v->addWidget(block);
    QLabel *info = detailLabel(QStringLiteral("ℹ  ") + (blocked ? QStringLiteral("Cet utilisateur est actuellement bloqué et ne peut pas se connecter.")
                                                              : QStringLiteral("Vous pouvez bloquer cet utilisateur pour l'empêcher de se connecter.")),
                               Style::Tone::Warning, 14, Style::Weight::Normal, card, QStringLiteral("userDetailBlockInfo"));
    Style::setSurface(info, Style::Surface::Warning);
    info->setContentsMargins(10, 10, 10, 10);
    v->addWidget(info);
    return card;
}

// Saves one changed right. The new text goes into the UserDroits copy and the member record first,
// then the same text is used for the queued change and for the request, so the device and the
// server receive identical rights.
void UserDetail::toggleDroit(const QString &key, bool value)
{
    if (m_busy)
        return;
    if (!MemberWrites::requireOwner(this)) {
        // The checkbox has already flipped by the time its signal arrives. m_rights is still
        // unchanged, so rebuilding puts the box back to its former state.
        rebuild();
        return;
    }
    MemberRights::setValue(m_rights, key, value);
    // Set before the rebuild below, so that the checkboxes are drawn disabled and no second toggle
    // can start until the answer arrives.
    m_busy = true;
    const QStringList pdv = selectedPointDeVenteIds();
    const QStringList labos = selectedLaboratoireIds();
    const Json record = MemberRights::rightsRecord(m_rights, true, pdv, labos);
    const QString text = JsonText::dumpText(record);
    bool stored = true;
    // Three cases: an existing copy is updated, a missing one is created under the member's uid,
    // and if the box cannot be opened the save counts as failed. The member record is still saved
    // below in each case.
    if (std::shared_ptr<UserDroits> copy = MemberRights::copyOf(*m_member)) {
        copy->droitsJson = text;
        stored = copy->save().ok();
    } else if (auto box = Boxes::getUserDroits(); box.ok()) {
        auto created = std::make_shared<UserDroits>();
        created->uid = m_member->uid.value_or(QString());
        created->droitsJson = text;
        stored = box.value().add(created).ok();
    } else {
        stored = false;
    }
    m_member->droits = text;
    m_member->pointDeVenteIds = JsonText::dumpText(MemberRights::idArray(pdv));
    // The call stands left of the && on purpose: with "stored" first, a failed copy would
    // short-circuit the expression and the member record would not be saved at all.
    stored = m_member->save().ok() && stored;
    // m_rights is refilled from the record just written, so the screen shows what was stored,
    // including rights the record holds beyond the one toggled. Entries that are not booleans are
    // passed over, because m_rights holds only on/off values.
    m_rights.clear();
    for (auto it = record.begin(); it != record.end(); ++it)
        if (it->is_boolean())
            m_rights.append({JsonText::toQString(it.key()), it->get<bool>()});
    rebuild();
    // Without a complete local save nothing is sent or queued. setBusy(false) is needed on this
    // early exit too, or the tabs would stay locked.
    if (!stored) {
        Log::write(QStringLiteral("❌ [Droits] Enregistrement local impossible"));
        SnackBars::error(this, QStringLiteral("Erreur lors de la mise à jour des droits"));
        setBusy(false);
        return;
    }

    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString pdvText = JsonText::dumpText(MemberRights::idArray(pdv));
    const AllUser &m = *m_member;
    // The change must be complete before the request is built, because its envelope is written
    // into the request's "data" field. A field set later would reach the queue but not the direct
    // request.
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.keyp = detailKeyText(m);
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("update");
    // The row carries the member's identity fields along with the rights, under the endpoint's own
    // keys: the name as "cin" and the phone as "cit". The request repeats the same values, so a
    // key added to one belongs in the other as well.
    change.data = Json::array({MemberWrites::row({{"uid", m.uid.value_or(QString())}, {"droits", text},
                                                  {"cin", m.nom.value_or(QString())}, {"cit", m.telephone.value_or(QString())},
                                                  {"email", m.email.value_or(QString())}, {"role", m.role.value_or(QString())},
                                                  {"avatar", m.avatar.value_or(QString())}, {"pointDeVenteIds", pdvText}})});
    const ApiRequest request = MemberWrites::request(
        QStringLiteral("users&update=yes"),
        {{QStringLiteral("token"), token}, {QStringLiteral("uid"), m.uid.value_or(QString())}, {QStringLiteral("droits"), text},
         {QStringLiteral("cin"), m.nom.value_or(QString())}, {QStringLiteral("cit"), m.telephone.value_or(QString())},
         {QStringLiteral("email"), m.email.value_or(QString())}, {QStringLiteral("role"), m.role.value_or(QString())},
         {QStringLiteral("avatar"), m.avatar.value_or(QString())}, {QStringLiteral("shopid"), shopId, true},
         {QStringLiteral("device"), getDeviceInfoForRequest(), true}, {QStringLiteral("pointDeVenteIds"), pdvText},
         {QStringLiteral("data"), JsonText::dumpText(change.envelope())}});
    // The answer can come after the page is closed, since the callback runs regardless. The
    // QPointer becomes null when the page is destroyed, and the test must come before anything
    // touches the page.
    QPointer<UserDetail> self(this);
    MemberWrites::submit(change, request, QStringLiteral("[Droits]"), [self](const OfflineWrite::Result &result) {
        if (!self || !StillShown::isShown(self))
            return;
        MemberWrites::report(self, result, QStringLiteral("Droits d'accès mis à jour"),
                             QStringLiteral("Droits d'accès enregistrés sur cet appareil : le changement sera envoyé plus tard"));
        self->setBusy(false);
    });
}

void UserDetail::setPointDeVenteSelected(const QString &id, bool selected)
{
    if (m_busy)
        return;
    // As with the rights, the set is still untouched here, so the rebuild returns the checkbox to
    // its earlier state.
    if (!MemberWrites::requireOwner(this)) {
        rebuild();
        return;
    }
    // The set is changed before the save, which reads the selection from it and not from the
    // checkboxes. Inserting an id already present or removing one that is absent has no effect.
    if (selected)
        m_pointDeVenteIds.insert(id);
    else
        m_pointDeVenteIds.remove(id);
    savePointDeVenteIds();
}

void UserDetail::setLaboratoireSelected(const QString &id, bool selected)
{
    if (m_busy)
        return;
    if (!MemberWrites::requireOwner(this)) {
        rebuild();
        return;
    }
    if (selected)
        m_laboratoireIds.insert(id);
    else
        m_laboratoireIds.remove(id);
    saveLaboratoireIds();
}

void UserDetail::savePointDeVenteIds() { saveAssignments(true); }
void UserDetail::saveLaboratoireIds() { saveAssignments(false); }

// Shared save for both kinds of assignment. The rights text is built from both id lists whichever
// tab was used, so changing a laboratory does not drop the points of sale from it; the flag
// decides whether the member's own pointDeVenteIds is rewritten and which messages appear.
void UserDetail::saveAssignments(bool pointsDeVente)
{
    m_busy = true;
    // The id set already holds the new selection at this point, so this redraw shows the tick and
    // the coloured edge at once, with the boxes disabled until the answer.
    rebuild();
    const QStringList pdv = selectedPointDeVenteIds();
    const QStringList labos = selectedLaboratoireIds();
    if (pointsDeVente)
        m_member->pointDeVenteIds = JsonText::dumpText(MemberRights::idArray(pdv));
    const QString text = JsonText::dumpText(MemberRights::rightsRecord(m_rights, false, pdv, labos));
    m_member->droits = text;
    bool stored = m_member->save().ok();
    // Here a member without a UserDroits copy is no failure: the member record alone is enough,
    // and no copy is created. When there is a copy, its save also runs first in the expression, so
    // it happens even if the member's save failed.
    if (std::shared_ptr<UserDroits> copy = MemberRights::copyOf(*m_member)) {
        copy->droitsJson = text;
        stored = copy->save().ok() && stored;
    }
    const QString failure = pointsDeVente ? QStringLiteral("Erreur lors de la mise à jour: ") : QStringLiteral("Erreur lors de la mise à jour");
    // The request is built only after the local save succeeded, so a change that this device could
    // not keep is not sent either.
    if (!stored) {
        SnackBars::error(this, pointsDeVente ? failure + QStringLiteral("enregistrement local impossible") : failure);
        setBusy(false);
        return;
    }
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const AllUser &m = *m_member;
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.keyp = detailKeyText(m);
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("update");
    change.data = Json::array({MemberWrites::row({{"uid", m.uid.value_or(QString())}, {"cin", m.nom.value_or(QString())},
                                                  {"cit", m.telephone.value_or(QString())}, {"email", m.email.value_or(QString())},
                                                  {"role", m.role.value_or(QString())}, {"avatar", m.avatar.value_or(QString())},
                                                  {"droits", text}})});
    const ApiRequest request = MemberWrites::request(
        QStringLiteral("users&update=yes"),
        {{QStringLiteral("token"), token}, {QStringLiteral("uid"), m.uid.value_or(QString())},
         {QStringLiteral("cin"), m.nom.value_or(QString())}, {QStringLiteral("cit"), m.telephone.value_or(QString())},
         {QStringLiteral("email"), m.email.value_or(QString())}, {QStringLiteral("role"), m.role.value_or(QString())},
         {QStringLiteral("avatar"), m.avatar.value_or(QString())}, {QStringLiteral("droits"), text},
         {QStringLiteral("shopid"), shopId, true}, {QStringLiteral("device"), getDeviceInfoForRequest(), true},
         {QStringLiteral("data"), JsonText::dumpText(change.envelope())}});
    QPointer<UserDetail> self(this);
    const QString tag = pointsDeVente ? QStringLiteral("[Droits] points de vente") : QStringLiteral("[Droits] laboratoires");
    // The flag is captured by value because the answer arrives after this method has returned; it
    // picks the wording for the kind of assignment that was saved.
    MemberWrites::submit(change, request, tag, [self, pointsDeVente](const OfflineWrite::Result &result) {
        if (!self || !StillShown::isShown(self))
            return;
        MemberWrites::report(self, result,
                             pointsDeVente ? QStringLiteral("✓  Accès aux points de vente mis à jour")
                                           : QStringLiteral("Affectation aux laboratoires mise à jour"),
                             pointsDeVente ? QStringLiteral("Points de vente enregistrés sur cet appareil : le changement sera envoyé plus tard")
                                           : QStringLiteral("Laboratoires enregistrés sur cet appareil : le changement sera envoyé plus tard"));
        self->setBusy(false);
    });
}

void UserDetail::blockUser(bool block)
{
    // No redraw is needed on refusal, unlike with the checkboxes: a button has no ticked state to
    // put back.
    if (m_busy || !MemberWrites::requireOwner(this))
        return;
    m_busy = true;
    // This redraw comes before actif changes, so the header and the text still show the old state
    // while the buttons give way to the busy line. The new state appears with the rebuild in
    // setBusy(false).
    rebuild();
    // The stored value is the reverse of the argument: blocking writes "0" and unblocking writes
    // "1", the same convention isBlocked reads.
    m_member->actif = block ? QStringLiteral("0") : QStringLiteral("1");
    if (const StoreStatus saved = m_member->save(); !saved.ok()) {
        Log::write(QStringLiteral("Error blocking user: ") + saved.errorString());
        SnackBars::error(this, QStringLiteral("Erreur lors de la mise à jour"));
        setBusy(false);
        return;
    }
    const QString token = CurrentSession::token().value_or(QString());
    const QString uid = m_member->uid.value_or(QString());
    // Reading the optional directly is valid because it was assigned a few lines above; moving
    // this line before that assignment would break it.
    const QString actif = *m_member->actif;
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.keyp = detailKeyText(*m_member);
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("update");
    // Only the uid and the new value travel, so a blocking change queued for later does not carry
    // older copies of the name, phone or rights with it.
    change.data = Json::array({MemberWrites::row({{"uid", uid}, {"actif", actif}})});
    const ApiRequest request = MemberWrites::request(
        QStringLiteral("users&update=yes"),
        {{QStringLiteral("token"), token}, {QStringLiteral("data"), JsonText::dumpText(change.envelope())},
         {QStringLiteral("uid"), uid}, {QStringLiteral("actif"), actif}});
    QPointer<UserDetail> self(this);
    // The messages are chosen here instead of through MemberWrites::report, because a successful
    // block is shown in the error style and a successful unblock in the success style. A queued
    // change is worded as done on this device only.
    MemberWrites::submit(change, request, QStringLiteral("[Equipe] blocage"), [self, block](const OfflineWrite::Result &result) {
        if (!self || !StillShown::isShown(self))
            return;
        if (result.sent())
            showSnackBar(self, block ? QStringLiteral("Utilisateur bloqué") : QStringLiteral("Utilisateur débloqué"),
                         block ? SnackBar::Kind::Error : SnackBar::Kind::Success);
        else if (result.outcome == OfflineWrite::Outcome::Queued)
            SnackBars::warning(self, (block ? QStringLiteral("Utilisateur bloqué") : QStringLiteral("Utilisateur débloqué"))
                                         + QStringLiteral(" sur cet appareil : le changement sera envoyé plus tard"));
        else
            SnackBars::error(self, OfflineWrite::lostMessage());
        self->setBusy(false);
    });
}

// Returns the message to show, or empty text when the password is acceptable. Emptiness is tested
// first so that it gets its own message: no text asks for a password, "abc" is refused as too
// short, and "abcd" passes.
QString UserDetail::passwordError(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("Veuillez entrer un mot de passe");
    if (password.size() < 4)
        return QStringLiteral("Au moins 4 caractères");
    return QString();
}

// Asks for the temporary password in a dialog and hands it to applyPassword. Nothing is written
// while the dialog is open, so m_busy stays unset until the password has been entered.
void UserDetail::resetPassword()
{
    if (m_busy || !MemberWrites::requireOwner(this))
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("resetPasswordDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 18, 20, 14);
    v->addWidget(detailLabel(QStringLiteral("⟲  Réinitialiser mot de passe"), Style::Tone::Text, 18, Style::Weight::Bold, content));
    v->addWidget(detailLabel(QStringLiteral("Définissez un mot de passe temporaire pour cet utilisateur."), Style::Tone::Secondary, 14, Style::Weight::Normal, content));
    v->addWidget(detailLabel(QStringLiteral("🔑  Nouveau mot de passe"), Style::Tone::Text, 13, Style::Weight::Normal, content));
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("resetPasswordField"));
    v->addWidget(field);
    QLabel *error = detailLabel(QString(), Style::Tone::Error, 12, Style::Weight::Normal, content, QStringLiteral("resetPasswordError"));
    // The error label is hidden until the first refused attempt, so an untouched dialog shows no
    // message and reserves no room for one.
    error->hide();
    v->addWidget(error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("resetPasswordCancel"));
    QPushButton *save = Style::button(QStringLiteral("Enregistrer"), Style::Button::Primary, content);
    save->setObjectName(QStringLiteral("resetPasswordSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    v->addLayout(buttons);
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    // The check runs inside the dialog, so a refused password leaves it open with the typed text
    // intact. Both connections use the dialog as their context and end with it, which matters
    // because they hold raw pointers to its widgets.
    connect(save, &QPushButton::clicked, dialog, [dialog, field, error] {
        const QString message = passwordError(field->text());
        if (!message.isEmpty()) {
            error->setText(message);
            error->show();
            return;
        }
        dialog->done(field->text());
    });
    QPointer<UserDetail> self(this);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        // Closing without a password must change nothing, so an invalid or empty result is dropped
        // here. Cancelling finishes the dialog through the same signal as saving.
        if (self && result.isValid() && !result.toString().isEmpty())
            self->applyPassword(result.toString());
    });
}

// Sends the new password to the server straight away, with no offline queue. Busy state and owner
// are tested again because the dialog stayed open for an unknown time after the first test in
// resetPassword.
void UserDetail::applyPassword(const QString &password)
{
    if (m_busy || !MemberWrites::requireOwner(this))
        return;
    setBusy(true);
    // Copied out of the record so that the callbacks below use the uid the reset began with, even
    // if the page is gone or the member changes.
    QString uid = m_member->uid.value_or(QString());
    if (auto configs = Boxes::getConfigs(); configs.ok()) {
        bool found = false;
        for (const auto &c : configs.value().values())
            if (c && c->uid.value_or(QString()) == uid) {
                found = true;
                break;
            }
        // The account record is added only when none has this uid, so repeated resets do not pile
        // up duplicates. Failing to store it is logged but does not stop the reset, which depends
        // on the server.
        if (!found) {
            // The account record the reset belongs to; the password itself
            // is never kept on this device.
            auto config = std::make_shared<AllConfig>();
            config->cid = BusinessId::nextText();
            config->uid = uid;
            config->role = m_member->role.value_or(QString());
            config->telephone = m_member->telephone.value_or(QString());
            config->nom = m_member->nom.value_or(QString());
            config->avatar = m_member->avatar.value_or(QString());
            config->pass = QString();
            if (const auto stored = configs.value().add(config); !stored.ok())
                Log::write(QStringLiteral("Error resetting password: ") + stored.errorString());
        }
    }
    QPointer<UserDetail> self(this);
    // The connection test answers through a callback, so the page may be gone by then. The
    // password is captured by value, as the reference passed in would no longer be valid.
    InternetHelper::instance().hasConnection(this, [self, uid, password](bool online) {
        if (!self)
            return;
        // Without a connection the reset ends here and has to be asked for again; the message says
        // so, where the other writes on this page would be queued.
        if (!online) {
            Log::write(QStringLiteral("Error resetting password: pas de connexion internet"));
            SnackBars::error(self, QStringLiteral("Pas de connexion internet : le mot de passe n'a pas été réinitialisé"));
            self->setBusy(false);
            return;
        }
        const QString token = CurrentSession::token().value_or(QString());
        const ApiRequest request = MemberWrites::request(
            QStringLiteral("ressetPassword"),
            {{QStringLiteral("token"), token}, {QStringLiteral("uid"), uid}, {QStringLiteral("pass"), password}});
        Log::sent(QStringLiteral("[Equipe] Réinitialisation du mot de passe de ") + uid);
        ApiClient::instance().send(request, nullptr, [self, password](const ApiReply &reply) {
            const bool confirmed = OfflineWrite::defaultAccept(reply, OfflineWrite::parseAnswer(reply));
            // Logged before the test of the page, so a failed reset leaves a trace even when the
            // user has already left. The text tells a server that answered with a refusal, by its
            // status, from a request that got no answer.
            if (!confirmed)
                Log::write(QStringLiteral("Error resetting password: ")
                           + (reply.answered() ? QStringLiteral("Serveur: %1").arg(reply.status) : reply.error));
            if (!self || !StillShown::isShown(self))
                return;
            if (confirmed) {
                // Kept only once the server has confirmed, so the profile does not display a
                // password that is not in force. It must be set before setBusy(false), whose
                // rebuild makes the new row available.
                self->m_temporaryPassword = password;
                showSnackBar(self, QStringLiteral("✓  Mot de passe réinitialisé"), SnackBar::Kind::Success);
            } else {
                SnackBars::error(self, QStringLiteral("Erreur lors de la réinitialisation"));
            }
            self->setBusy(false);
        });
    });
}

void UserDetail::openEdit()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The form receives the same shared record this page shows, so there is nothing to copy back
    // when it closes.
    PageRoute *route = nav->push(new AddeurUser(m_member));
    if (!route)
        return;
    QPointer<UserDetail> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // A true result only redraws from m_member. The rights and id sets are not loaded again;
        // they keep the values this page already holds.
        if (self && result.toBool())
            self->rebuild();
    });
}
