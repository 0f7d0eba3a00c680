/*
 * Lets an author write a broadcast, choose its recipients and moment, and hands it back as JSON
 * text. The constructor loads NotificationFormPageState, build() creates the widgets, and
 * refresh() redraws what depends on recipients and schedule before calling refreshPreview() for
 * what follows the typed text. Recipients are picked in a bottom sheet that works on its own copy
 * and returns it through applySelection() on confirmation. save() validates, builds the map, logs
 * a preview of the request and pops the page; readResult() decodes that text for the caller. A
 * notification whose status is "sent" is shown read-only.
 */
#include "shop/pages/admin/console/notification_form_page.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "platform/log.h"
#include "services/notifications/admin_notification_service.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using ConsoleWidgets::ChoiceChip;

// The broadcasts' own colour.
constexpr Hue formAccent = Hue::Orange;

// The look of a text: its tone, size and weight, slanted or not.
void formLook(QLabel *label, Style::Tone tone, int pixels = 0, Style::Weight weight = Style::Weight::Normal, bool italic = false)
{
    Style::setTone(label, tone);
    // Slanted first: the font Style::setFont leaves is the one the label
    // keeps through a change of mode.
    QFont font = label->font();
    font.setItalic(italic);
    label->setFont(font);
    Style::setFont(label, pixels, weight);
}

QLabel *formText(const QString &text, Style::Tone tone, int pixels, Style::Weight weight, QWidget *parent, const QString &name = QString())
{
    QLabel *label = Style::label(text, tone, pixels, weight, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A text in a colour that names a thing (a business type, the broadcasts').
TintBadge *formInkText(const QString &text, const Tint &ink, int pixels, Style::Weight weight, QWidget *parent)
{
    auto *label = new TintBadge(text, ink, TintBadge::Ground::None, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    Style::setFont(label, pixels, weight);
    return label;
}

QFrame *formCard(QWidget *parent, const QString &name)
{
    auto *card = new Card(parent);
    card->setObjectName(name);
    return card;
}

// A choice of the form: picked, a wash of the broadcasts' colour and a ring.
void formShowChoice(TintFrame *card, bool chosen)
{
    card->setBorder(chosen ? Tint(formAccent) : Tint(ColorRole::Border), 1.0, chosen ? 2 : 1);
    // The unchosen card keeps the same hue at strength 0.0, so both looks go through the same
    // calls and a card can switch back and forth without leftovers.
    card->setFill(formAccent, chosen ? 0.12 : 0.0);
    card->setBase(ColorRole::Surface);
    // The state is also kept as a dynamic property, so it can be read without comparing colours.
    card->setProperty("chosen", chosen);
}

// The shops case breaks out to the final return, which gives the function a value on every path.
QString formModeIcon(AdminNotificationTargetMode mode)
{
    switch (mode) {
    case AdminNotificationTargetMode::all: return QStringLiteral("⊕");
    case AdminNotificationTargetMode::businessTypes: return QStringLiteral("▦");
    case AdminNotificationTargetMode::shops: break;
    }
    return QStringLiteral("⌂");
}

// Keeps the order in which values were added. An empty value, or one already in the list, leaves
// it unchanged: adding "2" to ("1", "2") does nothing.
void formAddUnique(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list << value;
}

QString formIso(const QDateTime &when)
{
    return Dates::isoText(when);
}

} // namespace

// Holds the form's choices first, then pointers to widgets owned by the page's Qt tree and filled
// in by build(). The title and message are not mirrored here: they are read from their widgets
// when needed.
class NotificationFormPageState
{
public:
    Json shops = Json::array();
    QString author;
    std::optional<Json> existing;
    AdminNotificationTargetMode mode = AdminNotificationTargetMode::shops;
    // Used in shops mode, as types is in businessTypes mode. Both lists are kept when the mode
    // changes, and target() reads the one that fits the mode.
    QStringList shopIds;
    QStringList types;
    QDate date;
    // Held to the whole minute, as set by both the constructor and pickTime().
    QTime time;
    // False shows the schedule card and makes save() require a future moment.
    bool sendNow = true;
    QString search;

    QLineEdit *title = nullptr;
    QPlainTextEdit *message = nullptr;
    QLabel *titleCounter = nullptr;
    QLabel *messageCounter = nullptr;
    QLabel *titleError = nullptr;
    QLabel *messageError = nullptr;
    QLabel *previewTitle = nullptr;
    QLabel *previewMessage = nullptr;
    QLabel *previewTarget = nullptr;
    QLabel *previewTime = nullptr;
    QLabel *previewChip = nullptr;
    QLabel *targetIcon = nullptr;
    QLabel *targetLabel = nullptr;
    QLabel *targetSubtitle = nullptr;
    TintFrame *nowOption = nullptr;
    TintFrame *laterOption = nullptr;
    QFrame *scheduleCard = nullptr;
    QLabel *dateText = nullptr;
    QLabel *timeText = nullptr;
    QLabel *summary = nullptr;
    // This button and mainButton stay null for a sent notification, so refresh() tests them before
    // use.
    QPushButton *action = nullptr;
    QPushButton *mainButton = nullptr;
};

NotificationFormPage::NotificationFormPage(const Json &shops, const QString &author, const std::optional<Json> &existing, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<NotificationFormPageState>())
{
    setObjectName(QStringLiteral("NotificationFormPage"));
    NotificationFormPageState &s = *m_state;
    // Anything but an array becomes an empty one, so the rest of the form can treat the catalogue
    // as a list.
    s.shops = shops.is_array() ? shops : Json::array();
    s.author = author;
    s.existing = existing;
    // The default moment is one hour ahead. Date and time are both taken from this sum, so at
    // 23:30 the form proposes 00:30 on the following day.
    QDateTime when = Clock::now().addSecs(3600);
    if (existing) {
        const AdminNotificationTarget target = AdminNotificationTarget::fromNotification(*existing);
        s.mode = target.mode();
        s.shopIds = target.shopIds();
        s.types = target.businessTypes();
        // "scheduledAt" is preferred and "date" stands in when it is empty. If the text cannot be
        // read, the moment one hour ahead remains.
        QString text = JsonText::textOf(*existing, "scheduledAt");
        if (text.isEmpty())
            text = JsonText::textOf(*existing, "date");
        if (const auto parsed = Dates::readIso(text))
            when = *parsed;
        // Any status other than "scheduled", a missing one included, opens the form on immediate
        // sending.
        s.sendNow = JsonText::textOf(*existing, "status") != QLatin1String("scheduled");
    }
    s.date = when.date();
    // Seconds are dropped because the form works in minutes: 15:20:47 becomes 15:20.
    s.time = QTime(when.time().hour(), when.time().minute());
    // The editors exist from here on. Filling them below already fires refreshPreview(), which is
    // possible because build() has created the preview labels and counters too.
    build();
    if (existing) {
        s.title->setText(JsonText::textOf(*existing, "title"));
        // Takes "message" first and "content" if that is empty; save() writes the same text under
        // both.
        QString message = JsonText::textOf(*existing, "message");
        if (message.isEmpty())
            message = JsonText::textOf(*existing, "content");
        s.message->setPlainText(message);
    }
    // Needed even after the texts are set, because their signals reach refreshPreview() alone and
    // leave the recipients, schedule and button texts blank.
    refresh();
}

NotificationFormPage::~NotificationFormPage() = default;

// An existing record with a missing or null id fills the form but is saved as a new notification.
bool NotificationFormPage::isEditing() const
{
    return m_state->existing && m_state->existing->contains("id") && !(*m_state->existing)["id"].is_null();
}

// Decides whether the form is read-only. build() uses it to leave out the save buttons and disable
// the editors, and the click handlers ask again before acting.
bool NotificationFormPage::isSent() const
{
    return m_state->existing && JsonText::textOf(*m_state->existing, "status") == QLatin1String("sent");
}

// Builds the target from the current state on each call, so refresh() displays the same recipients
// that save() writes.
AdminNotificationTarget NotificationFormPage::target() const
{
    const NotificationFormPageState &s = *m_state;
    switch (s.mode) {
    case AdminNotificationTargetMode::shops: return AdminNotificationTarget(s.mode, s.shopIds, {});
    case AdminNotificationTargetMode::businessTypes: {
        // This first target carries the types without ids and serves to look up the matching
        // shops. The one returned holds both, so the ids follow the catalogue and not an older
        // stored list.
        const AdminNotificationTarget byType(s.mode, {}, s.types);
        return AdminNotificationTarget(s.mode, byType.resolveShopIds(s.shops), s.types);
    }
    case AdminNotificationTargetMode::all: break;
    }
    return AdminNotificationTarget(AdminNotificationTargetMode::all);
}

// Joins day and time into a local moment, or gives nothing if either is invalid. Leaving the
// seconds at zero matters to save(), which compares the result with the present.
std::optional<QDateTime> NotificationFormPage::scheduledDateTime() const
{
    if (!m_state->date.isValid() || !m_state->time.isValid())
        return std::nullopt;
    return QDateTime(m_state->date, QTime(m_state->time.hour(), m_state->time.minute()));
}

// The reverse of what save() pops. A result that is not a string, does not parse, or has no
// "notification" object gives nothing, which covers leaving by the back arrow.
std::optional<std::pair<Json, bool>> NotificationFormPage::readResult(const QVariant &result)
{
    if (result.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<Json> parsed = JsonText::parse(result.toString());
    if (!parsed || !parsed->is_object() || !parsed->contains("notification") || !(*parsed)["notification"].is_object())
        return std::nullopt;
    // A missing or non-boolean "sendNow" counts as true, and just an explicit false gives false:
    // "sendNow": "no" still yields true. The type test must precede get<bool>(), which is meant
    // for a boolean.
    const bool sendNow = !parsed->contains("sendNow") || !(*parsed)["sendNow"].is_boolean() || (*parsed)["sendNow"].get<bool>();
    return std::make_pair((*parsed)["notification"], sendNow);
}

// Called by the recipient sheet on confirmation. Mode and both lists are replaced together before
// the redraw, so refresh() never sees a new mode with old lists.
void NotificationFormPage::applySelection(AdminNotificationTargetMode mode, const QStringList &shopIds, const QStringList &types)
{
    m_state->mode = mode;
    m_state->shopIds = shopIds;
    m_state->types = types;
    refresh();
}

// Must run after the existing record is in the state, since isSent() and isEditing() decide which
// widgets are created. Labels whose text can change are made empty here and filled by refresh() or
// refreshPreview().
void NotificationFormPage::build()
{
    NotificationFormPageState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const bool canEdit = !isSent();
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new TintFrame(this);
    bar->setObjectName(QStringLiteral("broadcastFormBar"));
    bar->setFill(Tint(formAccent).solid());
    bar->setRadius(0);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("broadcastFormBack"));
    Style::setFont(back, 18, Style::Weight::Bold);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(Style::label(isEditing() ? QStringLiteral("Modifier la notification") : QStringLiteral("Nouvelle notification"),
                                   Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar),
                      1);
    // Left out for a sent notification, which leaves s.action null.
    if (canEdit) {
        s.action = Style::button(QString(), Style::Button::OnBrand, bar);
        s.action->setObjectName(QStringLiteral("broadcastFormAction"));
        Style::setFont(s.action, 0, Style::Weight::Bold);
        connect(s.action, &QPushButton::clicked, this, &NotificationFormPage::save);
        barRow->addWidget(s.action);
    }
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("broadcastFormContent"));
    Style::setSurface(content, Style::Surface::Page);
    auto *col = new QVBoxLayout(content);
    const int margin = desktop ? 28 : 16;
    col->setContentsMargins(margin, 16, margin, 24);
    col->setSpacing(desktop ? 16 : 12);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    if (!canEdit) {
        QLabel *sent = formText(QStringLiteral("✔  Notification déjà envoyée — lecture seule."), Style::Tone::Income, 13, Style::Weight::Normal,
                                content, QStringLiteral("broadcastFormSentBanner"));
        Style::setSurface(sent, Style::Surface::Income);
        sent->setContentsMargins(10, 10, 10, 10);
        col->addWidget(sent);
    }

    // Live preview.
    QFrame *preview = formCard(content, QStringLiteral("broadcastPreview"));
    auto *pcol = new QVBoxLayout(preview);
    auto *phead = new QHBoxLayout;
    phead->addWidget(formText(QStringLiteral("Aperçu en direct"), Style::Tone::Text, 14, Style::Weight::Bold, preview), 1);
    s.previewChip = formText(QString(), Style::Tone::Warning, 11, Style::Weight::Normal, preview, QStringLiteral("broadcastPreviewChip"));
    Style::setSurface(s.previewChip, Style::Surface::Warning);
    s.previewChip->setContentsMargins(8, 2, 8, 2);
    phead->addWidget(s.previewChip);
    pcol->addLayout(phead);
    auto *mock = new QFrame(preview);
    mock->setObjectName(QStringLiteral("broadcastMock"));
    Style::setSurface(mock, Style::Surface::Warning);
    auto *mrow = new QHBoxLayout(mock);
    mrow->addWidget(formText(QStringLiteral("✉"), Style::Tone::Text, 22, Style::Weight::Normal, mock), 0, Qt::AlignTop);
    auto *mcol = new QVBoxLayout;
    s.previewTitle = formText(QString(), Style::Tone::Text, 14, Style::Weight::Bold, mock, QStringLiteral("broadcastPreviewTitle"));
    s.previewMessage = formText(QString(), Style::Tone::Text, 13, Style::Weight::Normal, mock, QStringLiteral("broadcastPreviewMessage"));
    s.previewTarget = formText(QString(), Style::Tone::Secondary, 12, Style::Weight::Normal, mock, QStringLiteral("broadcastPreviewTarget"));
    s.previewTime = formText(QString(), Style::Tone::Secondary, 12, Style::Weight::Normal, mock, QStringLiteral("broadcastPreviewTime"));
    for (QLabel *l : {s.previewTitle, s.previewMessage, s.previewTarget, s.previewTime})
        mcol->addWidget(l);
    mrow->addLayout(mcol, 1);
    pcol->addWidget(mock);
    col->addWidget(preview);

    // Title.
    QFrame *titleCard = formCard(content, QStringLiteral("broadcastTitleCard"));
    auto *tcol = new QVBoxLayout(titleCard);
    auto *thead = new QHBoxLayout;
    thead->addWidget(formText(QStringLiteral("Titre"), Style::Tone::Text, 14, Style::Weight::Bold, titleCard), 1);
    s.titleCounter = formText(QString(), Style::Tone::Hint, 12, Style::Weight::Normal, titleCard, QStringLiteral("broadcastTitleCounter"));
    thead->addWidget(s.titleCounter);
    tcol->addLayout(thead);
    s.title = new QLineEdit(titleCard);
    s.title->setObjectName(QStringLiteral("broadcastFormTitle"));
    s.title->setPlaceholderText(QStringLiteral("Ex. : Mise à jour importante"));
    // Besides blocking input, being disabled keeps refreshPreview() from cutting a sent title to
    // the limit.
    s.title->setEnabled(canEdit);
    tcol->addWidget(s.title);
    // Hidden until save() finds the title blank. Typing does not hide it again; the next call to
    // save() does.
    s.titleError = formText(QStringLiteral("Titre requis"), Style::Tone::Error, 12, Style::Weight::Normal, titleCard, QStringLiteral("broadcastTitleError"));
    s.titleError->hide();
    tcol->addWidget(s.titleError);
    col->addWidget(titleCard);

    // Message.
    QFrame *messageCard = formCard(content, QStringLiteral("broadcastMessageCard"));
    auto *mcol2 = new QVBoxLayout(messageCard);
    auto *mhead = new QHBoxLayout;
    mhead->addWidget(formText(QStringLiteral("Message"), Style::Tone::Text, 14, Style::Weight::Bold, messageCard), 1);
    s.messageCounter = formText(QString(), Style::Tone::Hint, 12, Style::Weight::Normal, messageCard, QStringLiteral("broadcastMessageCounter"));
    mhead->addWidget(s.messageCounter);
    mcol2->addLayout(mhead);
    s.message = new QPlainTextEdit(messageCard);
    s.message->setObjectName(QStringLiteral("broadcastFormMessage"));
    s.message->setPlaceholderText(QStringLiteral("Rédigez le contenu visible par les boutiques…"));
    s.message->setEnabled(canEdit);
    // Room for five lines of the current font plus 16 pixels for the frame and margins: a line
    // spacing of 18 gives 5 * 18 + 16 = 106.
    s.message->setFixedHeight(5 * s.message->fontMetrics().lineSpacing() + 16);
    mcol2->addWidget(s.message);
    s.messageError = formText(QStringLiteral("Message requis"), Style::Tone::Error, 12, Style::Weight::Normal, messageCard, QStringLiteral("broadcastMessageError"));
    s.messageError->hide();
    mcol2->addWidget(s.messageError);
    col->addWidget(messageCard);
    // Connected once both editors exist, because refreshPreview() reads the two of them whichever
    // one changed.
    connect(s.title, &QLineEdit::textChanged, this, &NotificationFormPage::refreshPreview);
    connect(s.message, &QPlainTextEdit::textChanged, this, &NotificationFormPage::refreshPreview);

    // Recipients.
    auto *targetCard = new Card(content, Style::Surface::Card, [this] {
        if (!isSent())
            openRecipients();
    });
    targetCard->setObjectName(QStringLiteral("broadcastTargetCard"));
    auto *rcol = new QVBoxLayout(targetCard);
    rcol->addWidget(formText(QStringLiteral("Destinataires"), Style::Tone::Text, 14, Style::Weight::Bold, targetCard));
    auto *rrow = new QHBoxLayout;
    s.targetIcon = formText(QString(), Style::Tone::Text, 20, Style::Weight::Normal, targetCard);
    rrow->addWidget(s.targetIcon);
    auto *rtexts = new QVBoxLayout;
    s.targetLabel = formText(QString(), Style::Tone::Text, 14, Style::Weight::Bold, targetCard, QStringLiteral("broadcastTargetLabel"));
    s.targetSubtitle = formText(QString(), Style::Tone::Secondary, 12, Style::Weight::Normal, targetCard, QStringLiteral("broadcastTargetSubtitle"));
    rtexts->addWidget(s.targetLabel);
    rtexts->addWidget(s.targetSubtitle);
    rrow->addLayout(rtexts, 1);
    if (canEdit)
        rrow->addWidget(formText(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, targetCard));
    rcol->addLayout(rrow);
    col->addWidget(targetCard);

    // Send mode.
    col->addWidget(formText(QStringLiteral("Mode d'envoi"), Style::Tone::Text, 14, Style::Weight::Bold, content));
    auto *modes = new QHBoxLayout;
    // The helper captures by reference, which works because it is called inside build() alone. The
    // click handler it installs lives on after build() returns, so it takes its own copy of now.
    auto option = [&](bool now, const QString &icon, const QString &name, const QString &help, const QString &objectName) {
        auto *card = new TintFrame(content, [this, now] {
            if (isSent())
                return;
            // The date and time stay in the state, so switching to immediate sending and back does
            // not lose them.
            m_state->sendNow = now;
            refresh();
        });
        card->setObjectName(objectName);
        auto *c = new QVBoxLayout(card);
        c->addWidget(formText(icon + QStringLiteral("  ") + name, Style::Tone::Text, 14, Style::Weight::Bold, card));
        c->addWidget(formText(help, Style::Tone::Secondary, 12, Style::Weight::Normal, card));
        modes->addWidget(card, 1);
        return card;
    };
    s.nowOption = option(true, QStringLiteral("➤"), QStringLiteral("Immédiat"), QStringLiteral("Envoi dès validation"), QStringLiteral("broadcastModeNow"));
    s.laterOption = option(false, QStringLiteral("◷"), QStringLiteral("Planifié"), QStringLiteral("Choisir date et heure"), QStringLiteral("broadcastModeLater"));
    col->addLayout(modes);

    // Date and time.
    s.scheduleCard = formCard(content, QStringLiteral("broadcastScheduleCard"));
    auto *scol = new QVBoxLayout(s.scheduleCard);
    scol->addWidget(formText(QStringLiteral("Date et heure"), Style::Tone::Text, 14, Style::Weight::Bold, s.scheduleCard));
    auto *dateRow = new TapFrame([this] {
        if (!isSent())
            pickDate();
    }, s.scheduleCard);
    dateRow->setObjectName(QStringLiteral("broadcastDateRow"));
    auto *dr = new QHBoxLayout(dateRow);
    s.dateText = formText(QString(), Style::Tone::Text, 14, Style::Weight::Normal, dateRow, QStringLiteral("broadcastDateText"));
    dr->addWidget(formText(QStringLiteral("▦"), Style::Tone::Secondary, 0, Style::Weight::Normal, dateRow));
    dr->addWidget(s.dateText, 1);
    dr->addWidget(formText(QStringLiteral("✎"), Style::Tone::Secondary, 0, Style::Weight::Normal, dateRow));
    scol->addWidget(dateRow);
    auto *timeRow = new TapFrame([this] {
        if (!isSent())
            pickTime();
    }, s.scheduleCard);
    timeRow->setObjectName(QStringLiteral("broadcastTimeRow"));
    auto *tr = new QHBoxLayout(timeRow);
    s.timeText = formText(QString(), Style::Tone::Text, 14, Style::Weight::Normal, timeRow, QStringLiteral("broadcastTimeText"));
    tr->addWidget(formText(QStringLiteral("◷"), Style::Tone::Secondary, 0, Style::Weight::Normal, timeRow));
    tr->addWidget(s.timeText, 1);
    tr->addWidget(formText(QStringLiteral("✎"), Style::Tone::Secondary, 0, Style::Weight::Normal, timeRow));
    scol->addWidget(timeRow);
    s.summary = formText(QString(), Style::Tone::Warning, 12, Style::Weight::Normal, s.scheduleCard, QStringLiteral("broadcastScheduleSummary"));
    scol->addWidget(s.summary);
    col->addWidget(s.scheduleCard);

    if (canEdit) {
        // A second way to save, at the end of the form. Like the button in the bar it calls
        // save(), and refresh() words both after the send mode.
        s.mainButton = Style::button(QString(), Style::Button::Primary, content);
        s.mainButton->setObjectName(QStringLiteral("broadcastFormSave"));
        s.mainButton->setMinimumHeight(48);
        Style::setFont(s.mainButton, 15, Style::Weight::Bold);
        connect(s.mainButton, &QPushButton::clicked, this, &NotificationFormPage::save);
        col->addWidget(s.mainButton);
    }
    col->addStretch(1);
}

// Runs on each change of either editor and at the end of refresh(). The preview shows trimmed
// text, while the counters and limits use the raw text: two spaces followed by "Hi" count as 4 but
// are previewed as "Hi".
void NotificationFormPage::refreshPreview()
{
    NotificationFormPageState &s = *m_state;
    const QString title = s.title->text().trimmed();
    const QString message = s.message->toPlainText().trimmed();
    s.previewTitle->setText(title.isEmpty() ? QStringLiteral("Titre de la notification") : title);
    // A blank title shows a sample text in a slanted hint look. The full look is set on each pass,
    // so real text drops the slant again.
    formLook(s.previewTitle, title.isEmpty() ? Style::Tone::Hint : Style::Tone::Text, 14, title.isEmpty() ? Style::Weight::Normal : Style::Weight::Bold,
             title.isEmpty());
    s.previewMessage->setText(message.isEmpty() ? QStringLiteral("Le message apparaîtra ici…") : message);
    formLook(s.previewMessage, message.isEmpty() ? Style::Tone::Hint : Style::Tone::Text, 13, Style::Weight::Normal, message.isEmpty());
    // Caps the preview at about six lines, so a long message cannot push the form down. It comes
    // after formLook() because the line spacing depends on the font just set.
    s.previewMessage->setMaximumHeight(6 * s.previewMessage->fontMetrics().lineSpacing() + 4);
    // QString::size() counts UTF-16 units, so an emoji outside the basic plane counts as 2.
    const int titleLength = int(s.title->text().size());
    const int messageLength = int(s.message->toPlainText().size());
    s.titleCounter->setText(QStringLiteral("%1/%2").arg(titleLength).arg(titleLimit));
    Style::setTone(s.titleCounter, titleLength > titleLimit ? Style::Tone::Error : Style::Tone::Hint);
    s.messageCounter->setText(QStringLiteral("%1/%2").arg(messageLength).arg(messageLimit));
    Style::setTone(s.messageCounter, messageLength > messageLimit ? Style::Tone::Error : Style::Tone::Hint);
    // Typed text is held to the limits; a longer loaded text stays whole.
    if (s.title->isEnabled() && s.title->hasFocus() && titleLength > titleLimit)
        s.title->setText(s.title->text().left(titleLimit));
    // The focus test separates typing from loading, since the constructor fills the field without
    // focus. setPlainText() fires textChanged and so re-enters this method; that pass finds the
    // text at the limit, updates the counter and does not cut again.
    if (s.message->isEnabled() && s.message->hasFocus() && messageLength > messageLimit) {
        s.message->setPlainText(s.message->toPlainText().left(messageLimit));
        // setPlainText() puts the cursor back at the start, so without this the next key typed
        // would land before the text.
        s.message->moveCursor(QTextCursor::End);
    }
}

// Brings each label that depends on mode, recipients, send mode, date or time in line with the
// state. Code that changes one of these must call it afterwards, as applySelection(), the pickers
// and the send mode cards do.
void NotificationFormPage::refresh()
{
    NotificationFormPageState &s = *m_state;
    const AdminNotificationTarget t = target();
    const QString label = t.displayLabel(s.shops);
    s.targetIcon->setText(formModeIcon(s.mode));
    s.targetLabel->setText(label);
    s.targetSubtitle->setText(t.displaySubtitle());
    s.previewTarget->setText(formModeIcon(s.mode) + QStringLiteral(" ") + label);
    const QLocale french(QLocale::French, QLocale::France);
    const std::optional<QDateTime> when = scheduledDateTime();
    // Empty when date or time is invalid. The preview then falls back to a general wording and the
    // summary line is hidden.
    const QString summary = when ? french.toString(*when, QStringLiteral("dddd d MMMM yyyy · HH:mm")) : QString();
    s.previewChip->setText(s.sendNow ? QStringLiteral("➤ Immédiat") : QStringLiteral("◷ Planifié"));
    s.previewTime->setText(QStringLiteral("◷ ") + (s.sendNow ? QStringLiteral("Envoi immédiat")
                                                            : when ? QStringLiteral("Planifié · ") + summary : QStringLiteral("Envoi planifié")));
    formShowChoice(s.nowOption, s.sendNow);
    formShowChoice(s.laterOption, !s.sendNow);
    // Hides the whole card for immediate sending, including the summary inside it, whatever
    // visibility the summary is given below.
    s.scheduleCard->setVisible(!s.sendNow);
    s.dateText->setText(s.date.isValid() ? french.toString(s.date, QStringLiteral("dddd d MMMM yyyy")) : QStringLiteral("Choisir une date"));
    s.timeText->setText(s.time.isValid() ? french.toString(s.time, QLocale::ShortFormat) : QStringLiteral("Choisir une heure"));
    s.summary->setVisible(when.has_value());
    s.summary->setText(QStringLiteral("• Envoi prévu le ") + summary);
    if (s.action)
        s.action->setText(s.sendNow ? QStringLiteral("✓ Envoyer") : QStringLiteral("✓ Planifier"));
    if (s.mainButton)
        s.mainButton->setText(s.sendNow ? QStringLiteral("➤  Envoyer la notification") : QStringLiteral("◷  Planifier la notification"));
    // Comes last to redo the part that depends on the typed text, so one call to refresh() covers
    // the whole page.
    refreshPreview();
}

// Offers today up to 365 days ahead. Today is allowed whatever the stored time, so a moment that
// has already passed can still result; save() is where that is refused.
void NotificationFormPage::pickDate()
{
    const QDate today = Clock::today();
    DatePicker::pick(this, m_state->date.isValid() ? m_state->date : today, today, Clock::now().addDays(365).date(),
                     StillShown::guard(this, [this](const std::optional<QDate> &date) {
                         if (!date)
                             return;
                         // The time is left alone, so moving the day of a 15:20 broadcast keeps
                         // 15:20.
                         m_state->date = *date;
                         refresh();
                     }));
}

void NotificationFormPage::pickTime()
{
    TimePicker::pick(this, m_state->time.isValid() ? m_state->time : Clock::time(),
                     StillShown::guard(this, [this](const std::optional<QTime> &time) {
                         if (!time)
                             return;
                         // Rebuilt from hour and minute so that the stored time carries no
                         // seconds.
                         m_state->time = QTime(time->hour(), time->minute());
                         refresh();
                     }));
}

// Hands the sheet a copy of the current choice. Closing the sheet without confirming therefore
// leaves the form as it was.
void NotificationFormPage::openRecipients()
{
    m_state->search.clear();
    RecipientSelection::Working start;
    start.mode = m_state->mode;
    start.shops = m_state->shopIds;
    start.types = m_state->types;
    RecipientSelection::open(this, m_state->shops, start);
}

// Checks texts, then moment, then recipients, and returns at the first group that fails, so the
// page stays open with its input. It sends nothing itself: the popped JSON is its result.
void NotificationFormPage::save()
{
    NotificationFormPageState &s = *m_state;
    // build() leaves out the buttons for a sent notification, and this also covers a direct call.
    if (isSent())
        return;
    const QString title = s.title->text().trimmed();
    const QString message = s.message->toPlainText().trimmed();
    // Both messages are set before returning, so two blank fields are reported together and a
    // corrected one loses its message.
    s.titleError->setVisible(title.isEmpty());
    s.messageError->setVisible(message.isEmpty());
    if (title.isEmpty() || message.isEmpty())
        return;
    const std::optional<QDateTime> when = scheduledDateTime();
    // A planned moment must lie strictly after now. As it has no seconds, at 14:20:30 a choice of
    // 14:20 is refused and 14:21 accepted. Testing for a value first is what allows *when to be
    // read.
    if (!s.sendNow && (!when || *when <= Clock::now())) {
        showSnackBar(this, QStringLiteral("Choisissez une date et heure futures"), SnackBar::Kind::Warning);
        return;
    }
    if (s.mode == AdminNotificationTargetMode::shops && s.shopIds.isEmpty()) {
        showSnackBar(this, QStringLiteral("Sélectionnez au moins une boutique"), SnackBar::Kind::Warning);
        return;
    }
    // Tests the picked types and not the shops they match, so types that currently match no shop
    // still pass. The mode for all shops has no recipient check here.
    if (s.mode == AdminNotificationTargetMode::businessTypes && s.types.isEmpty()) {
        showSnackBar(this, QStringLiteral("Sélectionnez au moins un type de boutique"), SnackBar::Kind::Warning);
        return;
    }
    // For a planned send *when holds a value here, because the check above has returned otherwise.
    const QDateTime sendAt = s.sendNow ? Clock::now() : *when;
    const AdminNotificationTarget t = target();
    const QStringList resolved = t.resolveShopIds(s.shops);
    Json map = Json::object();
    // Copied as JSON, so the id keeps its type, number or text.
    if (isEditing())
        map["id"] = (*s.existing)["id"];
    map["title"] = JsonText::toStd(title);
    map["message"] = JsonText::toStd(message);
    map["content"] = JsonText::toStd(message);
    // The same moment goes under "scheduledAt" and "date", the two keys the constructor tries when
    // the form is opened again.
    map["scheduledAt"] = JsonText::toStd(formIso(sendAt));
    map["date"] = JsonText::toStd(formIso(sendAt));
    map["color"] = "orange";
    map["targetMode"] = JsonText::toStd(t.modeName());
    // The codes are joined with commas, so types 1 and 3 become "1,3". With none picked the key is
    // left out.
    if (!t.businessTypes().isEmpty())
        map["businessTypes"] = JsonText::toStd(t.businessTypes().join(QLatin1Char(',')));
    // In the mode for all shops the list is omitted even if ids were resolved, leaving
    // "targetMode" to say who is meant.
    if (!resolved.isEmpty() && s.mode != AdminNotificationTargetMode::all)
        map["shopIds"] = JsonText::toStd(resolved.join(QLatin1Char(',')));
    // Decided by the number of resolved ids alone: one id sets this key, none or two leave it out.
    if (resolved.size() == 1)
        map["shopId"] = JsonText::toStd(resolved.first());
    map["author"] = JsonText::toStd(s.author);
    // The status drives how the form opens next time: "scheduled" brings back the planned mode,
    // "sent" makes it read-only.
    map["status"] = s.sendNow ? "sent" : "scheduled";

    // What the list will send, with a placeholder where the token goes.
    const AdminNotificationService::Form fields =
        AdminNotificationService::instance().buildSaveBody(isEditing(), map, s.sendNow, QStringLiteral("(via AdminNotificationsTab)"));
    // This object exists for the log alone. The page hands back map, not these fields.
    Json payload = Json::object();
    QString action;
    for (const auto &[name, value] : fields) {
        payload[JsonText::toStd(name)] = JsonText::toStd(value);
        if (name == QLatin1String("action"))
            action = value;
    }
    const QString rule(55, QChar(0x2550));
    Log::write(rule);
    Log::write(QStringLiteral("📋 APERÇU REQUÊTE NOTIFICATION (formulaire)"));
    Log::write(QStringLiteral("📤 notification → ") + action);
    Log::write(QStringLiteral("📤 Payload: ") + JsonText::dumpText(payload));
    Log::write(rule);

    const Json result = Json{{"notification", map}, {"sendNow", s.sendNow}};
    if (Navigator *nav = Navigator::enclosing(this))
        nav->pop(QVariant(JsonText::dumpText(result)));
}

// ---------------------------------------------------------------- recipients

namespace RecipientSelection {

// Returns the shops that pass both the search and the type filter, in catalogue order. An empty
// filter lets everything through, so with neither set the whole catalogue comes back.
QList<Json> visibleShops(const Json &shops, const QString &search, const QString &typeFilter)
{
    QList<Json> out;
    if (!shops.is_array())
        return out;
    // Trimmed and lowered once, and compared with lowered names and ids, so " PARIS " finds
    // "Paris". A query of spaces alone counts as no search.
    const QString query = search.trimmed().toLower();
    for (const Json &shop : shops) {
        if (!query.isEmpty()) {
            QString name = JsonText::textOf(shop, "nom");
            if (name.isEmpty())
                name = JsonText::textOf(shop, "name");
            // A shop without an id is compared as an empty text, so it can still be found by name.
            const QString id = AdminNotificationTarget::shopIdOf(shop).value_or(QString());
            if (!name.toLower().contains(query) && !id.toLower().contains(query))
                continue;
        }
        // Codes must match in full: filter "1" does not let "12" through.
        if (!typeFilter.isEmpty() && JsonText::textOf(shop, "typebise") != typeFilter)
            continue;
        out << shop;
    }
    return out;
}

// The number shown in the sheet's badge. In shops mode it counts picked ids, for all shops it
// counts catalogue entries, and by type it counts the ids the picked types resolve to, so two
// types can give many recipients.
int recipientCount(const Working &w, const Json &shops)
{
    switch (w.mode) {
    case AdminNotificationTargetMode::shops: return int(w.shops.size());
    case AdminNotificationTargetMode::all: return shops.is_array() ? int(shops.size()) : 0;
    case AdminNotificationTargetMode::businessTypes: break;
    }
    return int(AdminNotificationTarget(w.mode, {}, w.types).resolveShopIds(shops).size());
}

// The sentence in the sheet's footer. With nothing picked it asks for a choice, in the same cases
// where canConfirm() refuses one in the shops and type modes.
QString summaryLabel(const Working &w, const Json &shops)
{
    switch (w.mode) {
    case AdminNotificationTargetMode::shops:
        if (w.shops.isEmpty())
            return QStringLiteral("Sélectionnez au moins une boutique");
        // A single shop is named through displayLabel(); from two on, just the number is given.
        if (w.shops.size() == 1)
            return AdminNotificationTarget(w.mode, w.shops).displayLabel(shops);
        return QStringLiteral("%1 boutiques sélectionnées").arg(w.shops.size());
    case AdminNotificationTargetMode::all: return QStringLiteral("Diffusion à toutes les boutiques");
    case AdminNotificationTargetMode::businessTypes: break;
    }
    if (w.types.isEmpty())
        return QStringLiteral("Choisissez au moins un type");
    QStringList labels;
    // Names at most the first two types in the order they were picked. Four types give two names
    // followed by " +2".
    for (int i = 0; i < qMin(2, int(w.types.size())); ++i)
        labels << AdminNotificationTarget::typeLabel(w.types[i]);
    QString text = labels.join(QStringLiteral(", "));
    if (w.types.size() > 2)
        text += QStringLiteral(" +%1").arg(w.types.size() - 2);
    const int count = recipientCount(w, shops);
    // The plural starts at two, as French has it: 0 and 1 both read "boutique".
    return text + QStringLiteral(" · %1 boutique%2").arg(count).arg(count >= 2 ? QStringLiteral("s") : QString());
}

// Shops and types need at least one pick, while sending to all needs a catalogue with at least one
// entry. It is asked both when the button is drawn and when it is clicked.
bool canConfirm(const Working &w, const Json &shops)
{
    switch (w.mode) {
    case AdminNotificationTargetMode::shops: return !w.shops.isEmpty();
    case AdminNotificationTargetMode::businessTypes: return !w.types.isEmpty();
    case AdminNotificationTargetMode::all: break;
    }
    return shops.is_array() && !shops.empty();
}

// An unknown or empty code gets the neutral BlueGrey. A new type needs an entry here and in
// typeIcon(), or it falls back to the general look.
Hue typeHue(const QString &code)
{
    static const QHash<QString, Hue> hues = {{"1", Hue::Blue}, {"2", Hue::Brown}, {"3", Hue::Purple},
                                             {"4", Hue::Teal}, {"5", Hue::DeepOrange}, {"6", Hue::Indigo}};
    return hues.value(code, Hue::BlueGrey);
}

QString typeIcon(const QString &code)
{
    static const QHash<QString, QString> icons = {{"1", "⌂"}, {"2", "⚒"}, {"3", "✂"}, {"4", "✚"}, {"5", "☕"}, {"6", "♨"}};
    return icons.value(code, QStringLiteral("▦"));
}

namespace {

// Works on its own copy of the selection. Tabs, search field and footer are created once, whereas
// the panel between them is rebuilt by redraw() after each change to m_w. The form learns of the
// choice when the confirm button calls applySelection().
class RecipientSheet : public QWidget
{
public:
    RecipientSheet(NotificationFormPage *form, const Json &shops, const Working &start)
        : m_form(form), m_shops(shops), m_w(start)
    {
        setObjectName(QStringLiteral("recipientSheet"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(18, 10, 18, 16);
        auto *handle = new TintFrame(this);
        handle->setFixedSize(40, 4);
        handle->setFill(ColorRole::Divider);
        handle->setRadius(2);
        col->addWidget(handle, 0, Qt::AlignHCenter);
        auto *head = new QHBoxLayout;
        head->addWidget(formText(QStringLiteral("☰"), Style::Tone::Text, 22, Style::Weight::Normal, this));
        auto *titles = new QVBoxLayout;
        titles->addWidget(formText(QStringLiteral("Destinataires"), Style::Tone::Text, 17, Style::Weight::Bold, this));
        titles->addWidget(formText(QStringLiteral("Choisissez qui recevra la notification"), Style::Tone::Secondary, 12, Style::Weight::Normal, this));
        head->addLayout(titles, 1);
        auto *close = new QPushButton(QStringLiteral("✕"), this);
        close->setObjectName(QStringLiteral("recipientClose"));
        close->setToolTip(QStringLiteral("Fermer"));
        close->setFlat(true);
        Style::setTone(close, Style::Tone::Secondary);
        // Closes without calling applySelection(), so the changes made in the sheet are dropped.
        connect(close, &QPushButton::clicked, this, [this] {
            if (ModalLayer *layer = ModalLayer::of(this))
                layer->done();
        });
        head->addWidget(close);
        col->addLayout(head);
        auto *tabs = new QHBoxLayout;
        // The order must follow the numeric values of AdminNotificationTargetMode, because
        // redraw() marks tab i as chosen when int(m_w.mode) equals i.
        const std::tuple<AdminNotificationTargetMode, const char *, const char *> modes[] = {
            {AdminNotificationTargetMode::all, "⊕ Toutes", "recipientModeAll"},
            {AdminNotificationTargetMode::businessTypes, "▦ Par type", "recipientModeTypes"},
            {AdminNotificationTargetMode::shops, "⌂ Boutiques", "recipientModeShops"}};
        for (const auto &[mode, label, name] : modes) {
            auto *tab = new ChoiceChip(QString::fromUtf8(label), formAccent, this);
            tab->setObjectName(QString::fromLatin1(name));
            tab->setRadius(10);
            // A plain copy, since C++17 does not let a lambda capture a structured binding. The
            // click handler needs a value that outlives the loop.
            const AdminNotificationTargetMode m = mode;
            connect(tab, &QPushButton::clicked, this, [this, m] {
                m_w.mode = m;
                redraw();
            });
            m_tabs << tab;
            tabs->addWidget(tab, 1);
        }
        col->addLayout(tabs);
        // The search field lives across redraws so that typing keeps its focus.
        m_search = new SearchField(QStringLiteral("Rechercher par nom ou ID…"), this);
        m_search->setObjectName(QStringLiteral("recipientSearch"));
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_w.search = text;
            redraw();
        });
        col->addWidget(m_search);
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        m_panelHost = new QWidget;
        m_panel = new QVBoxLayout(m_panelHost);
        m_panel->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(m_panelHost);
        col->addWidget(scroll, 1);
        auto *footer = new QHBoxLayout;
        m_badge = new TintBadge(QString(), formAccent, TintBadge::Ground::Full, this);
        m_badge->setObjectName(QStringLiteral("recipientCount"));
        Style::setFont(m_badge, 14, Style::Weight::Bold);
        m_badge->setFixedSize(40, 40);
        m_summary = formInkText(QString(), formAccent, 13, Style::Weight::Normal, this);
        m_summary->setObjectName(QStringLiteral("recipientSummary"));
        // Limits the summary to two lines plus 4 pixels, so long type names do not stretch the
        // footer.
        m_summary->setMaximumHeight(2 * m_summary->fontMetrics().lineSpacing() + 4);
        footer->addWidget(m_badge);
        footer->addWidget(m_summary, 1);
        col->addLayout(footer);
        m_confirm = Style::button(QStringLiteral("✓ Confirmer la sélection"), Style::Button::Primary, this);
        m_confirm->setObjectName(QStringLiteral("recipientConfirm"));
        connect(m_confirm, &QPushButton::clicked, this, [this] {
            // The button is already disabled in this case; the test keeps the handler correct by
            // itself.
            if (!canConfirm(m_w, m_shops))
                return;
            // m_form turns null if the page was destroyed while the sheet was open. The sheet
            // still closes then, with nothing applied.
            if (m_form)
                m_form->applySelection(m_w.mode, m_w.shops, m_w.types);
            if (ModalLayer *layer = ModalLayer::of(this))
                layer->done();
        });
        col->addWidget(m_confirm);
        // Must stay last: it uses the tabs, search field, panel and footer widgets created above.
        redraw();
    }

private:
    // Empties the panel before a redraw. deleteLater() is required because redraw() is often
    // started by a click on a tile or button in this very panel, and deleting that widget at once
    // would destroy it while its handler is still running.
    void clearPanel()
    {
        while (QLayoutItem *item = m_panel->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            else if (QLayout *l = item->layout()) {
                // Goes one level down: a row layout placed directly in the panel must contain
                // widgets, not further layouts, or the widgets in those would stay behind on
                // m_panelHost. Layouts inside a tile need no care, as they go with the tile.
                while (QLayoutItem *inner = l->takeAt(0)) {
                    if (QWidget *w = inner->widget())
                        w->deleteLater();
                    delete inner;
                }
            }
            // takeAt() hands over ownership of the item, so it must be deleted here. For a row
            // this deletes the layout itself.
            delete item;
        }
    }
    QPushButton *button(const QString &text, const QString &name)
    {
        QPushButton *b = Style::button(text, Style::Button::Text, m_panelHost);
        b->setObjectName(name);
        return b;
    }
    // Rebuilds the panel for the current mode and then the footer. The handlers below capture
    // flags such as allChosen as they were drawn; that holds because each of them ends in another
    // redraw(), which replaces the widgets and their captured values.
    void redraw()
    {
        clearPanel();
        for (int i = 0; i < m_tabs.size(); ++i)
            m_tabs[i]->setChosen(int(m_w.mode) == i);
        // Just the shop list can be searched. Hiding the field keeps its text, so the search is
        // still in force on returning to that tab.
        m_search->setVisible(m_w.mode == AdminNotificationTargetMode::shops);
        const auto types = AdminNotificationTarget::availableTypes(m_shops);
        if (m_w.mode == AdminNotificationTargetMode::all) {
            m_panel->addWidget(formText(QStringLiteral("⊕  Diffusion globale"), Style::Tone::Text, 16, Style::Weight::Bold, m_panelHost));
            m_panel->addWidget(formText(QStringLiteral("La notification sera envoyée à l'ensemble des boutiques actives."), Style::Tone::Secondary, 13,
                                        Style::Weight::Normal, m_panelHost));
            const int n = m_shops.is_array() ? int(m_shops.size()) : 0;
            m_panel->addWidget(formText(QStringLiteral("%1 boutique%2").arg(n).arg(n >= 2 ? QStringLiteral("s") : QString()), Style::Tone::Text, 13,
                                        Style::Weight::Bold, m_panelHost, QStringLiteral("recipientAllCount")));
            for (const auto &[code, count] : types)
                m_panel->addWidget(formInkText(QStringLiteral("%1  %2 — %3").arg(typeIcon(code), AdminNotificationTarget::typeLabel(code)).arg(count),
                                               typeHue(code), 13, Style::Weight::Normal, m_panelHost));
        } else if (m_w.mode == AdminNotificationTargetMode::businessTypes) {
            if (types.isEmpty()) {
                m_panel->addWidget(formText(QStringLiteral("Aucun type disponible"), Style::Tone::Text, 15, Style::Weight::Bold, m_panelHost,
                                            QStringLiteral("recipientNoTypes")));
                m_panel->addWidget(formText(QStringLiteral("Le catalogue boutiques est vide."), Style::Tone::Secondary, 13, Style::Weight::Normal, m_panelHost));
            } else {
                auto *head = new QHBoxLayout;
                head->addWidget(formText(QStringLiteral("Types de boutique"), Style::Tone::Text, 14, Style::Weight::Bold, m_panelHost), 1);
                const bool allChosen = m_w.types.size() == types.size();
                QPushButton *toggle = button(allChosen ? QStringLiteral("Tout désélectionner") : QStringLiteral("Tout sélectionner"), QStringLiteral("recipientTypesToggle"));
                // types is local to this call, so the handler keeps its own copy for a later
                // click.
                connect(toggle, &QPushButton::clicked, this, [this, allChosen, types] {
                    if (allChosen)
                        m_w.types.clear();
                    else
                        for (const auto &[code, count] : types)
                            formAddUnique(m_w.types, code);
                    redraw();
                });
                head->addWidget(toggle);
                m_panel->addLayout(head);
                auto *grid = new QGridLayout;
                grid->setSpacing(10);
                int i = 0;
                for (const auto &[code, count] : types) {
                    const bool chosen = m_w.types.contains(code);
                    const Hue color = typeHue(code);
                    // Copied for the click handler, for the same reason as the mode of the tabs.
                    const QString c = code;
                    auto *tile = new TintFrame(m_panelHost, [this, c] {
                        if (m_w.types.contains(c))
                            m_w.types.removeAll(c);
                        else
                            m_w.types << c;
                        redraw();
                    });
                    // Shops without a type share an empty code, which would leave the object name
                    // without an ending.
                    tile->setObjectName(QStringLiteral("recipientType_") + (code.isEmpty() ? QStringLiteral("none") : code));
                    tile->setProperty("chosen", chosen);
                    tile->setBorder(chosen ? Tint(color) : Tint(ColorRole::Border), 1.0, chosen ? 2 : 1);
                    tile->setFill(color, chosen ? 0.10 : 0.0);
                    tile->setBase(ColorRole::Surface);
                    tile->setMinimumHeight(80);
                    auto *tc = new QVBoxLayout(tile);
                    tc->addWidget(formInkText(typeIcon(code) + QStringLiteral("   ") + (chosen ? QStringLiteral("✔") : QStringLiteral("○")), color, 18,
                                              Style::Weight::Normal, tile));
                    tc->addWidget(formInkText(AdminNotificationTarget::typeLabel(code), chosen ? Tint(color) : Tint(ColorRole::Text), 14, Style::Weight::Bold,
                                              tile));
                    tc->addWidget(formText(QStringLiteral("%1 boutique%2").arg(count).arg(count > 1 ? QStringLiteral("s") : QString()), Style::Tone::Secondary,
                                           12, Style::Weight::Normal, tile));
                    // Fills two columns row by row: tile 3, the fourth, lands in row 1, column 1.
                    grid->addWidget(tile, i / 2, i % 2);
                    ++i;
                }
                m_panel->addLayout(grid);
            }
        } else {
            // With a single type a filter could not narrow the list, so the chips appear from two
            // types on.
            if (types.size() >= 2) {
                auto *chips = new QHBoxLayout;
                auto chip = [&](const QString &code, const QString &label, Hue color) {
                    // An empty filter means all types, so the chip with the empty code is the
                    // chosen one as long as nothing is filtered.
                    const bool selected = m_w.typeFilter == code;
                    auto *b = new ChoiceChip(label, color, m_panelHost);
                    b->setObjectName(QStringLiteral("recipientFilter_") + (code.isEmpty() ? QStringLiteral("all") : code));
                    b->setIdleInk(true);
                    b->setRadius(12);
                    b->setChosen(selected);
                    connect(b, &QPushButton::clicked, this, [this, code, selected] {
                        // A second click on the active filter removes it and brings back all
                        // types.
                        m_w.typeFilter = selected ? QString() : code;
                        redraw();
                    });
                    chips->addWidget(b);
                };
                chip(QString(), QStringLiteral("Tous types"), formAccent);
                // Types with an empty code get no chip, since the empty code already stands for no
                // filter.
                for (const auto &[code, count] : types)
                    if (!code.isEmpty())
                        chip(code, AdminNotificationTarget::typeLabel(code), typeHue(code));
                chips->addStretch(1);
                m_panel->addLayout(chips);
            }
            const QList<Json> visible = visibleShops(m_shops, m_w.search, m_w.typeFilter);
            QStringList visibleIds;
            for (const Json &shop : visible)
                if (const auto id = AdminNotificationTarget::shopIdOf(shop))
                    visibleIds << *id;
            // Starting from false on an empty list keeps the toggle from offering to deselect when
            // no shop is visible.
            bool everyChosen = !visibleIds.isEmpty();
            for (const QString &id : visibleIds)
                everyChosen = everyChosen && m_w.shops.contains(id);
            auto *line = new QHBoxLayout;
            // The first number counts all picked shops, including those hidden by the search or
            // filter, so "5 / 2 visible(s)" can occur.
            line->addWidget(formText(QStringLiteral("%1 / %2 visible(s)").arg(m_w.shops.size()).arg(visible.size()), Style::Tone::Secondary, 12,
                                     Style::Weight::Normal, m_panelHost, QStringLiteral("recipientVisibleLine")),
                            1);
            QPushButton *all = button(everyChosen ? QStringLiteral("Désélectionner") : QStringLiteral("Tout cocher"), QStringLiteral("recipientShopsToggle"));
            all->setEnabled(!visibleIds.isEmpty());
            // Acts on the visible shops alone. With A, B and C picked and A and B visible,
            // deselecting leaves C picked.
            connect(all, &QPushButton::clicked, this, [this, everyChosen, visibleIds] {
                for (const QString &id : visibleIds) {
                    if (everyChosen)
                        m_w.shops.removeAll(id);
                    else
                        formAddUnique(m_w.shops, id);
                }
                redraw();
            });
            line->addWidget(all);
            m_panel->addLayout(line);
            if (visible.isEmpty()) {
                m_panel->addWidget(formText(QStringLiteral("Aucun résultat"), Style::Tone::Text, 15, Style::Weight::Bold, m_panelHost,
                                            QStringLiteral("recipientNoShop")));
                m_panel->addWidget(formText(QStringLiteral("Modifiez la recherche ou le filtre de type."), Style::Tone::Secondary, 13, Style::Weight::Normal,
                                            m_panelHost));
            }
            for (const Json &shop : visible) {
                const std::optional<QString> id = AdminNotificationTarget::shopIdOf(shop);
                // A shop without an id could not be stored in the selection, so it gets no tile,
                // though it is part of the visible count above.
                if (!id)
                    continue;
                const QString code = JsonText::textOf(shop, "typebise");
                const bool chosen = m_w.shops.contains(*id);
                const QString shopId = *id;
                // A picked shop takes the broadcasts' colour in place of its type's, so picked
                // tiles look alike across types.
                const Hue color = chosen ? formAccent : typeHue(code);
                auto *tile = new TintFrame(m_panelHost, [this, shopId] {
                    if (m_w.shops.contains(shopId))
                        m_w.shops.removeAll(shopId);
                    else
                        m_w.shops << shopId;
                    redraw();
                });
                tile->setObjectName(QStringLiteral("recipientShop_") + shopId);
                tile->setProperty("chosen", chosen);
                tile->setRadius(10);
                tile->setFill(color, chosen ? 0.12 : 0.0);
                tile->setBase(ColorRole::Surface);
                tile->setBorder(color);
                auto *row = new QHBoxLayout(tile);
                row->addWidget(formInkText(chosen ? QStringLiteral("☑") : QStringLiteral("☐"), color, 18, Style::Weight::Normal, tile));
                row->addWidget(formInkText(typeIcon(code), color, 16, Style::Weight::Normal, tile));
                QString name = JsonText::textOf(shop, "nom");
                if (name.isEmpty())
                    name = JsonText::textOf(shop, "name");
                if (name.isEmpty())
                    name = QStringLiteral("Boutique");
                auto *texts = new QVBoxLayout;
                texts->addWidget(formText(name, Style::Tone::Text, 14, Style::Weight::Bold, tile));
                texts->addWidget(formText(AdminNotificationTarget::typeLabel(code) + QStringLiteral(" · ID ") + shopId, Style::Tone::Secondary, 12,
                                          Style::Weight::Normal, tile));
                row->addLayout(texts, 1);
                m_panel->addWidget(tile);
            }
        }
        // Takes up the spare height, so short lists stay at the top.
        m_panel->addStretch(1);
        // One answer drives the badge, the summary and the button, so the footer never looks ready
        // while the button is disabled.
        const bool can = canConfirm(m_w, m_shops);
        const Tint tone = can ? Tint(formAccent) : Tint(ColorRole::HintText);
        m_badge->setText(QString::number(recipientCount(m_w, m_shops)));
        m_badge->setTint(tone);
        m_summary->setText(summaryLabel(m_w, m_shops));
        m_summary->setTint(tone);
        m_confirm->setEnabled(can);
    }

    // A QPointer because the sheet does not own the page; it becomes null when the page is
    // destroyed.
    QPointer<NotificationFormPage> m_form;
    Json m_shops;
    // The selection being edited, along with the search text and type filter. The latter two shape
    // the list and are not handed to the form.
    Working m_w;
    QList<ChoiceChip *> m_tabs;
    QLineEdit *m_search = nullptr;
    QWidget *m_panelHost = nullptr;
    QVBoxLayout *m_panel = nullptr;
    TintBadge *m_badge = nullptr;
    TintBadge *m_summary = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace

// Shows the sheet for the given form, starting from a copy of its selection. The result comes back
// through applySelection(), not as a return value.
void open(NotificationFormPage *form, const Json &shops, const Working &start)
{
    auto *sheet = new RecipientSheet(form, shops, start);
    // Caps the sheet at 88% of the window's height, so part of the page stays in view: a window
    // 800 pixels high gives 704. The cap is worked out on opening and does not follow a later
    // resize.
    if (QWidget *w = form->window())
        sheet->setMaximumHeight(int(w->height() * 0.88));
    BottomSheet::open(form, sheet, true, true);
}

} // namespace RecipientSelection
