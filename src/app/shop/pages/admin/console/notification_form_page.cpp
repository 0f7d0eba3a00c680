#include "shop/pages/admin/console/notification_form_page.h"

#include "common/platform_adaptive.h"
#include "platform/log.h"
#include "services/notifications/admin_notification_service.h"
#include "ui/date_picker.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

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

const QString formAccent = QStringLiteral("#F57C00");

QLabel *formText(const QString &text, const QString &style, QWidget *parent, const QString &name = QString())
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QFrame *formCard(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }").arg(name));
    return card;
}

QString formModeIcon(AdminNotificationTargetMode mode)
{
    switch (mode) {
    case AdminNotificationTargetMode::all: return QStringLiteral("⊕");
    case AdminNotificationTargetMode::businessTypes: return QStringLiteral("▦");
    case AdminNotificationTargetMode::shops: break;
    }
    return QStringLiteral("⌂");
}

void formAddUnique(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list << value;
}

QString formIso(const QDateTime &when)
{
    QString text = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return text;
}

} // namespace

class NotificationFormPageState
{
public:
    Json shops = Json::array();
    QString author;
    std::optional<Json> existing;
    AdminNotificationTargetMode mode = AdminNotificationTargetMode::shops;
    QStringList shopIds;
    QStringList types;
    QDate date;
    QTime time;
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
    QFrame *nowOption = nullptr;
    QFrame *laterOption = nullptr;
    QFrame *scheduleCard = nullptr;
    QLabel *dateText = nullptr;
    QLabel *timeText = nullptr;
    QLabel *summary = nullptr;
    QPushButton *action = nullptr;
    QPushButton *mainButton = nullptr;
};

NotificationFormPage::NotificationFormPage(const Json &shops, const QString &author, const std::optional<Json> &existing, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<NotificationFormPageState>())
{
    setObjectName(QStringLiteral("NotificationFormPage"));
    NotificationFormPageState &s = *m_state;
    s.shops = shops.is_array() ? shops : Json::array();
    s.author = author;
    s.existing = existing;
    QDateTime when = QDateTime::currentDateTime().addSecs(3600);
    if (existing) {
        const AdminNotificationTarget target = AdminNotificationTarget::fromNotification(*existing);
        s.mode = target.mode();
        s.shopIds = target.shopIds();
        s.types = target.businessTypes();
        QString text = JsonText::textOf(*existing, "scheduledAt");
        if (text.isEmpty())
            text = JsonText::textOf(*existing, "date");
        QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (parsed.isValid())
            when = parsed;
        s.sendNow = JsonText::textOf(*existing, "status") != QLatin1String("scheduled");
    }
    s.date = when.date();
    s.time = QTime(when.time().hour(), when.time().minute());
    build();
    if (existing) {
        s.title->setText(JsonText::textOf(*existing, "title"));
        QString message = JsonText::textOf(*existing, "message");
        if (message.isEmpty())
            message = JsonText::textOf(*existing, "content");
        s.message->setPlainText(message);
    }
    refresh();
}

NotificationFormPage::~NotificationFormPage() = default;

bool NotificationFormPage::isEditing() const
{
    return m_state->existing && m_state->existing->contains("id") && !(*m_state->existing)["id"].is_null();
}

bool NotificationFormPage::isSent() const
{
    return m_state->existing && JsonText::textOf(*m_state->existing, "status") == QLatin1String("sent");
}

AdminNotificationTarget NotificationFormPage::target() const
{
    const NotificationFormPageState &s = *m_state;
    switch (s.mode) {
    case AdminNotificationTargetMode::shops: return AdminNotificationTarget(s.mode, s.shopIds, {});
    case AdminNotificationTargetMode::businessTypes: {
        const AdminNotificationTarget byType(s.mode, {}, s.types);
        return AdminNotificationTarget(s.mode, byType.resolveShopIds(s.shops), s.types);
    }
    case AdminNotificationTargetMode::all: break;
    }
    return AdminNotificationTarget(AdminNotificationTargetMode::all);
}

std::optional<QDateTime> NotificationFormPage::scheduledDateTime() const
{
    if (!m_state->date.isValid() || !m_state->time.isValid())
        return std::nullopt;
    return QDateTime(m_state->date, QTime(m_state->time.hour(), m_state->time.minute()));
}

std::optional<std::pair<Json, bool>> NotificationFormPage::readResult(const QVariant &result)
{
    if (result.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<Json> parsed = JsonText::parse(result.toString());
    if (!parsed || !parsed->is_object() || !parsed->contains("notification") || !(*parsed)["notification"].is_object())
        return std::nullopt;
    const bool sendNow = !parsed->contains("sendNow") || !(*parsed)["sendNow"].is_boolean() || (*parsed)["sendNow"].get<bool>();
    return std::make_pair((*parsed)["notification"], sendNow);
}

void NotificationFormPage::applySelection(AdminNotificationTargetMode mode, const QStringList &shopIds, const QStringList &types)
{
    m_state->mode = mode;
    m_state->shopIds = shopIds;
    m_state->types = types;
    refresh();
}

void NotificationFormPage::build()
{
    NotificationFormPageState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const bool canEdit = !isSent();
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#NotificationFormPage { background: #F5F6FA; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("broadcastFormBar"));
    bar->setStyleSheet(QStringLiteral("#broadcastFormBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #F57C00, stop:1 #FF9800); }"
                                      "#broadcastFormBar QLabel { color: white; font-size: 18px; font-weight: bold; }"
                                      "#broadcastFormBar QPushButton { color: white; background: rgba(255,255,255,45); border: none; border-radius: 16px; padding: 6px 12px; font-weight: bold; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("broadcastFormBack"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(new QLabel(isEditing() ? QStringLiteral("Modifier la notification") : QStringLiteral("Nouvelle notification"), bar), 1);
    if (canEdit) {
        s.action = new QPushButton(bar);
        s.action->setObjectName(QStringLiteral("broadcastFormAction"));
        connect(s.action, &QPushButton::clicked, this, &NotificationFormPage::save);
        barRow->addWidget(s.action);
    }
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("broadcastFormContent"));
    content->setStyleSheet(QStringLiteral("#broadcastFormContent { background: #F5F6FA; }"));
    auto *col = new QVBoxLayout(content);
    const int margin = desktop ? 28 : 16;
    col->setContentsMargins(margin, 16, margin, 24);
    col->setSpacing(desktop ? 16 : 12);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    if (!canEdit)
        col->addWidget(formText(QStringLiteral("✔  Notification déjà envoyée — lecture seule."),
                                QStringLiteral("background: #E8F5E9; color: #2E7D32; border-radius: 10px; padding: 10px; font-size: 13px;"), content,
                                QStringLiteral("broadcastFormSentBanner")));

    // Live preview.
    QFrame *preview = formCard(content, QStringLiteral("broadcastPreview"));
    auto *pcol = new QVBoxLayout(preview);
    auto *phead = new QHBoxLayout;
    phead->addWidget(formText(QStringLiteral("Aperçu en direct"), QStringLiteral("font-size: 14px; font-weight: bold; color: #424242;"), preview), 1);
    s.previewChip = formText(QString(), QStringLiteral("font-size: 11px; color: #E65100; background: #FFF3E0; border-radius: 8px; padding: 2px 8px;"), preview,
                             QStringLiteral("broadcastPreviewChip"));
    phead->addWidget(s.previewChip);
    pcol->addLayout(phead);
    auto *mock = new QFrame(preview);
    mock->setObjectName(QStringLiteral("broadcastMock"));
    mock->setStyleSheet(QStringLiteral("#broadcastMock { background: #FFF8F0; border-radius: 12px; }"));
    auto *mrow = new QHBoxLayout(mock);
    mrow->addWidget(formText(QStringLiteral("✉"), QStringLiteral("font-size: 22px;"), mock), 0, Qt::AlignTop);
    auto *mcol = new QVBoxLayout;
    s.previewTitle = formText(QString(), QString(), mock, QStringLiteral("broadcastPreviewTitle"));
    s.previewMessage = formText(QString(), QString(), mock, QStringLiteral("broadcastPreviewMessage"));
    s.previewTarget = formText(QString(), QStringLiteral("font-size: 12px; color: #616161;"), mock, QStringLiteral("broadcastPreviewTarget"));
    s.previewTime = formText(QString(), QStringLiteral("font-size: 12px; color: #616161;"), mock, QStringLiteral("broadcastPreviewTime"));
    for (QLabel *l : {s.previewTitle, s.previewMessage, s.previewTarget, s.previewTime})
        mcol->addWidget(l);
    mrow->addLayout(mcol, 1);
    pcol->addWidget(mock);
    col->addWidget(preview);

    // Title.
    QFrame *titleCard = formCard(content, QStringLiteral("broadcastTitleCard"));
    auto *tcol = new QVBoxLayout(titleCard);
    auto *thead = new QHBoxLayout;
    thead->addWidget(formText(QStringLiteral("Titre"), QStringLiteral("font-size: 14px; font-weight: bold;"), titleCard), 1);
    s.titleCounter = formText(QString(), QString(), titleCard, QStringLiteral("broadcastTitleCounter"));
    thead->addWidget(s.titleCounter);
    tcol->addLayout(thead);
    s.title = new QLineEdit(titleCard);
    s.title->setObjectName(QStringLiteral("broadcastFormTitle"));
    s.title->setPlaceholderText(QStringLiteral("Ex. : Mise à jour importante"));
    s.title->setEnabled(canEdit);
    tcol->addWidget(s.title);
    s.titleError = formText(QStringLiteral("Titre requis"), QStringLiteral("font-size: 12px; color: #D32F2F;"), titleCard, QStringLiteral("broadcastTitleError"));
    s.titleError->hide();
    tcol->addWidget(s.titleError);
    col->addWidget(titleCard);

    // Message.
    QFrame *messageCard = formCard(content, QStringLiteral("broadcastMessageCard"));
    auto *mcol2 = new QVBoxLayout(messageCard);
    auto *mhead = new QHBoxLayout;
    mhead->addWidget(formText(QStringLiteral("Message"), QStringLiteral("font-size: 14px; font-weight: bold;"), messageCard), 1);
    s.messageCounter = formText(QString(), QString(), messageCard, QStringLiteral("broadcastMessageCounter"));
    mhead->addWidget(s.messageCounter);
    mcol2->addLayout(mhead);
    s.message = new QPlainTextEdit(messageCard);
    s.message->setObjectName(QStringLiteral("broadcastFormMessage"));
    s.message->setPlaceholderText(QStringLiteral("Rédigez le contenu visible par les boutiques…"));
    s.message->setEnabled(canEdit);
    s.message->setFixedHeight(5 * s.message->fontMetrics().lineSpacing() + 16);
    mcol2->addWidget(s.message);
    s.messageError = formText(QStringLiteral("Message requis"), QStringLiteral("font-size: 12px; color: #D32F2F;"), messageCard, QStringLiteral("broadcastMessageError"));
    s.messageError->hide();
    mcol2->addWidget(s.messageError);
    col->addWidget(messageCard);
    connect(s.title, &QLineEdit::textChanged, this, &NotificationFormPage::refreshPreview);
    connect(s.message, &QPlainTextEdit::textChanged, this, &NotificationFormPage::refreshPreview);

    // Recipients.
    auto *targetCard = new TapFrame([this] {
        if (!isSent())
            openRecipients();
    }, content);
    targetCard->setObjectName(QStringLiteral("broadcastTargetCard"));
    targetCard->setStyleSheet(QStringLiteral("#broadcastTargetCard { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }"));
    auto *rcol = new QVBoxLayout(targetCard);
    rcol->addWidget(formText(QStringLiteral("Destinataires"), QStringLiteral("font-size: 14px; font-weight: bold;"), targetCard));
    auto *rrow = new QHBoxLayout;
    s.targetIcon = formText(QString(), QStringLiteral("font-size: 20px;"), targetCard);
    rrow->addWidget(s.targetIcon);
    auto *rtexts = new QVBoxLayout;
    s.targetLabel = formText(QString(), QStringLiteral("font-size: 14px; font-weight: bold; color: #212121;"), targetCard, QStringLiteral("broadcastTargetLabel"));
    s.targetSubtitle = formText(QString(), QStringLiteral("font-size: 12px; color: #757575;"), targetCard, QStringLiteral("broadcastTargetSubtitle"));
    rtexts->addWidget(s.targetLabel);
    rtexts->addWidget(s.targetSubtitle);
    rrow->addLayout(rtexts, 1);
    if (canEdit)
        rrow->addWidget(formText(QStringLiteral("›"), QStringLiteral("font-size: 20px; color: #9E9E9E;"), targetCard));
    rcol->addLayout(rrow);
    col->addWidget(targetCard);

    // Send mode.
    col->addWidget(formText(QStringLiteral("Mode d'envoi"), QStringLiteral("font-size: 14px; font-weight: bold; color: #424242;"), content));
    auto *modes = new QHBoxLayout;
    auto option = [&](bool now, const QString &icon, const QString &name, const QString &help, const QString &objectName) {
        auto *card = new TapFrame([this, now] {
            if (isSent())
                return;
            m_state->sendNow = now;
            refresh();
        }, content);
        card->setObjectName(objectName);
        auto *c = new QVBoxLayout(card);
        c->addWidget(formText(icon + QStringLiteral("  ") + name, QStringLiteral("font-size: 14px; font-weight: bold; border: none;"), card));
        c->addWidget(formText(help, QStringLiteral("font-size: 12px; color: #757575; border: none;"), card));
        modes->addWidget(card, 1);
        return card;
    };
    s.nowOption = option(true, QStringLiteral("➤"), QStringLiteral("Immédiat"), QStringLiteral("Envoi dès validation"), QStringLiteral("broadcastModeNow"));
    s.laterOption = option(false, QStringLiteral("◷"), QStringLiteral("Planifié"), QStringLiteral("Choisir date et heure"), QStringLiteral("broadcastModeLater"));
    col->addLayout(modes);

    // Date and time.
    s.scheduleCard = formCard(content, QStringLiteral("broadcastScheduleCard"));
    auto *scol = new QVBoxLayout(s.scheduleCard);
    scol->addWidget(formText(QStringLiteral("Date et heure"), QStringLiteral("font-size: 14px; font-weight: bold;"), s.scheduleCard));
    auto *dateRow = new TapFrame([this] {
        if (!isSent())
            pickDate();
    }, s.scheduleCard);
    dateRow->setObjectName(QStringLiteral("broadcastDateRow"));
    auto *dr = new QHBoxLayout(dateRow);
    s.dateText = formText(QString(), QStringLiteral("font-size: 14px; color: #212121;"), dateRow, QStringLiteral("broadcastDateText"));
    dr->addWidget(formText(QStringLiteral("▦"), QString(), dateRow));
    dr->addWidget(s.dateText, 1);
    dr->addWidget(formText(QStringLiteral("✎"), QString(), dateRow));
    scol->addWidget(dateRow);
    auto *timeRow = new TapFrame([this] {
        if (!isSent())
            pickTime();
    }, s.scheduleCard);
    timeRow->setObjectName(QStringLiteral("broadcastTimeRow"));
    auto *tr = new QHBoxLayout(timeRow);
    s.timeText = formText(QString(), QStringLiteral("font-size: 14px; color: #212121;"), timeRow, QStringLiteral("broadcastTimeText"));
    tr->addWidget(formText(QStringLiteral("◷"), QString(), timeRow));
    tr->addWidget(s.timeText, 1);
    tr->addWidget(formText(QStringLiteral("✎"), QString(), timeRow));
    scol->addWidget(timeRow);
    s.summary = formText(QString(), QStringLiteral("font-size: 12px; color: #E65100;"), s.scheduleCard, QStringLiteral("broadcastScheduleSummary"));
    scol->addWidget(s.summary);
    col->addWidget(s.scheduleCard);

    if (canEdit) {
        s.mainButton = new QPushButton(content);
        s.mainButton->setObjectName(QStringLiteral("broadcastFormSave"));
        s.mainButton->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #F57C00, stop:1 #FF9800); color: white;"
                                                   " border: none; border-radius: 12px; padding: 14px; font-weight: bold; font-size: 15px; }"));
        connect(s.mainButton, &QPushButton::clicked, this, &NotificationFormPage::save);
        col->addWidget(s.mainButton);
    }
    col->addStretch(1);
}

void NotificationFormPage::refreshPreview()
{
    NotificationFormPageState &s = *m_state;
    const QString title = s.title->text().trimmed();
    const QString message = s.message->toPlainText().trimmed();
    s.previewTitle->setText(title.isEmpty() ? QStringLiteral("Titre de la notification") : title);
    s.previewTitle->setStyleSheet(title.isEmpty() ? QStringLiteral("font-size: 14px; color: #9E9E9E; font-style: italic;")
                                                  : QStringLiteral("font-size: 14px; font-weight: bold; color: #212121;"));
    s.previewMessage->setText(message.isEmpty() ? QStringLiteral("Le message apparaîtra ici…") : message);
    s.previewMessage->setStyleSheet(message.isEmpty() ? QStringLiteral("font-size: 13px; color: #9E9E9E; font-style: italic;")
                                                      : QStringLiteral("font-size: 13px; color: #424242;"));
    s.previewMessage->setMaximumHeight(6 * s.previewMessage->fontMetrics().lineSpacing() + 4);
    const int titleLength = int(s.title->text().size());
    const int messageLength = int(s.message->toPlainText().size());
    s.titleCounter->setText(QStringLiteral("%1/%2").arg(titleLength).arg(titleLimit));
    s.titleCounter->setStyleSheet(titleLength > titleLimit ? QStringLiteral("font-size: 12px; color: #D32F2F;") : QStringLiteral("font-size: 12px; color: #9E9E9E;"));
    s.messageCounter->setText(QStringLiteral("%1/%2").arg(messageLength).arg(messageLimit));
    s.messageCounter->setStyleSheet(messageLength > messageLimit ? QStringLiteral("font-size: 12px; color: #D32F2F;") : QStringLiteral("font-size: 12px; color: #9E9E9E;"));
    // Typed text is held to the limits; a longer loaded text stays whole.
    if (s.title->isEnabled() && s.title->hasFocus() && titleLength > titleLimit)
        s.title->setText(s.title->text().left(titleLimit));
    if (s.message->isEnabled() && s.message->hasFocus() && messageLength > messageLimit) {
        s.message->setPlainText(s.message->toPlainText().left(messageLimit));
        s.message->moveCursor(QTextCursor::End);
    }
}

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
    const QString summary = when ? french.toString(*when, QStringLiteral("dddd d MMMM yyyy · HH:mm")) : QString();
    s.previewChip->setText(s.sendNow ? QStringLiteral("➤ Immédiat") : QStringLiteral("◷ Planifié"));
    s.previewTime->setText(QStringLiteral("◷ ") + (s.sendNow ? QStringLiteral("Envoi immédiat")
                                                            : when ? QStringLiteral("Planifié · ") + summary : QStringLiteral("Envoi planifié")));
    auto optionStyle = [](QFrame *card, bool chosen) {
        card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3; border-radius: 12px; }")
                                .arg(card->objectName(), chosen ? QStringLiteral("#FFF3E0") : QStringLiteral("white"),
                                     chosen ? QStringLiteral("2px solid ") + formAccent : QStringLiteral("1px solid #E0E0E0")));
        card->setProperty("chosen", chosen);
    };
    optionStyle(s.nowOption, s.sendNow);
    optionStyle(s.laterOption, !s.sendNow);
    s.scheduleCard->setVisible(!s.sendNow);
    s.dateText->setText(s.date.isValid() ? french.toString(s.date, QStringLiteral("dddd d MMMM yyyy")) : QStringLiteral("Choisir une date"));
    s.timeText->setText(s.time.isValid() ? french.toString(s.time, QLocale::ShortFormat) : QStringLiteral("Choisir une heure"));
    s.summary->setVisible(when.has_value());
    s.summary->setText(QStringLiteral("• Envoi prévu le ") + summary);
    if (s.action)
        s.action->setText(s.sendNow ? QStringLiteral("✓ Envoyer") : QStringLiteral("✓ Planifier"));
    if (s.mainButton)
        s.mainButton->setText(s.sendNow ? QStringLiteral("➤  Envoyer la notification") : QStringLiteral("◷  Planifier la notification"));
    refreshPreview();
}

void NotificationFormPage::pickDate()
{
    const QDate today = QDate::currentDate();
    DatePicker::pick(this, m_state->date.isValid() ? m_state->date : today, today, QDateTime::currentDateTime().addDays(365).date(),
                     StillShown::guard(this, [this](const std::optional<QDate> &date) {
                         if (!date)
                             return;
                         m_state->date = *date;
                         refresh();
                     }));
}

void NotificationFormPage::pickTime()
{
    TimePicker::pick(this, m_state->time.isValid() ? m_state->time : QTime::currentTime(),
                     StillShown::guard(this, [this](const std::optional<QTime> &time) {
                         if (!time)
                             return;
                         m_state->time = QTime(time->hour(), time->minute());
                         refresh();
                     }));
}

void NotificationFormPage::openRecipients()
{
    m_state->search.clear();
    RecipientSelection::Working start;
    start.mode = m_state->mode;
    start.shops = m_state->shopIds;
    start.types = m_state->types;
    RecipientSelection::open(this, m_state->shops, start);
}

void NotificationFormPage::save()
{
    NotificationFormPageState &s = *m_state;
    if (isSent())
        return;
    const QString title = s.title->text().trimmed();
    const QString message = s.message->toPlainText().trimmed();
    s.titleError->setVisible(title.isEmpty());
    s.messageError->setVisible(message.isEmpty());
    if (title.isEmpty() || message.isEmpty())
        return;
    const std::optional<QDateTime> when = scheduledDateTime();
    if (!s.sendNow && (!when || *when <= QDateTime::currentDateTime())) {
        showSnackBar(this, QStringLiteral("Choisissez une date et heure futures"), SnackBar::Kind::Warning);
        return;
    }
    if (s.mode == AdminNotificationTargetMode::shops && s.shopIds.isEmpty()) {
        showSnackBar(this, QStringLiteral("Sélectionnez au moins une boutique"), SnackBar::Kind::Warning);
        return;
    }
    if (s.mode == AdminNotificationTargetMode::businessTypes && s.types.isEmpty()) {
        showSnackBar(this, QStringLiteral("Sélectionnez au moins un type de boutique"), SnackBar::Kind::Warning);
        return;
    }
    const QDateTime sendAt = s.sendNow ? QDateTime::currentDateTime() : *when;
    const AdminNotificationTarget t = target();
    const QStringList resolved = t.resolveShopIds(s.shops);
    Json map = Json::object();
    if (isEditing())
        map["id"] = (*s.existing)["id"];
    map["title"] = JsonText::toStd(title);
    map["message"] = JsonText::toStd(message);
    map["content"] = JsonText::toStd(message);
    map["scheduledAt"] = JsonText::toStd(formIso(sendAt));
    map["date"] = JsonText::toStd(formIso(sendAt));
    map["color"] = "orange";
    map["targetMode"] = JsonText::toStd(t.modeName());
    if (!t.businessTypes().isEmpty())
        map["businessTypes"] = JsonText::toStd(t.businessTypes().join(QLatin1Char(',')));
    if (!resolved.isEmpty() && s.mode != AdminNotificationTargetMode::all)
        map["shopIds"] = JsonText::toStd(resolved.join(QLatin1Char(',')));
    if (resolved.size() == 1)
        map["shopId"] = JsonText::toStd(resolved.first());
    map["author"] = JsonText::toStd(s.author);
    map["status"] = s.sendNow ? "sent" : "scheduled";

    // What the list will send, with a placeholder where the token goes.
    const AdminNotificationService::Form fields =
        AdminNotificationService::instance().buildSaveBody(isEditing(), map, s.sendNow, QStringLiteral("(via AdminNotificationsTab)"));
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

QList<Json> visibleShops(const Json &shops, const QString &search, const QString &typeFilter)
{
    QList<Json> out;
    if (!shops.is_array())
        return out;
    const QString query = search.trimmed().toLower();
    for (const Json &shop : shops) {
        if (!query.isEmpty()) {
            QString name = JsonText::textOf(shop, "nom");
            if (name.isEmpty())
                name = JsonText::textOf(shop, "name");
            const QString id = AdminNotificationTarget::shopIdOf(shop).value_or(QString());
            if (!name.toLower().contains(query) && !id.toLower().contains(query))
                continue;
        }
        if (!typeFilter.isEmpty() && JsonText::textOf(shop, "typebise") != typeFilter)
            continue;
        out << shop;
    }
    return out;
}

int recipientCount(const Working &w, const Json &shops)
{
    switch (w.mode) {
    case AdminNotificationTargetMode::shops: return int(w.shops.size());
    case AdminNotificationTargetMode::all: return shops.is_array() ? int(shops.size()) : 0;
    case AdminNotificationTargetMode::businessTypes: break;
    }
    return int(AdminNotificationTarget(w.mode, {}, w.types).resolveShopIds(shops).size());
}

QString summaryLabel(const Working &w, const Json &shops)
{
    switch (w.mode) {
    case AdminNotificationTargetMode::shops:
        if (w.shops.isEmpty())
            return QStringLiteral("Sélectionnez au moins une boutique");
        if (w.shops.size() == 1)
            return AdminNotificationTarget(w.mode, w.shops).displayLabel(shops);
        return QStringLiteral("%1 boutiques sélectionnées").arg(w.shops.size());
    case AdminNotificationTargetMode::all: return QStringLiteral("Diffusion à toutes les boutiques");
    case AdminNotificationTargetMode::businessTypes: break;
    }
    if (w.types.isEmpty())
        return QStringLiteral("Choisissez au moins un type");
    QStringList labels;
    for (int i = 0; i < qMin(2, int(w.types.size())); ++i)
        labels << AdminNotificationTarget::typeLabel(w.types[i]);
    QString text = labels.join(QStringLiteral(", "));
    if (w.types.size() > 2)
        text += QStringLiteral(" +%1").arg(w.types.size() - 2);
    const int count = recipientCount(w, shops);
    return text + QStringLiteral(" · %1 boutique%2").arg(count).arg(count >= 2 ? QStringLiteral("s") : QString());
}

bool canConfirm(const Working &w, const Json &shops)
{
    switch (w.mode) {
    case AdminNotificationTargetMode::shops: return !w.shops.isEmpty();
    case AdminNotificationTargetMode::businessTypes: return !w.types.isEmpty();
    case AdminNotificationTargetMode::all: break;
    }
    return shops.is_array() && !shops.empty();
}

QColor typeColor(const QString &code)
{
    static const QHash<QString, QColor> colors = {{"1", QColor(0x19, 0x76, 0xD2)}, {"2", QColor(0x6D, 0x4C, 0x41)}, {"3", QColor(0x8E, 0x24, 0xAA)},
                                                  {"4", QColor(0x00, 0x79, 0x6B)}, {"5", QColor(0xF4, 0x51, 0x1E)}, {"6", QColor(0x39, 0x49, 0xAB)}};
    return colors.value(code, QColor(0x54, 0x6E, 0x7A));
}

QString typeIcon(const QString &code)
{
    static const QHash<QString, QString> icons = {{"1", "⌂"}, {"2", "⚒"}, {"3", "✂"}, {"4", "✚"}, {"5", "☕"}, {"6", "♨"}};
    return icons.value(code, QStringLiteral("▦"));
}

namespace {

class RecipientSheet : public QWidget
{
public:
    RecipientSheet(NotificationFormPage *form, const Json &shops, const Working &start)
        : m_form(form), m_shops(shops), m_w(start)
    {
        setObjectName(QStringLiteral("recipientSheet"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(18, 10, 18, 16);
        auto *handle = new QFrame(this);
        handle->setFixedSize(40, 4);
        handle->setStyleSheet(QStringLiteral("background: #E0E0E0; border-radius: 2px;"));
        col->addWidget(handle, 0, Qt::AlignHCenter);
        auto *head = new QHBoxLayout;
        head->addWidget(formText(QStringLiteral("☰"), QStringLiteral("font-size: 22px;"), this));
        auto *titles = new QVBoxLayout;
        titles->addWidget(formText(QStringLiteral("Destinataires"), QStringLiteral("font-size: 17px; font-weight: bold;"), this));
        titles->addWidget(formText(QStringLiteral("Choisissez qui recevra la notification"), QStringLiteral("font-size: 12px; color: #757575;"), this));
        head->addLayout(titles, 1);
        auto *close = new QPushButton(QStringLiteral("✕"), this);
        close->setObjectName(QStringLiteral("recipientClose"));
        close->setToolTip(QStringLiteral("Fermer"));
        close->setFlat(true);
        connect(close, &QPushButton::clicked, this, [this] {
            if (ModalLayer *layer = ModalLayer::of(this))
                layer->done();
        });
        head->addWidget(close);
        col->addLayout(head);
        auto *tabs = new QHBoxLayout;
        const std::tuple<AdminNotificationTargetMode, const char *, const char *> modes[] = {
            {AdminNotificationTargetMode::all, "⊕ Toutes", "recipientModeAll"},
            {AdminNotificationTargetMode::businessTypes, "▦ Par type", "recipientModeTypes"},
            {AdminNotificationTargetMode::shops, "⌂ Boutiques", "recipientModeShops"}};
        for (const auto &[mode, label, name] : modes) {
            auto *tab = new QPushButton(QString::fromUtf8(label), this);
            tab->setObjectName(QString::fromLatin1(name));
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
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("recipientSearch"));
        m_search->setPlaceholderText(QStringLiteral("Rechercher par nom ou ID…"));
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
        m_badge = formText(QString(), QString(), this, QStringLiteral("recipientCount"));
        m_badge->setFixedSize(40, 40);
        m_badge->setAlignment(Qt::AlignCenter);
        m_summary = formText(QString(), QString(), this, QStringLiteral("recipientSummary"));
        m_summary->setMaximumHeight(2 * m_summary->fontMetrics().lineSpacing() + 4);
        footer->addWidget(m_badge);
        footer->addWidget(m_summary, 1);
        col->addLayout(footer);
        m_confirm = new QPushButton(QStringLiteral("✓ Confirmer la sélection"), this);
        m_confirm->setObjectName(QStringLiteral("recipientConfirm"));
        connect(m_confirm, &QPushButton::clicked, this, [this] {
            if (!canConfirm(m_w, m_shops))
                return;
            if (m_form)
                m_form->applySelection(m_w.mode, m_w.shops, m_w.types);
            if (ModalLayer *layer = ModalLayer::of(this))
                layer->done();
        });
        col->addWidget(m_confirm);
        redraw();
    }

private:
    void clearPanel()
    {
        while (QLayoutItem *item = m_panel->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            else if (QLayout *l = item->layout()) {
                while (QLayoutItem *inner = l->takeAt(0)) {
                    if (QWidget *w = inner->widget())
                        w->deleteLater();
                    delete inner;
                }
            }
            delete item;
        }
    }
    QPushButton *button(const QString &text, const QString &name)
    {
        auto *b = new QPushButton(text, m_panelHost);
        b->setObjectName(name);
        return b;
    }
    void redraw()
    {
        clearPanel();
        for (int i = 0; i < m_tabs.size(); ++i) {
            const bool current = int(m_w.mode) == i;
            m_tabs[i]->setStyleSheet(current ? QStringLiteral("QPushButton { border: 2px solid %1; background: #FFF3E0; color: %1; border-radius: 10px; padding: 8px; font-weight: bold; }").arg(formAccent)
                                             : QStringLiteral("QPushButton { border: 1px solid #E0E0E0; background: white; color: #616161; border-radius: 10px; padding: 8px; }"));
        }
        m_search->setVisible(m_w.mode == AdminNotificationTargetMode::shops);
        const auto types = AdminNotificationTarget::availableTypes(m_shops);
        if (m_w.mode == AdminNotificationTargetMode::all) {
            m_panel->addWidget(formText(QStringLiteral("⊕  Diffusion globale"), QStringLiteral("font-size: 16px; font-weight: bold;"), m_panelHost));
            m_panel->addWidget(formText(QStringLiteral("La notification sera envoyée à l'ensemble des boutiques actives."), QStringLiteral("font-size: 13px; color: #616161;"), m_panelHost));
            const int n = m_shops.is_array() ? int(m_shops.size()) : 0;
            m_panel->addWidget(formText(QStringLiteral("%1 boutique%2").arg(n).arg(n >= 2 ? QStringLiteral("s") : QString()), QStringLiteral("font-size: 13px; font-weight: bold;"), m_panelHost,
                                        QStringLiteral("recipientAllCount")));
            for (const auto &[code, count] : types)
                m_panel->addWidget(formText(QStringLiteral("%1  %2 — %3").arg(typeIcon(code), AdminNotificationTarget::typeLabel(code)).arg(count),
                                            QStringLiteral("font-size: 13px; color: %1;").arg(typeColor(code).name()), m_panelHost));
        } else if (m_w.mode == AdminNotificationTargetMode::businessTypes) {
            if (types.isEmpty()) {
                m_panel->addWidget(formText(QStringLiteral("Aucun type disponible"), QStringLiteral("font-size: 15px; font-weight: bold;"), m_panelHost, QStringLiteral("recipientNoTypes")));
                m_panel->addWidget(formText(QStringLiteral("Le catalogue boutiques est vide."), QStringLiteral("font-size: 13px; color: #757575;"), m_panelHost));
            } else {
                auto *head = new QHBoxLayout;
                head->addWidget(formText(QStringLiteral("Types de boutique"), QStringLiteral("font-size: 14px; font-weight: bold;"), m_panelHost), 1);
                const bool allChosen = m_w.types.size() == types.size();
                QPushButton *toggle = button(allChosen ? QStringLiteral("Tout désélectionner") : QStringLiteral("Tout sélectionner"), QStringLiteral("recipientTypesToggle"));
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
                    const QColor color = typeColor(code);
                    const QString c = code;
                    auto *tile = new TapFrame([this, c] {
                        if (m_w.types.contains(c))
                            m_w.types.removeAll(c);
                        else
                            m_w.types << c;
                        redraw();
                    }, m_panelHost);
                    tile->setObjectName(QStringLiteral("recipientType_") + (code.isEmpty() ? QStringLiteral("none") : code));
                    tile->setProperty("chosen", chosen);
                    QColor bg = color;
                    bg.setAlphaF(0.10f);
                    tile->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3; border-radius: 12px; }")
                                            .arg(tile->objectName(), chosen ? bg.name(QColor::HexArgb) : QStringLiteral("white"),
                                                 chosen ? QStringLiteral("2px solid ") + color.name() : QStringLiteral("1px solid #E0E0E0")));
                    tile->setMinimumHeight(80);
                    auto *tc = new QVBoxLayout(tile);
                    tc->addWidget(formText(typeIcon(code) + QStringLiteral("   ") + (chosen ? QStringLiteral("✔") : QStringLiteral("○")),
                                           QStringLiteral("font-size: 18px; color: %1; border: none;").arg(color.name()), tile));
                    tc->addWidget(formText(AdminNotificationTarget::typeLabel(code), QStringLiteral("font-size: 14px; font-weight: bold; border: none; color: %1;").arg(chosen ? color.name() : QStringLiteral("#212121")), tile));
                    tc->addWidget(formText(QStringLiteral("%1 boutique%2").arg(count).arg(count > 1 ? QStringLiteral("s") : QString()),
                                           QStringLiteral("font-size: 12px; color: #757575; border: none;"), tile));
                    grid->addWidget(tile, i / 2, i % 2);
                    ++i;
                }
                m_panel->addLayout(grid);
            }
        } else {
            if (types.size() >= 2) {
                auto *chips = new QHBoxLayout;
                auto chip = [&](const QString &code, const QString &label, const QColor &color) {
                    const bool selected = m_w.typeFilter == code;
                    QPushButton *b = button(label, QStringLiteral("recipientFilter_") + (code.isEmpty() ? QStringLiteral("all") : code));
                    b->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; padding: 4px 10px; }").arg(color.name())
                                              : QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: 12px; padding: 4px 10px; }").arg(color.name()));
                    connect(b, &QPushButton::clicked, this, [this, code, selected] {
                        m_w.typeFilter = selected ? QString() : code;
                        redraw();
                    });
                    chips->addWidget(b);
                };
                chip(QString(), QStringLiteral("Tous types"), QColor(formAccent));
                for (const auto &[code, count] : types)
                    if (!code.isEmpty())
                        chip(code, AdminNotificationTarget::typeLabel(code), typeColor(code));
                chips->addStretch(1);
                m_panel->addLayout(chips);
            }
            const QList<Json> visible = visibleShops(m_shops, m_w.search, m_w.typeFilter);
            QStringList visibleIds;
            for (const Json &shop : visible)
                if (const auto id = AdminNotificationTarget::shopIdOf(shop))
                    visibleIds << *id;
            bool everyChosen = !visibleIds.isEmpty();
            for (const QString &id : visibleIds)
                everyChosen = everyChosen && m_w.shops.contains(id);
            auto *line = new QHBoxLayout;
            line->addWidget(formText(QStringLiteral("%1 / %2 visible(s)").arg(m_w.shops.size()).arg(visible.size()), QStringLiteral("font-size: 12px; color: #616161;"), m_panelHost,
                                     QStringLiteral("recipientVisibleLine")),
                            1);
            QPushButton *all = button(everyChosen ? QStringLiteral("Désélectionner") : QStringLiteral("Tout cocher"), QStringLiteral("recipientShopsToggle"));
            all->setEnabled(!visibleIds.isEmpty());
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
                m_panel->addWidget(formText(QStringLiteral("Aucun résultat"), QStringLiteral("font-size: 15px; font-weight: bold;"), m_panelHost, QStringLiteral("recipientNoShop")));
                m_panel->addWidget(formText(QStringLiteral("Modifiez la recherche ou le filtre de type."), QStringLiteral("font-size: 13px; color: #757575;"), m_panelHost));
            }
            for (const Json &shop : visible) {
                const std::optional<QString> id = AdminNotificationTarget::shopIdOf(shop);
                if (!id)
                    continue;
                const QString code = JsonText::textOf(shop, "typebise");
                const bool chosen = m_w.shops.contains(*id);
                const QString shopId = *id;
                auto *tile = new TapFrame([this, shopId] {
                    if (m_w.shops.contains(shopId))
                        m_w.shops.removeAll(shopId);
                    else
                        m_w.shops << shopId;
                    redraw();
                }, m_panelHost);
                tile->setObjectName(QStringLiteral("recipientShop_") + shopId);
                tile->setProperty("chosen", chosen);
                const QColor color = chosen ? QColor(formAccent) : typeColor(code);
                tile->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                                        .arg(tile->objectName(), chosen ? QStringLiteral("#FFF3E0") : QStringLiteral("white"), color.name()));
                auto *row = new QHBoxLayout(tile);
                row->addWidget(formText(chosen ? QStringLiteral("☑") : QStringLiteral("☐"), QStringLiteral("font-size: 18px; color: %1; border: none;").arg(color.name()), tile));
                row->addWidget(formText(typeIcon(code), QStringLiteral("font-size: 16px; color: %1; border: none;").arg(color.name()), tile));
                QString name = JsonText::textOf(shop, "nom");
                if (name.isEmpty())
                    name = JsonText::textOf(shop, "name");
                if (name.isEmpty())
                    name = QStringLiteral("Boutique");
                auto *texts = new QVBoxLayout;
                texts->addWidget(formText(name, QStringLiteral("font-size: 14px; font-weight: bold; border: none;"), tile));
                texts->addWidget(formText(AdminNotificationTarget::typeLabel(code) + QStringLiteral(" · ID ") + shopId, QStringLiteral("font-size: 12px; color: #757575; border: none;"), tile));
                row->addLayout(texts, 1);
                m_panel->addWidget(tile);
            }
        }
        m_panel->addStretch(1);
        const bool can = canConfirm(m_w, m_shops);
        const QString tone = can ? formAccent : QStringLiteral("#9E9E9E");
        m_badge->setText(QString::number(recipientCount(m_w, m_shops)));
        m_badge->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: white; background: %1; border-radius: 20px;").arg(tone));
        m_summary->setText(summaryLabel(m_w, m_shops));
        m_summary->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(tone));
        m_confirm->setEnabled(can);
        m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 12px; font-weight: bold; }").arg(tone));
    }

    QPointer<NotificationFormPage> m_form;
    Json m_shops;
    Working m_w;
    QList<QPushButton *> m_tabs;
    QLineEdit *m_search = nullptr;
    QWidget *m_panelHost = nullptr;
    QVBoxLayout *m_panel = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace

void open(NotificationFormPage *form, const Json &shops, const Working &start)
{
    auto *sheet = new RecipientSheet(form, shops, start);
    if (QWidget *w = form->window())
        sheet->setMaximumHeight(int(w->height() * 0.88));
    BottomSheet::open(form, sheet, true, true);
}

} // namespace RecipientSelection
