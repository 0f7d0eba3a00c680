#include "shop/pages/laboratoires/laboratoires_page.h"

#include "common/session/session.h"
#include "ui/card_label.h"
#include "common/app_theme.h"
#include "models/boxes.h"
#include "platform/preferences.h"
#include "registration/begin.h"
#include "shop/pages/laboratoires/laboratoire_form_page.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The back arrow shows only over a page to return to. The screen is built
// before it is pushed, so that is known once it is shown.
class LaboratoiresBackArrow : public QObject
{
public:
    LaboratoiresBackArrow(QWidget *page, QPushButton *arrow) : QObject(page), m_page(page), m_arrow(arrow)
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_page && event->type() == QEvent::Show) {
            const Navigator *nav = Navigator::enclosing(m_page);
            m_arrow->setVisible(nav && nav->pages().indexOf(m_page) > 0);
        }
        return false;
    }

private:
    QWidget *m_page;
    QPushButton *m_arrow;
};

} // namespace

LaboratoiresPage::LaboratoiresPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LaboratoiresPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("laboratoiresBar"));
    bar->setStyleSheet(QStringLiteral("#laboratoiresBar{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}"
                                      "#laboratoiresBar QLabel,#laboratoiresBar QPushButton{color:white;font-weight:bold;font-size:18px;}")
                           .arg(AppTheme::primaryColors().value(0).name(), AppTheme::primaryColors().value(1).name()));
    auto *barRow = new QHBoxLayout(bar);
    m_back = new QPushButton(QStringLiteral("←"), bar);
    m_back->setObjectName(QStringLiteral("laboratoiresBack"));
    m_back->setFlat(true);
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(m_back);
    m_back->setVisible(false);
    new LaboratoiresBackArrow(this, m_back);
    barRow->addWidget(new QLabel(QStringLiteral("Laboratoires"), bar), 1);
    auto *add = new QPushButton(QStringLiteral("+"), bar);
    add->setObjectName(QStringLiteral("laboratoiresAdd"));
    add->setToolTip(QStringLiteral("Ajouter un laboratoire"));
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] { openForm(nullptr); });
    barRow->addWidget(add);
    m_logout = new QPushButton(QStringLiteral("⎋"), bar);
    m_logout->setObjectName(QStringLiteral("laboratoiresLogout"));
    m_logout->setToolTip(QStringLiteral("Déconnexion"));
    m_logout->setFlat(true);
    m_logout->setVisible(false);
    connect(m_logout, &QPushButton::clicked, this, &LaboratoiresPage::logout);
    barRow->addWidget(m_logout);
    v->addWidget(bar);

    auto *panel = new QVBoxLayout;
    panel->setContentsMargins(16, 12, 16, 8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("laboratoiresSearch"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher par nom, description ou point de vente"));
    connect(m_search, &QLineEdit::textChanged, this, &LaboratoiresPage::rebuild);
    panel->addWidget(m_search);
    panel->addWidget(new QLabel(QStringLiteral("Point de vente"), this));
    m_chips = new QWidget(this);
    new QHBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(m_chips);
    v->addLayout(panel);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(16, 0, 16, 80);
    scroll->setWidget(content);
    v->addWidget(scroll, 1);

    auto *fab = new QPushButton(QStringLiteral("+ Ajouter"), this);
    fab->setObjectName(QStringLiteral("laboratoiresFab"));
    fab->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border-radius:22px;padding:12px 20px;font-weight:bold;}")
                           .arg(AppTheme::primaryColor().name()));
    connect(fab, &QPushButton::clicked, this, [this] { openForm(nullptr); });
    v->addWidget(fab, 0, Qt::AlignRight);

    if (auto box = Boxes::getLaboratoires(); box.ok() && box.value().box())
        connect(box.value().box(), &Box::changed, this, &LaboratoiresPage::rebuild);
    QTimer::singleShot(0, this, [this] { loadRole(); });
    rebuild();
}

void LaboratoiresPage::loadRole()
{
    m_kitchenAgent = CurrentSession::role().value_or(QString()) == QLatin1String("3.1");
    if (StillShown::isShown(this))
        m_logout->setVisible(m_kitchenAgent);
}

void LaboratoiresPage::logout()
{
    Preferences::instance().clear();
    if (!StillShown::isShown(this))
        return;
    if (Navigator *nav = Navigator::of(this))
        nav->replaceAll(new Begin);
}

void LaboratoiresPage::setPdvFilter(const std::optional<QString> &pdvId)
{
    m_pdvFilter = pdvId;
    rebuild();
}

QList<LaboratoireHelpers::LaboratoirePtr> LaboratoiresPage::shownLaboratoires() const
{
    QList<LaboratoireHelpers::LaboratoirePtr> out;
    auto box = Boxes::getLaboratoires();
    if (!box.ok())
        return out;
    const QString query = m_search->text().trimmed().toLower();
    for (const LaboratoireHelpers::LaboratoirePtr &l : box.value().values()) {
        if (!l)
            continue;
        if (m_pdvFilter && !m_pdvFilter->isEmpty() && !l->hasPointDeVente(*m_pdvFilter))
            continue;
        if (!query.isEmpty() && !l->name.value_or(QString()).toLower().contains(query)
            && !l->description.value_or(QString()).toLower().contains(query)
            && !LaboratoireHelpers::pdvNames(*l).toLower().contains(query))
            continue;
        out.append(l);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return QString::compare(a->name.value_or(QString()), b->name.value_or(QString()), Qt::CaseSensitive) < 0;
    });
    return out;
}

void LaboratoiresPage::rebuild()
{
    QLayout *chips = m_chips->layout();
    while (QLayoutItem *item = chips->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QString primary = AppTheme::primaryColor().name();
    auto chip = [this, chips, &primary](const QString &label, const std::optional<QString> &id) {
        const bool selected = m_pdvFilter == id || (!id && m_pdvFilter && m_pdvFilter->isEmpty());
        auto *button = new QPushButton(label, m_chips);
        button->setObjectName(QStringLiteral("laboratoiresPdvChip"));
        button->setProperty("pdvId", id.value_or(QString()));
        button->setStyleSheet(selected ? QStringLiteral("QPushButton{border:1.5px solid %1;background:%2;font-weight:bold;border-radius:14px;padding:4px 12px;}")
                                             .arg(primary, AppTheme::primaryColorWithOpacity(0.15).name(QColor::HexArgb))
                                       : QStringLiteral("QPushButton{border:1px solid #BDBDBD;background:white;border-radius:14px;padding:4px 12px;}"));
        connect(button, &QPushButton::clicked, this, [this, id] { setPdvFilter(id); });
        chips->addWidget(button);
    };
    chip(QStringLiteral("Tous"), std::nullopt);
    for (const LaboratoireHelpers::PointDeVentePtr &p : LaboratoireHelpers::activePdvs())
        chip(p->name.value_or(QString()), p->pointDeVenteId.value_or(QString()));
    static_cast<QHBoxLayout *>(chips)->addStretch();

    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<LaboratoireHelpers::LaboratoirePtr> labos = shownLaboratoires();
    QWidget *content = m_list->parentWidget();
    if (labos.isEmpty()) {
        const bool filtering = !m_search->text().trimmed().isEmpty() || (m_pdvFilter && !m_pdvFilter->isEmpty());
        auto *empty = new QLabel(QStringLiteral("⚗\n") + (filtering ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun laboratoire")), content);
        empty->setObjectName(QStringLiteral("laboratoiresEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("font-size:18px;color:#757575;"));
        m_list->addWidget(empty);
        if (!filtering) {
            auto *add = new QPushButton(QStringLiteral("Ajouter un laboratoire"), content);
            add->setObjectName(QStringLiteral("laboratoiresEmptyAdd"));
            connect(add, &QPushButton::clicked, this, [this] { openForm(nullptr); });
            m_list->addWidget(add, 0, Qt::AlignHCenter);
        }
    }
    for (const LaboratoireHelpers::LaboratoirePtr &l : labos) {
        auto *card = new TapFrame([this, l] { openForm(l); }, content);
        card->setObjectName(QStringLiteral("laboratoireCard"));
        card->setProperty("lid", l->lid.value_or(QString()));
        card->setStyleSheet(QStringLiteral("TapFrame{background:white;border:1px solid #E0E0E0;border-radius:12px;}"));
        auto *row = new QHBoxLayout(card);
        auto *icon = new QLabel(QStringLiteral("⚗"), card);
        icon->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;padding:8px;font-size:18px;")
                                .arg(AppTheme::primaryColorWithOpacity(0.15).name(QColor::HexArgb)));
        row->addWidget(icon);
        auto *text = new QVBoxLayout;
        auto *name = new QLabel(l->name.value_or(QString()), card);
        name->setObjectName(QStringLiteral("laboratoireName"));
        name->setStyleSheet(QStringLiteral("font-weight:bold;"));
        text->addWidget(name);
        if (!l->description.value_or(QString()).isEmpty()) {
            auto *description = new QLabel(*l->description, card);
            description->setWordWrap(true);
            text->addWidget(description);
        }
        const bool active = l->actif == QLatin1String("1");
        auto *status = richLabel(QStringLiteral("<span style='color:%1'>●</span> %2 &nbsp; ⌂ %3")
                                      .arg(active ? QStringLiteral("#2E7D32") : QStringLiteral("#9E9E9E"),
                                           active ? QStringLiteral("Actif") : QStringLiteral("Inactif"),
                                           LaboratoireHelpers::pdvNames(*l).toHtmlEscaped()),
                                  card);
        status->setObjectName(QStringLiteral("laboratoireStatus"));
        status->setWordWrap(true);
        text->addWidget(status);
        row->addLayout(text, 1);
        row->addWidget(new QLabel(QStringLiteral("›"), card));
        m_list->addWidget(card);
    }
    m_list->addStretch();
}

void LaboratoiresPage::openForm(const LaboratoireHelpers::LaboratoirePtr &labo)
{
    auto *form = new LaboratoireFormPage(labo);
    BottomSheet *sheet = BottomSheet::open(this, form, true, true);
    if (!sheet)
        return;
    connect(sheet, &ModalLayer::finished, this, [guard = QPointer<LaboratoiresPage>(this)](const QVariant &result) {
        if (guard && result.isValid() && StillShown::isShown(guard))
            guard->rebuild();
    });
}
