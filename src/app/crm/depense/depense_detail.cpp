// The read-only detail of one expense and its receipt photo.
#include "crm/depense/depense.h"

#include "common/author_label.h"
#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "core/dates/dates.h"
#include "crm/depense/depense_state.h"
#include "models/boxes.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "ui/modal_layer.h"
#include "ui/style.h"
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

// Decides for the whole page whether an expense has a receipt. An empty or blank value and the
// marker "web_memory" both count as none, so callers take their "no receipt" or error path instead
// of building a file path or address from them. The marker is compared with its exact case.
bool depenseHasReceipt(const QString &value)
{
    const QString trimmed = value.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("web_memory");
}

// Stands in for a picture that has no usable source or cannot be decoded. It is a QLabel without a
// pixmap, and showJustificatifFullScreen relies on that to tell it from a loaded picture.
QLabel *depenseErrorView(QWidget *parent)
{
    QLabel *label = Style::label(QStringLiteral("⚠\nImpossible de charger l'image"), Style::Tone::Secondary, 0,
                                 Style::Weight::Normal, parent);
    label->setObjectName(QStringLiteral("justificatifError"));
    label->setAlignment(Qt::AlignCenter);
    Style::setSurface(label, Style::Surface::Subtle);
    return label;
}

// A picture in a view that pans and zooms between 0.5 and 4 times.
class DepenseZoomView : public QGraphicsView
{
public:
    DepenseZoomView(const QPixmap &pixmap, QWidget *parent) : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("justificatifZoom"));
        // A view does not own the scene it is given, so the scene takes the view as its parent and
        // is deleted with it.
        auto *scene = new QGraphicsScene(this);
        scene->addPixmap(pixmap);
        setScene(scene);
        setDragMode(QGraphicsView::ScrollHandDrag);
        // Zooming keeps the point under the cursor in place, so the wheel enlarges the detail
        // being looked at rather than the centre.
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        // The bars are only hidden. Dragging with the hand still moves their values, so the
        // picture pans without them.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    double scaleFactor() const { return m_scale; }
    // Clamps the total zoom first, then applies only the ratio to the current zoom, because
    // scale() multiplies what the view already has. At 3.5, a factor of 1.25 asks for 4.375, is
    // held at 4.0, and the view is scaled by 4.0 / 3.5, about 1.14. m_scale therefore stays equal
    // to the real zoom.
    void zoomBy(double factor)
    {
        const double target = std::clamp(m_scale * factor, 0.5, 4.0);
        scale(target / m_scale, target / m_scale);
        m_scale = target;
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // 0.8 is the inverse of 1.25, so one step in and one step out return to the same size,
        // unless a limit was hit between them.
        zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
        // Accepting the event keeps the wheel from also scrolling a widget behind the picture.
        event->accept();
    }

private:
    // The zoom applied so far, within 0.5 to 4.0; only zoomBy changes it, together with the view's
    // own transform.
    double m_scale = 1.0;
};

} // namespace

// Turns a stored receipt value into an address to load. A full http or https address passes
// through with its own case, since only the test uses the lowered copy. Otherwise the value is
// taken as a name under the uploads folder. Empty means there is nothing to load: no receipt, or
// no service address known.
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
    // One leading slash is dropped so that "/a.jpg" and "a.jpg" both end in
    // "/public/uploads/depenses/a.jpg".
    return base + QStringLiteral("/public/uploads/depenses/") + (trimmed.startsWith(QLatin1Char('/')) ? trimmed.mid(1) : trimmed);
}

// Gives the path only when the value names an existing receipt file inside the data folder, and an
// empty string otherwise. buildJustificatifImage then falls back to the network address. The name
// prefix is the one pickImage gives its copies, so the two must change together.
QString Depense::localJustificatifPath(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!depenseHasReceipt(trimmed))
        return {};
    const QFileInfo info(trimmed);
    if (!info.isAbsolute() || !info.fileName().startsWith(QLatin1String("justificatif_")))
        return {};
    // Canonical paths have links and ".." resolved, so the prefix test compares real locations.
    // They are empty for a path that does not exist, which also ends here. The added slash
    // matters: with a data folder "/x/data", the file "/x/data2/justificatif_1.jpg" must not
    // match.
    const QString dataDir = QDir(Settings::instance().dataDir()).canonicalPath();
    const QString file = info.canonicalFilePath();
    if (dataDir.isEmpty() || file.isEmpty() || !file.startsWith(dataDir + QLatin1Char('/')))
        return {};
    return file;
}

// Tries the local copy first, then the network. The kind of widget returned matters to callers: a
// local picture is a QLabel that already holds its pixmap, a failure is a QLabel without one, and
// a network picture is a plain holder that is filled when the answer comes.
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
        // The picture is fitted inside the bound with its proportions kept, and a small one is
        // enlarged too. A 4000 x 3000 photo in a 560 x 220 bound becomes about 293 x 220.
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
    QLabel *loading = Style::label(QStringLiteral("◌"), Style::Tone::Expense, 28, Style::Weight::Normal, holder);
    loading->setObjectName(QStringLiteral("justificatifLoading"));
    loading->setAlignment(Qt::AlignCenter);
    Style::setSurface(loading, Style::Surface::Subtle);
    layout->addWidget(loading);
    holder->setProperty("source", url);
    // The dialog can be closed before the answer arrives. The layout and the loading label belong
    // to the holder, so this one guard covers all the pointers the callback uses.
    QPointer<QWidget> guard(holder);
    NetworkImageCache::instance().load(QUrl(url), url, {}, holder, [guard, layout, loading, bound](const NetworkImageCache::Result &result) {
        if (!guard)
            return;
        // The image stays null both when the download failed and when its bytes are not a readable
        // picture, so a single test below handles the two cases.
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

namespace depense_detail {

void logDetails(const DepenseEntry &d, const QString &receipt)
{
    // All five texts go through one arg() call, which replaces them in a single pass. With chained
    // calls, a "%5" typed in the reason would itself be replaced by a later value.
    Log::write(QStringLiteral("🧾 [Dépense] Détails: id %1, date %2, montant %3, motif %4, justificatif %5")
                   .arg(d.vid, d.date, d.montant, d.motif, receipt));
    if (depenseHasReceipt(receipt)) {
        const QFileInfo info(receipt);
        // The size is in units of 1024 bytes with two decimals: 1536 bytes are written as "1.50
        // KB".
        if (info.exists())
            Log::write(QStringLiteral("   Fichier local: %1 KB").arg(double(info.size()) / 1024.0, 0, 'f', 2));
        else
            Log::write(QStringLiteral("   Pas de fichier local de ce nom"));
    }
}

// "dd/MM/yyyy" and "HH:mm" of the stored date, the text itself twice when unreadable.
std::pair<QString, QString> dateAndTime(const QString &stored)
{
    if (const std::optional<QDateTime> when = Dates::read(stored))
        return {when->toString(QStringLiteral("dd/MM/yyyy")), when->toString(QStringLiteral("HH:mm"))};
    return {stored, stored};
}

// The author's name: the user whose token or id it is; empty when none is stored.
QString authorName(const QString &auteur)
{
    // No stored author gives an empty name, unlike an author who is stored but cannot be looked
    // up, for whom "Non spécifié" is the starting text.
    if (auteur.isEmpty())
        return {};
    QString author = QStringLiteral("Non spécifié");
    if (auto box = Boxes::getUsers(); box.ok()) {
        // Two full passes, so a token match on any user wins over an id match on an earlier one. A
        // matching user without a name gives an empty string and ends the search. The fallback
        // label is asked for only when the users could be read and neither pass matched.
        const auto users = box.value().values();
        for (const auto &user : users)
            if (user && user->token && !user->token->isEmpty() && *user->token == auteur)
                return user->nom.value_or(QString());
        for (const auto &user : users) {
            // Not by the user's own `auteur`: that names its creator.
            if (user && user->uid == auteur)
                return user->nom.value_or(QString());
        }
        author = AuthorLabel::fallback(auteur, author);
    }
    return author;
}

// The layer is looked up at the click, not here, because the buttons are built before the content
// is put into a dialog. Using the content as the connection's context ends the connection when the
// content is deleted.
void closeOnClick(QPushButton *button, QWidget *content)
{
    QObject::connect(button, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
}

// The red arrow, the title with the expense's id, the close button.
QHBoxLayout *detailsHeader(const DepenseEntry &d, QWidget *content, QWidget *inner)
{
    // Created without a parent: the caller's addLayout() takes it over. The widgets in it are
    // children of the inner panel from the start, while the close button acts on the content,
    // which is what the modal layer holds.
    auto *head = new QHBoxLayout;
    auto *icon = new DepenseRedPanel(inner, 10);
    icon->setFixedSize(44, 44);
    auto *iconLayout = new QVBoxLayout(icon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *glyph = Style::label(QStringLiteral("↘"), Style::Tone::OnPrimary, 22, Style::Weight::Normal, icon);
    glyph->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(glyph);
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(Style::label(QStringLiteral("Détails de la dépense"), Style::Tone::Text, 17, Style::Weight::Bold, inner));
    titles->addWidget(Style::label(QStringLiteral("ID: ") + (d.vid.isEmpty() ? QStringLiteral("N/A") : d.vid), Style::Tone::Hint, 11,
                                   Style::Weight::Normal, inner));
    head->addLayout(titles, 1);
    QPushButton *closeTop = Style::button(QStringLiteral("✕"), Style::Button::Subtle, inner);
    closeTop->setObjectName(QStringLiteral("detailsCloseTop"));
    closeTop->setFixedSize(32, 32);
    closeOnClick(closeTop, content);
    head->addWidget(closeTop);
    return head;
}

// The reason, the category, the amount on its band, when and by whom.
void addDetailsBody(QVBoxLayout *layout, const DepenseEntry &d, const QString &categoryName, const QString &author,
                    QWidget *inner)
{
    layout->addWidget(Style::label(QStringLiteral("Motif"), Style::Tone::Hint, 0, Style::Weight::Normal, inner));
    QLabel *motif = Style::label(d.motif, Style::Tone::Text, 15, Style::Weight::Normal, inner);
    motif->setObjectName(QStringLiteral("detailsMotif"));
    motif->setWordWrap(true);
    layout->addWidget(motif);

    // "No category" is recognised by its text alone. If the name passed in stops matching this
    // literal exactly, the label takes the red expense look instead of the quiet one.
    const bool none = categoryName == QStringLiteral("Aucune catégorie");
    QLabel *category = Style::label(QStringLiteral("⌂  ") + categoryName, none ? Style::Tone::Secondary : Style::Tone::Expense, 0,
                                    Style::Weight::Normal, inner);
    category->setObjectName(QStringLiteral("detailsCategory"));
    Style::setSurface(category, none ? Style::Surface::Subtle : Style::Surface::Expense);
    category->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(category);

    DazozFormat format;
    auto *band = new DepenseRedPanel(inner, 12);
    band->setObjectName(QStringLiteral("detailsAmountBand"));
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->addWidget(Style::label(QStringLiteral("▭  Montant"), Style::Tone::OnPrimary, 0, Style::Weight::Normal, band));
    bandLayout->addStretch(1);
    // An expense stored without an amount is shown as "0 XOF" rather than as a bare currency.
    QLabel *amount = Style::label(format(d.montant.isEmpty() ? QStringLiteral("0") : d.montant) + QStringLiteral(" XOF"),
                                  Style::Tone::OnPrimary, 22, Style::Weight::Bold, band);
    amount->setObjectName(QStringLiteral("detailsAmount"));
    bandLayout->addWidget(amount);
    layout->addWidget(band);

    const auto [dateText, timeText] = dateAndTime(d.date);
    layout->addWidget(Style::label(QStringLiteral("Date et heure"), Style::Tone::Accent, 0, Style::Weight::Bold, inner));
    QLabel *whenLabel = Style::label(dateText + QStringLiteral("    ◷ ") + timeText, Style::Tone::Text, 0, Style::Weight::Normal, inner);
    whenLabel->setObjectName(QStringLiteral("detailsWhen"));
    layout->addWidget(whenLabel);
    QLabel *by = Style::label(QStringLiteral("Par: ") + author, Style::Tone::Text, 0, Style::Weight::Normal, inner);
    by->setObjectName(QStringLiteral("detailsAuthor"));
    layout->addWidget(by);
}

} // namespace depense_detail

// The receipt's picture, a tap away from full screen, or the empty frame.
QWidget *Depense::buildDetailsReceipt(const QString &receipt, int frameWidth, QWidget *inner)
{
    if (!depenseHasReceipt(receipt)) {
        QLabel *none = Style::label(QStringLiteral("⊕\nAucun justificatif"), Style::Tone::Hint, 0, Style::Weight::Normal, inner);
        none->setObjectName(QStringLiteral("noJustificatif"));
        none->setAlignment(Qt::AlignCenter);
        none->setFixedHeight(220);
        Style::setSurface(none, Style::Surface::Subtle);
        return none;
    }
    // The tap handler keeps its own copy of the receipt value and only a guarded pointer to the
    // page, so a tap after the page is gone does nothing.
    QPointer<Depense> self(this);
    const auto enlarge = [self, receipt] {
        if (self)
            self->showJustificatifFullScreen(receipt);
    };
    auto *frame = new TapFrame(enlarge, inner);
    frame->setObjectName(QStringLiteral("justificatifFrame"));
    frame->setFixedHeight(220);
    frame->setCursor(Qt::PointingHandCursor);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // The height of the bound repeats the frame's fixed height; change one and the other must
    // follow.
    frameLayout->addWidget(buildJustificatifImage(receipt, QSize(frameWidth, 220), frame));
    QLabel *badge = Style::label(QStringLiteral("⌕ Agrandir"), Style::Tone::Text, 0, Style::Weight::Normal, frame);
    Style::setSurface(badge, Style::Surface::Subtle);
    badge->setContentsMargins(8, 3, 8, 3);
    frameLayout->addWidget(badge, 0, Qt::AlignRight | Qt::AlignBottom);
    return frame;
}

void Depense::showDepenseDetailsDialog(const DepenseRef &depense, bool compact)
{
    using namespace depense_detail;
    if (!depense)
        return;
    // A reference into the shared entry, used only while the dialog is being built. The callbacks
    // copy the texts they need and do not hold on to it.
    const DepenseEntry &d = *depense;
    const QString receipt = d.justificatif.trimmed();
    logDetails(d, receipt);
    const QString author = authorName(d.auteur);
    // The wide layout needs both a page of at least 600 pixels and a caller that did not ask for
    // the compact one.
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

    layout->addLayout(detailsHeader(d, content, inner));
    addDetailsBody(layout, d, m_state->ledger.categoryName(d.categoryId), author, inner);
    layout->addWidget(Style::label(QStringLiteral("Justificatif"), Style::Tone::Text, 0, Style::Weight::Normal, inner));
    // Gives the width the picture may take. A 500 pixel page gives 450 - 40 = 410; a 300 pixel
    // page would give 230 and is raised to 240.
    const int frameWidth = wide ? 560 : qMax(240, int(width() * 0.9) - 40);
    layout->addWidget(buildDetailsReceipt(receipt, frameWidth, inner));
    QPushButton *close = Style::button(QStringLiteral("Fermer"), Style::Button::Danger, inner);
    close->setObjectName(QStringLiteral("detailsClose"));
    closeOnClick(close, content);
    layout->addWidget(close);
    scroll->setWidget(inner);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A wide dialog lies between 560 and 600 pixels. On a 500 pixel page the minimum and the
    // maximum are both 450, so the width is fixed.
    content->setMinimumWidth(qMin(560, wide ? 560 : int(width() * 0.9)));
    // A scroll area does not grow to its content by itself, so it is given the content's height up
    // to a limit. On an 800 pixel page the limit is 720 - 40 = 680: a content of 500 opens without
    // scrolling, one of 900 opens at 680 and scrolls. The hint is read after the last widget was
    // added, or it would be too small.
    scroll->setMinimumHeight(qMin(int(height() * 0.9) - 40, inner->sizeHint().height()));
    outer->addWidget(scroll);
    ModalDialog::open(this, content);
}

void Depense::showJustificatifFullScreen(const QString &value)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("justificatifFullScreen"));
    auto *layout = new QVBoxLayout(content);
    QPushButton *close = Style::button(QStringLiteral("✕"), Style::Button::Subtle, content);
    close->setObjectName(QStringLiteral("fullScreenClose"));
    close->setFixedSize(36, 36);
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    layout->addWidget(close, 0, Qt::AlignRight);
    // The picture gets 95% of the page's width and 85% of its height, the rest being left to the
    // close button and margins: 950 x 680 on a 1000 x 800 page.
    const QSize bound(int(width() * 0.95), int(height() * 0.85));
    QWidget *image = buildJustificatifImage(value, bound, content);
    // Only a local picture passes this test. The error label has no pixmap and a network picture
    // comes as a plain holder, so both are shown as they are, without the zoom view.
    if (auto *label = qobject_cast<QLabel *>(image); label && !label->pixmap().isNull()) {
        auto *zoom = new DepenseZoomView(label->pixmap(), content);
        zoom->setMinimumSize(qMin(bound.width(), 560), qMin(bound.height(), 420));
        // The label only served to load and scale the picture. It goes once the zoom view has its
        // own copy of the pixmap, and is not used after this.
        delete image;
        layout->addWidget(zoom, 1);
    } else {
        layout->addWidget(image, 1);
    }
    ModalDialog::open(this, content);
}
