// The read-only detail of one expense and its receipt photo.
#include "ui/card_label.h"
#include "crm/depense/depense.h"

#include "common/author_label.h"
#include "common/app_theme.h"
#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "crm/depense/depense_state.h"
#include "models/boxes.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "ui/modal_layer.h"
#include "ui/tap_frame.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

bool depenseHasReceipt(const QString &value)
{
    const QString trimmed = value.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("web_memory");
}

QLabel *depenseErrorView(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("⚠\nImpossible de charger l'image"), parent);
    label->setObjectName(QStringLiteral("justificatifError"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: #EEEEEE; color: #757575; border-radius: 10px;"));
    return label;
}

// A picture in a view that pans and zooms between 0.5 and 4 times.
class DepenseZoomView : public QGraphicsView
{
public:
    DepenseZoomView(const QPixmap &pixmap, QWidget *parent) : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("justificatifZoom"));
        auto *scene = new QGraphicsScene(this);
        scene->addPixmap(pixmap);
        setScene(scene);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    double scaleFactor() const { return m_scale; }
    void zoomBy(double factor)
    {
        const double target = std::clamp(m_scale * factor, 0.5, 4.0);
        scale(target / m_scale, target / m_scale);
        m_scale = target;
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
        event->accept();
    }

private:
    double m_scale = 1.0;
};

} // namespace

QString Depense::justificatifImageUrl(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!depenseHasReceipt(trimmed))
        return {};
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return trimmed;
    const QString base = serviceBaseAddress();
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/public/uploads/depenses/") + (trimmed.startsWith(QLatin1Char('/')) ? trimmed.mid(1) : trimmed);
}

QString Depense::localJustificatifPath(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!depenseHasReceipt(trimmed))
        return {};
    const QFileInfo info(trimmed);
    if (!info.isAbsolute() || !info.fileName().startsWith(QLatin1String("justificatif_")))
        return {};
    const QString dataDir = QDir(Settings::instance().dataDir()).canonicalPath();
    const QString file = info.canonicalFilePath();
    if (dataDir.isEmpty() || file.isEmpty() || !file.startsWith(dataDir + QLatin1Char('/')))
        return {};
    return file;
}

QWidget *Depense::buildJustificatifImage(const QString &value, const QSize &bound, QWidget *parent)
{
    if (!depenseHasReceipt(value))
        return depenseErrorView(parent);
    const QString local = localJustificatifPath(value);
    if (!local.isEmpty()) {
        const QImage image(local);
        if (image.isNull())
            return depenseErrorView(parent);
        auto *label = new QLabel(parent);
        label->setObjectName(QStringLiteral("justificatifImage"));
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(QPixmap::fromImage(image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        label->setProperty("source", local);
        return label;
    }
    const QString url = justificatifImageUrl(value);
    if (url.isEmpty())
        return depenseErrorView(parent);
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *loading = new QLabel(QStringLiteral("◌"), holder);
    loading->setObjectName(QStringLiteral("justificatifLoading"));
    loading->setAlignment(Qt::AlignCenter);
    loading->setStyleSheet(QStringLiteral("background: #F5F5F5; color: #D32F2F; font-size: 28px; border-radius: 10px;"));
    layout->addWidget(loading);
    holder->setProperty("source", url);
    QPointer<QWidget> guard(holder);
    NetworkImageCache::instance().load(QUrl(url), url, {}, holder, [guard, layout, loading, bound](const NetworkImageCache::Result &result) {
        if (!guard)
            return;
        QImage image;
        if (result.ok())
            image.loadFromData(result.bytes);
        loading->hide();
        if (image.isNull()) {
            layout->addWidget(depenseErrorView(guard));
            return;
        }
        auto *label = new QLabel(guard);
        label->setObjectName(QStringLiteral("justificatifImage"));
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(QPixmap::fromImage(image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        layout->addWidget(label);
    });
    return holder;
}

void Depense::showDepenseDetailsDialog(const DepenseRef &depense, bool compact)
{
    if (!depense)
        return;
    const DepenseEntry &d = *depense;
    const QString receipt = d.justificatif.trimmed();
    Log::write(QStringLiteral("🧾 [Dépense] Détails: id %1, date %2, montant %3, motif %4, justificatif %5")
                   .arg(d.vid, d.date, d.montant, d.motif, receipt));
    if (depenseHasReceipt(receipt)) {
        const QFileInfo info(receipt);
        if (info.exists())
            Log::write(QStringLiteral("   Fichier local: %1 KB").arg(double(info.size()) / 1024.0, 0, 'f', 2));
        else
            Log::write(QStringLiteral("   Pas de fichier local de ce nom"));
    }

    QString dateText = d.date;
    QString timeText = d.date;
    std::optional<QDateTime> when = Dateur::readStored(d.date);
    if (!when)
        when = Boxes::parseDateSafely(d.date);
    if (when) {
        dateText = when->toString(QStringLiteral("dd/MM/yyyy"));
        timeText = when->toString(QStringLiteral("HH:mm"));
    }
    QString author;
    if (!d.auteur.isEmpty()) {
        author = QStringLiteral("Non spécifié");
        if (auto box = Boxes::getUsers(); box.ok()) {
            const auto users = box.value().values();
            bool found = false;
            for (const auto &user : users) {
                if (user && user->token && !user->token->isEmpty() && *user->token == d.auteur) {
                    author = user->nom.value_or(QString());
                    found = true;
                    break;
                }
            }
            for (int i = 0; !found && i < users.size(); ++i) {
                const auto &user = users[i];
                // Not by the user's own `auteur`: that names its creator.
                if (user && user->uid == d.auteur) {
                    author = user->nom.value_or(QString());
                    found = true;
                }
            }
            if (!found)
                author = AuthorLabel::fallback(d.auteur, author);
        }
    }
    const bool wide = !compact && width() >= 600;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("depenseDetails"));
    content->setMaximumWidth(wide ? 600 : int(width() * 0.9));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(int(height() * 0.9));
    auto *inner = new QWidget(scroll);
    auto *layout = new QVBoxLayout(inner);
    layout->setSpacing(wide ? 14 : 10);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("↘"), inner);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: #D32F2F; color: white; border-radius: 10px; font-size: 22px;"));
    head->addWidget(icon);
    auto *titles = richLabel(QStringLiteral("<b style='font-size:17px'>Détails de la dépense</b><br>"
                                             "<span style='color:#9E9E9E; font-size:11px'>ID: %1</span>")
                                  .arg(d.vid.isEmpty() ? QStringLiteral("N/A") : d.vid.toHtmlEscaped()), inner);
    head->addWidget(titles, 1);
    auto *closeTop = new QPushButton(QStringLiteral("✕"), inner);
    closeTop->setObjectName(QStringLiteral("detailsCloseTop"));
    closeTop->setFixedSize(32, 32);
    closeTop->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; border: none; border-radius: 16px; }"));
    connect(closeTop, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    head->addWidget(closeTop);
    layout->addLayout(head);

    auto *motifCaption = new QLabel(QStringLiteral("Motif"), inner);
    motifCaption->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    layout->addWidget(motifCaption);
    auto *motif = new QLabel(d.motif, inner);
    motif->setObjectName(QStringLiteral("detailsMotif"));
    motif->setWordWrap(true);
    motif->setStyleSheet(QStringLiteral("font-size: 15px;"));
    layout->addWidget(motif);

    const QString categoryName = m_state->ledger.categoryName(d.categoryId);
    const bool none = categoryName == QStringLiteral("Aucune catégorie");
    auto *category = new QLabel(QStringLiteral("⌂  ") + categoryName, inner);
    category->setObjectName(QStringLiteral("detailsCategory"));
    category->setStyleSheet(none ? QStringLiteral("color: #757575; background: #EEEEEE; border-radius: 8px; padding: 6px;")
                                 : QStringLiteral("color: #D32F2F; background: #FFEBEE; border-radius: 8px; padding: 6px;"));
    layout->addWidget(category);

    DazozFormat format;
    auto *band = new QFrame(inner);
    band->setObjectName(QStringLiteral("detailsAmountBand"));
    band->setStyleSheet(QStringLiteral("#detailsAmountBand { background: #D32F2F; border-radius: 12px; }"));
    auto *bandLayout = new QHBoxLayout(band);
    auto *bandLabel = new QLabel(QStringLiteral("▭  Montant"), band);
    bandLabel->setStyleSheet(QStringLiteral("color: white;"));
    bandLayout->addWidget(bandLabel);
    bandLayout->addStretch(1);
    auto *amount = new QLabel(format(d.montant.isEmpty() ? QStringLiteral("0") : d.montant) + QStringLiteral(" XOF"), band);
    amount->setObjectName(QStringLiteral("detailsAmount"));
    amount->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: bold;"));
    bandLayout->addWidget(amount);
    layout->addWidget(band);

    auto *whenCaption = new QLabel(QStringLiteral("Date et heure"), inner);
    whenCaption->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(AppTheme::primaryColor().name()));
    layout->addWidget(whenCaption);
    auto *whenLabel = new QLabel(dateText + QStringLiteral("    ◷ ") + timeText, inner);
    whenLabel->setObjectName(QStringLiteral("detailsWhen"));
    layout->addWidget(whenLabel);
    auto *by = new QLabel(QStringLiteral("Par: ") + author, inner);
    by->setObjectName(QStringLiteral("detailsAuthor"));
    layout->addWidget(by);

    layout->addWidget(new QLabel(QStringLiteral("Justificatif"), inner));
    const int frameWidth = wide ? 560 : qMax(240, int(width() * 0.9) - 40);
    if (depenseHasReceipt(receipt)) {
        QPointer<Depense> self(this);
        auto *frame = new TapFrame([self, receipt] {
            if (self)
                self->showJustificatifFullScreen(receipt);
        }, inner);
        frame->setObjectName(QStringLiteral("justificatifFrame"));
        frame->setFixedHeight(220);
        frame->setCursor(Qt::PointingHandCursor);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->addWidget(buildJustificatifImage(receipt, QSize(frameWidth, 220), frame));
        auto *badge = new QLabel(QStringLiteral("⌕ Agrandir"), frame);
        badge->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.7); color: white; border-radius: 8px; padding: 3px 8px;"));
        frameLayout->addWidget(badge, 0, Qt::AlignRight | Qt::AlignBottom);
        layout->addWidget(frame);
    } else {
        auto *none = new QLabel(QStringLiteral("⊕\nAucun justificatif"), inner);
        none->setObjectName(QStringLiteral("noJustificatif"));
        none->setAlignment(Qt::AlignCenter);
        none->setFixedHeight(220);
        none->setStyleSheet(QStringLiteral("background: #F5F5F5; color: #9E9E9E; border-radius: 10px;"));
        layout->addWidget(none);
    }
    auto *close = new QPushButton(QStringLiteral("Fermer"), inner);
    close->setObjectName(QStringLiteral("detailsClose"));
    close->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; border-radius: 10px; padding: 10px; }"));
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    layout->addWidget(close);
    scroll->setWidget(inner);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setMinimumWidth(qMin(560, wide ? 560 : int(width() * 0.9)));
    scroll->setMinimumHeight(qMin(int(height() * 0.9) - 40, inner->sizeHint().height()));
    outer->addWidget(scroll);
    ModalDialog::open(this, content);
}

void Depense::showJustificatifFullScreen(const QString &value)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("justificatifFullScreen"));
    content->setStyleSheet(QStringLiteral("#justificatifFullScreen { background: #111111; }"));
    auto *layout = new QVBoxLayout(content);
    auto *close = new QPushButton(QStringLiteral("✕"), content);
    close->setObjectName(QStringLiteral("fullScreenClose"));
    close->setFixedSize(36, 36);
    close->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,0,0,0.55); color: white; border-radius: 18px; }"));
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    layout->addWidget(close, 0, Qt::AlignRight);
    const QSize bound(int(width() * 0.95), int(height() * 0.85));
    QWidget *image = buildJustificatifImage(value, bound, content);
    if (auto *label = qobject_cast<QLabel *>(image); label && !label->pixmap().isNull()) {
        auto *zoom = new DepenseZoomView(label->pixmap(), content);
        zoom->setMinimumSize(qMin(bound.width(), 560), qMin(bound.height(), 420));
        delete image;
        layout->addWidget(zoom, 1);
    } else {
        layout->addWidget(image, 1);
    }
    ModalDialog::open(this, content);
}
