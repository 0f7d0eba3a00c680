#include "home/empty_caisse_view.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "home/home_authorization.h"
#include "home/home_icons.h"
#include "home/home_widgets.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "shop/pages/boutique/boutique.h"
#include "platform/log.h"
#include "shop/pages/caisse/caisse_historique_page.h"
#include "shop/pages/caisse/versement_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *transparentLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style + QStringLiteral(" background: transparent; border: none;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A frame that reports a click anywhere on it.
class TapFrame : public QFrame
{
public:
    TapFrame(std::function<void()> onTap, QWidget *parent)
        : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

EmptyCaisseView::EmptyCaisseView(bool laboLanding, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_labo(laboLanding)
    , m_actions(std::move(actions))
{
    setObjectName(laboLanding ? QStringLiteral("laboLandingView") : QStringLiteral("emptyCaisseView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HomeWidgets::pageGrey());
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("emptyCaissePage"));
    page->setStyleSheet(QStringLiteral("QWidget#emptyCaissePage { background: %1; }").arg(HomeWidgets::pageGrey().name()));
    auto *center = new QHBoxLayout(page);
    center->addStretch(1);
    auto *body = new QWidget(page);
    body->setMaximumWidth(500);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(body);
    m_column->setSpacing(16);
    center->addWidget(body, 100); // up to its maximum width, the rest to the sides
    center->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    m_column->addStretch(1);
    if (m_labo)
        buildLaboLanding();
    else
        buildRegisterForm();
    m_column->addStretch(1);
    applyWidth();
}

void EmptyCaisseView::addHeader(const QString &iconName, const QString &title, const QString &explanation)
{
    QWidget *body = m_column->parentWidget();
    m_column->addWidget(new GradientCircle(iconName, 100, body), 0, Qt::AlignHCenter);
    m_title = new QLabel(title, body);
    m_title->setObjectName(QStringLiteral("emptyCaisseTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_title);
    auto *text = new QLabel(explanation, body);
    text->setObjectName(QStringLiteral("emptyCaisseExplanation"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #757575; font-size: 15px;"));
    m_column->addWidget(text);
}

void EmptyCaisseView::buildRegisterForm()
{
    QWidget *body = m_column->parentWidget();
    const auto points = HomeAuthorization::getAuthorizedPointDeVentes();
    Log::write(QStringLiteral("🔍 [_buildEmptyCaisseView] Nombre de PDVs autorisés à afficher: %1").arg(points.size()));
    addHeader(QStringLiteral("point_of_sale"), QStringLiteral("Ouvrez une caisse"),
              QStringLiteral("Pour accéder à l'application, vous devez d'abord ouvrir une session de caisse."));

    if (!points.isEmpty()) {
        auto *card = new QFrame(body);
        card->setObjectName(QStringLiteral("authorizedPdvCard"));
        card->setStyleSheet(QStringLiteral("QFrame#authorizedPdvCard { background: white; border-radius: 16px; }"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 16, 16, 16);
        lines->setSpacing(8);
        auto *head = new QHBoxLayout;
        head->addWidget(HomeIcons::label(QStringLiteral("store"), AppTheme::primaryColor(), 20, card));
        head->addWidget(transparentLabel(QStringLiteral("Points de vente autorisés"), QStringLiteral("font-weight: bold; font-size: 16px;"), card), 1);
        lines->addLayout(head);
        for (const auto &pdv : points) {
            const QString id = pdv->pointDeVenteId.value_or(QString());
            auto *tile = new TapFrame([this, id] {
                if (m_actions.openCaisseDialog)
                    m_actions.openCaisseDialog(id);
            }, card);
            tile->setObjectName(QStringLiteral("pdvTile_%1").arg(id));
            tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FAFAFA; border: 1px solid #EEEEEE; border-radius: 12px; }")
                                    .arg(tile->objectName()));
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 10, 12, 10);
            QLabel *icon = HomeIcons::label(QStringLiteral("store"), AppTheme::primaryColor(), 20, tile);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(transparentLabel(pdv->name.value_or(QString()), QStringLiteral("font-weight: 600;"), tile));
            const QString address = pdv->address.value_or(QString());
            if (!address.isEmpty())
                texts->addWidget(transparentLabel(address, QStringLiteral("color: #9E9E9E; font-size: 12px;"), tile));
            row->addLayout(texts, 1);
            QLabel *arrow = HomeIcons::label(QStringLiteral("arrow_forward"), QColor(0x9E, 0x9E, 0x9E), 18, tile);
            arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(arrow);
            lines->addWidget(tile);
        }
        m_column->addWidget(card);
    } else {
        auto *none = new QLabel(QStringLiteral("Aucun point de vente configuré — vous pouvez ouvrir la caisse et vendre normalement."), body);
        none->setObjectName(QStringLiteral("noPdvText"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        m_column->addWidget(none);
        auto *open = HomeWidgets::primaryButton(QStringLiteral("point_of_sale"), QStringLiteral("Ouvrir la caisse"), body);
        open->setObjectName(QStringLiteral("openCaisseButton"));
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_actions.openCaisseDialog)
                m_actions.openCaisseDialog(std::nullopt);
        });
        m_column->addWidget(open);
    }
    m_column->addWidget(footer(true));
}

void EmptyCaisseView::buildLaboLanding()
{
    QWidget *body = m_column->parentWidget();
    const auto labos = HomeAuthorization::getAuthorizedLaboratoires();
    Log::write(QStringLiteral("🔍 [_buildEmptyCaisseView] Nombre de laboratoires autorisés: %1").arg(labos.size()));
    addHeader(QStringLiteral("science"), QStringLiteral("Laboratoires autorisés"),
              QStringLiteral("Vous avez accès aux laboratoires suivants et leurs points de vente associés."));

    if (labos.isEmpty()) {
        auto *warning = new QFrame(body);
        warning->setObjectName(QStringLiteral("noLaboWarning"));
        warning->setStyleSheet(QStringLiteral("QFrame#noLaboWarning { background: #FFF3E0; border: 1px solid #FFB74D; border-radius: 12px; }"));
        auto *row = new QHBoxLayout(warning);
        row->addWidget(HomeIcons::label(QStringLiteral("warning"), QColor(0xEF, 0x6C, 0x00), 22, warning));
        QLabel *text = transparentLabel(QStringLiteral("Aucun laboratoire autorisé. Veuillez contacter l'administrateur."),
                                        QStringLiteral("color: #E65100;"), warning);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        m_column->addWidget(warning);
    }
    const QString primary = AppTheme::primaryColor().name();
    for (const auto &entry : labos) {
        const QString lid = entry.labo->lid.value_or(QString());
        auto *card = new TapFrame([this] {
            if (m_actions.openLabo)
                m_actions.openLabo();
        }, body);
        card->setObjectName(QStringLiteral("laboCard_%1").arg(lid));
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 14px; }")
                                .arg(card->objectName(), primary));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(14, 12, 14, 12);
        auto *head = new QHBoxLayout;
        QLabel *icon = HomeIcons::label(QStringLiteral("science"), AppTheme::primaryColor(), 20, card);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        head->addWidget(icon);
        head->addWidget(transparentLabel(entry.labo->name.value_or(QString()), QStringLiteral("font-weight: 600;"), card), 1);
        QLabel *arrow = HomeIcons::label(QStringLiteral("arrow_forward"), AppTheme::primaryColor(), 18, card);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        head->addWidget(arrow);
        lines->addLayout(head);
        const QString description = entry.labo->description.value_or(QString());
        if (!description.isEmpty()) {
            QLabel *desc = transparentLabel(description, QStringLiteral("color: #757575;"), card);
            desc->setWordWrap(true);
            lines->addWidget(desc);
        }
        if (!entry.pdvs.isEmpty()) {
            auto *box = new QFrame(card);
            box->setObjectName(QStringLiteral("laboPdvBox"));
            box->setStyleSheet(QStringLiteral("QFrame#laboPdvBox { background: #F5F5F5; border: none; border-radius: 8px; }"));
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *pdvLines = new QVBoxLayout(box);
            auto *pdvHead = new QHBoxLayout;
            pdvHead->addWidget(HomeIcons::label(QStringLiteral("store"), QColor(0x75, 0x75, 0x75), 16, box));
            pdvHead->addWidget(transparentLabel(QStringLiteral("Points de vente associés:"), QStringLiteral("color: #616161; font-size: 12px;"), box), 1);
            pdvLines->addLayout(pdvHead);
            for (const auto &pdv : entry.pdvs)
                pdvLines->addWidget(transparentLabel(QStringLiteral("•  ") + pdv->name.value_or(QString()),
                                                     QStringLiteral("font-size: 12px;"), box));
            lines->addWidget(box);
        } else {
            lines->addWidget(transparentLabel(QStringLiteral("Aucun point de vente associé"),
                                              QStringLiteral("color: #9E9E9E; font-size: 12px; font-style: italic;"), card));
        }
        m_column->addWidget(card);
    }
    m_column->addWidget(footer(false));
}

QWidget *EmptyCaisseView::footer(bool withVersements)
{
    auto *row = new WrapRow(m_column->parentWidget());
    row->setObjectName(QStringLiteral("emptyCaisseFooter"));
    QWidget *holder = row;
    auto push = [this](QWidget *page) {
        if (m_actions.push)
            m_actions.push(page);
        else
            delete page;
    };
    auto *history = HomeWidgets::textButton(QStringLiteral("history"), QStringLiteral("Historique"), holder);
    history->setObjectName(QStringLiteral("historiqueButton"));
    connect(history, &QPushButton::clicked, this, [push] { push(new CaisseHistoriquePage); });
    row->addWidget(history);
    if (withVersements) {
        auto *versements = HomeWidgets::textButton(QStringLiteral("wallet"), QStringLiteral("Versements recette"), holder);
        versements->setObjectName(QStringLiteral("versementsButton"));
        connect(versements, &QPushButton::clicked, this, [push] { push(new VersementPage(true)); });
        row->addWidget(versements);
    }
    auto *business = HomeWidgets::textButton(QStringLiteral("business"), QStringLiteral("Business"), holder);
    business->setObjectName(QStringLiteral("businessButton"));
    connect(business, &QPushButton::clicked, this, [push] { push(new BoutiqueRole3(true)); });
    row->addWidget(business);
    return holder;
}

void EmptyCaisseView::applyWidth()
{
    const bool wide = PlatformAdaptive::isDesktop(this);
    if (m_wide && *m_wide == wide)
        return;
    m_wide = wide;
    const int spacing = wide ? 48 : 24;
    m_column->setContentsMargins(spacing, spacing, spacing, spacing);
    if (m_title)
        m_title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold;").arg(wide ? 24 : 20));
}

void EmptyCaisseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void EmptyCaisseView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWidth();
    // Settle the new sizes now, not on a later pass, so the first frame is right.
    if (layout())
        layout()->activate();
}
