/*
 * Lists the devices of the session's shop as cards and opens the scanner that adds another. A load
 * runs from loadDevices, which reads the session and asks the server, through buildFromAnswer,
 * which fills m_devices from a usable reply, to finishLoad, which completes the list and redraws
 * it. Without a shop id or token the request is skipped and finishLoad runs at once. showList
 * draws purely from the members, so they must be up to date before it is called. openScan needs a
 * connected socket first and starts a new load when the scanner closes.
 */
#include "shop/pages/auth/connected_devices_page.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/socket/socket_service.h"
#include "shop/pages/auth/connect_device_scan.h"
#include "shop/pages/auth/device_list.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Word wrap is on for every label made here, so long device names and ids break onto new lines; a
// caller that needs a fixed width has to turn it off again.
QLabel *devicesLabel(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent,
                     const QString &name = QString())
{
    QLabel *label = Style::label(text, tone, pixelSize, weight, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Checks the socket, then calls itself again after connectPollMs until it is connected, the waits
// run out or the page is no longer shown. With 10 waits of 500 ms that is up to 11 checks over
// about 5 s, the first one immediate. The page may already be hidden or gone when done runs, so
// done has to check for that itself.
void pollConnection(QPointer<QWidget> page, QPointer<ModalLayer> dialog, int waitsLeft, std::function<void(bool)> done)
{
    const bool connected = SocketService::instance().isConnected();
    if (connected || waitsLeft <= 0 || !StillShown::isShown(page)) {
        // The dialog is closed before done runs, so the scanner or error message that follows does
        // not appear beneath it.
        if (dialog)
            dialog->done();
        done(connected);
        return;
    }
    // The page is the timer's context object, so destroying the page during a wait cancels the
    // next check and done is not called.
    QTimer::singleShot(ConnectDeviceScan::connectPollMs, page, [page, dialog, waitsLeft, done] {
        pollConnection(page, dialog, waitsLeft - 1, done);
    });
}

} // namespace

ConnectedDevicesPage::ConnectedDevicesPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConnectedDevicesPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("devicesBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("devicesBack"));
    back->setFixedSize(36, 36);
    Style::setFont(back, 18);
    // The navigator is looked up at click time, because the page is not yet placed inside one
    // while its constructor runs.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    m_refresh = Style::button(QStringLiteral("⟳"), Style::Button::OnBrand, bar);
    m_refresh->setObjectName(QStringLiteral("devicesRefresh"));
    m_refresh->setToolTip(QStringLiteral("Rafraîchir"));
    m_refresh->setFixedSize(36, 36);
    Style::setFont(m_refresh, 18);
    connect(m_refresh, &QPushButton::clicked, this, &ConnectedDevicesPage::loadDevices);
    barRow->addWidget(back);
    barRow->addWidget(Style::label(QStringLiteral("APPAREILS CONNECTÉS"), Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar), 1);
    barRow->addWidget(m_refresh);
    layout->addWidget(bar);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("devicesHeader"));
    Style::setSurface(header, Style::Surface::PlainCard);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->addWidget(devicesLabel(QStringLiteral("▭"), Style::Tone::Accent, 30, Style::Weight::Normal, header));
    auto *headerText = new QVBoxLayout;
    m_headerShop = devicesLabel(QString(), Style::Tone::Text, 16, Style::Weight::Bold, header,
                                QStringLiteral("devicesHeaderShop"));
    m_headerRefresh = devicesLabel(QString(), Style::Tone::Secondary, 13, Style::Weight::Normal, header,
                                   QStringLiteral("devicesHeaderRefresh"));
    headerText->addWidget(m_headerShop);
    headerText->addWidget(m_headerRefresh);
    headerRow->addLayout(headerText, 1);
    auto *headerBox = new QVBoxLayout;
    headerBox->setContentsMargins(16, 16, 16, 8);
    headerBox->addWidget(header);
    layout->addLayout(headerBox);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    Style::setSurface(scroll, Style::Surface::Page);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("devicesContent"));
    Style::setSurface(content, Style::Surface::Page);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(16, 8, 16, 80);
    m_list->setSpacing(12);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *fab = Style::button(QStringLiteral("▦  Ajouter"), Style::Button::Primary, this);
    fab->setObjectName(QStringLiteral("devicesScan"));
    Style::setFont(fab, 15, Style::Weight::Bold);
    connect(fab, &QPushButton::clicked, this, &ConnectedDevicesPage::openScan);
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 8, 16, 16);
    fabRow->addStretch(1);
    fabRow->addWidget(fab);
    layout->addLayout(fabRow);

    // Has to come after m_refresh, both header labels and m_list are created, since showList uses
    // them without null checks.
    showList();
    // Deferred to the event loop because a load without shop or token finishes synchronously;
    // started here directly, it would emit loaded() before the creator of the page could connect
    // to it.
    QTimer::singleShot(0, this, &ConnectedDevicesPage::loadDevices);
}

// Starts a fresh load and can be called while another is still running, as happens when the
// scanner closes during a refresh. The newer call takes over and the older reply is dropped.
void ConnectedDevicesPage::loadDevices()
{
    m_loading = true;
    const int generation = ++m_generation;
    Preferences &prefs = Preferences::instance();
    // The shop is stored in members because buildFromAnswer, finishLoad and the header use it
    // later; the token, role and device text are only needed for this request.
    m_shopId = CurrentSession::shopId(prefs);
    m_shopName = CurrentSession::shopName(prefs).value_or(QString());
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString role = CurrentSession::role(prefs).value_or(QString());
    const QString deviceText = CurrentSession::device(prefs).value_or(QString());
    // Emptied up front so that finishLoad can read an empty list as "the server gave nothing".
    m_devices.clear();
    showList();

    std::optional<Json> description;
    // The stored device text may be a JSON object or a bare identifier. Text that is not an
    // object, for example 123, is taken whole as the id and gets the default name. No stored text
    // leaves description unset, which finishLoad treats as an unknown current device.
    if (!deviceText.isEmpty()) {
        std::optional<Json> decoded = JsonText::parse(deviceText);
        if (decoded && decoded->is_object())
            description = *decoded;
        else
            description = Json{{"name", "Appareil actuel"}, {"id", JsonText::toStd(deviceText)}};
        // An object with neither a name nor a label gets the default name here, so the copy that
        // finishLoad passes to saveDevice carries one too.
        if (DeviceList::firstText(*description, {"name"}).isEmpty() && DeviceList::firstText(*description, {"label"}).isEmpty())
            (*description)["name"] = "Appareil actuel";
    }

    const QString shopId = m_shopId.value_or(QString());
    if (shopId.isEmpty() || token.isEmpty()) {
        finishLoad(description);
        return;
    }
    ApiRequest request = ApiRequest::form(QStringLiteral("devices"));
    request.version = QStringLiteral("v2");
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("device"), deviceText);
    // The role is left out when unknown, whereas the device field is sent even when empty.
    if (!role.isEmpty())
        request.field(QStringLiteral("role"), role);
    request.timeout(requestTimeoutMs);
    Log::sent(QStringLiteral("[Appareils] Requête ") + ApiClient::urlFor(request).toString() + QStringLiteral(" (boutique ")
              + shopId + QStringLiteral(")"));
    QPointer<ConnectedDevicesPage> self(this);
    ApiClient::instance().send(request, this, [self, generation, description](const ApiReply &reply) {
        // With loads 4 and 5 overlapping, the reply to 4 finds m_generation at 5 and stops here.
        // Otherwise it would add its devices to the list of load 5 and end that load's waiting
        // state too early.
        if (!self || generation != self->m_generation)
            return;
        if (!reply.answered())
            Log::warn(QStringLiteral("[Appareils] Requête échouée: ") + reply.error);
        else
            Log::received(QStringLiteral("[Appareils] Statut %1, %2 octets").arg(reply.status).arg(reply.body.size()));
        // A failed or unreadable answer leaves m_devices empty, and finishLoad still runs, so the
        // page leaves its loading state either way.
        if (const std::optional<QList<Json>> items = DeviceList::parseAnswer(reply.status, reply.body))
            self->buildFromAnswer(*items);
        self->finishLoad(description);
    });
}

// Items that entryFromItem rejects are neither saved nor listed. If that happens to all of them,
// the list stays empty and finishLoad uses the cached records, just as after a failed request.
void ConnectedDevicesPage::buildFromAnswer(const QList<Json> &items)
{
    const QString shopId = m_shopId.value_or(QString());
    for (const Json &item : items) {
        std::optional<Json> entry = DeviceList::entryFromItem(item, shopId);
        if (!entry)
            continue;
        // What is saved is the server's whole item, with its name replaced by the one worked out
        // for the entry, so the saved device and the card agree. The name must be copied before
        // the entry is moved into m_devices below.
        Json copy = item;
        copy["name"] = (*entry)["name"];
        DeviceList::saveDevice(copy, shopId, false);
        m_devices.append(std::move(*entry));
    }
}

// The order matters: cached records, then this device, then removal of repeats, merging and
// sorting, and last the placeholder.
void ConnectedDevicesPage::finishLoad(const std::optional<Json> &description)
{
    const QString shopId = m_shopId.value_or(QString());
    // Tested before the current device is added, since after that the list would no longer be
    // empty and the cache would be skipped.
    if (m_devices.isEmpty()) {
        if (auto box = Boxes::getDevices(); box.ok()) {
            for (const auto &record : box.value().values()) {
                // With a shop id, only records of that same shop pass, and a record without one is
                // left out. Without a shop id, the records of every shop are listed.
                if (!record || (!shopId.isEmpty() && record->shopId.value_or(QString()) != shopId))
                    continue;
                m_devices.append(DeviceList::entryFromRecord(*record));
            }
        } else {
            Log::warn(QStringLiteral("[Appareils] Cache illisible: ") + box.status().errorString());
        }
    }
    if (description) {
        const QString id = DeviceList::firstText(*description, {"id", "uid", "device_id"});
        if (!id.isEmpty()) {
            // Any entry with this device's id is replaced by one built from the local description,
            // so the new entry holds only the fields set below and not what the server sent for
            // it. A description without an id adds nothing.
            m_devices.removeIf([&id](const Json &e) { return DeviceList::firstText(e, {"id", "uid", "device_id"}) == id; });
            QString name = DeviceList::firstText(*description, {"name"});
            if (name.isEmpty())
                name = DeviceList::firstText(*description, {"label"});
            if (name.isEmpty())
                name = QStringLiteral("Appareil actuel");
            Json current = Json::object();
            current["id"] = JsonText::toStd(id);
            current["name"] = JsonText::toStd(name);
            current["added"] = JsonText::toStd(DeviceList::firstText(*description, {"added", "date"}));
            current["shopId"] = JsonText::toStd(shopId);
            current["isCurrentDevice"] = true;
            m_devices.prepend(current);
            DeviceList::saveDevice(*description, shopId, true);
        }
    }
    // Keeps the first entry for each id: A, B, A becomes A, B. As the current device was put in
    // front, its entry is the one that survives. Entries without an id cannot be compared, so they
    // are all kept for mergeSameDevices.
    QSet<QString> seen;
    QList<Json> unique;
    for (const Json &entry : std::as_const(m_devices)) {
        const QString id = DeviceList::firstText(entry, {"id", "uid", "device_id"});
        if (!id.isEmpty()) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
        }
        unique.append(entry);
    }
    m_devices = DeviceList::mergeSameDevices(unique);
    DeviceList::sortDevices(m_devices);
    // The placeholder stands in only when no device text was stored. With a description that has
    // no id, the list can stay empty and showList draws its empty state.
    if (m_devices.isEmpty() && !description)
        m_devices.append(Json{{"name", "Appareil actuel"}, {"id", "inconnu"}});
    // Cleared before showList, which would otherwise draw the loading text again and leave the
    // refresh button disabled. The refresh time is set even when the entries came from the cache.
    m_loading = false;
    m_lastRefresh = Clock::time();
    showList();
    emit loaded();
}

// Rebuilds the whole list area each time, in one of three states: loading, empty or one card per
// entry. Loading is tested first because m_devices is also empty during a load.
void ConnectedDevicesPage::showList()
{
    m_refresh->setEnabled(!m_loading);
    m_headerShop->setText(m_shopName.isEmpty() ? QStringLiteral("Aucun shop sélectionné")
                                               : QStringLiteral("Boutique: ") + m_shopName);
    m_headerRefresh->setText(QStringLiteral("Dernier rafraîchissement : ")
                             + (m_lastRefresh ? m_lastRefresh->toString(QStringLiteral("HH:mm")) : QStringLiteral("-")));
    // Deleting a layout item does not delete its widget, so both are handled. The widget is hidden
    // at once because deleteLater only takes effect back in the event loop, and until then it
    // would show behind the new content.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget *content = m_list->parentWidget();
    if (m_loading) {
        m_list->addWidget(devicesLabel(QStringLiteral("Chargement..."), Style::Tone::Secondary, 15, Style::Weight::Normal,
                                       content, QStringLiteral("devicesLoading")),
                          0, Qt::AlignCenter);
    } else if (m_devices.isEmpty()) {
        auto *empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("devicesEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->setContentsMargins(0, 32, 0, 0);
        v->setSpacing(8);
        // Full-width lines centred by their own alignment: a wrapping label
        // given a layout alignment is sized for a guessed width and its
        // lines are cut or run into the next one.
        const QList<QLabel *> lines = {
            devicesLabel(QStringLiteral("▭"), Style::Tone::Hint, 64, Style::Weight::Normal, empty,
                         QStringLiteral("devicesEmptyIcon")),
            devicesLabel(QStringLiteral("Aucun appareil connecté"), Style::Tone::Text, 18, Style::Weight::Bold, empty,
                         QStringLiteral("devicesEmptyTitle")),
            devicesLabel(m_shopId ? QStringLiteral("Connectez un appareil pour la boutique.") : QStringLiteral("Aucun shop sélectionné"),
                         Style::Tone::Secondary, 14, Style::Weight::Normal, empty, QStringLiteral("devicesEmptyText")),
        };
        for (QLabel *line : lines) {
            line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            v->addWidget(line);
        }
        m_list->addWidget(empty);
    } else {
        for (const Json &entry : std::as_const(m_devices))
            m_list->addWidget(buildDeviceCard(entry));
    }
    // The stretch takes up the spare height, so a short list stays at the top instead of spreading
    // out.
    m_list->addStretch(1);
    // Widgets created under an already visible parent start hidden, so they are shown explicitly
    // here. The stretch has no widget and is passed over.
    for (int i = 0; i < m_list->count(); ++i)
        if (QWidget *w = m_list->itemAt(i)->widget())
            w->show();
}

QWidget *ConnectedDevicesPage::buildDeviceCard(const Json &entry)
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *card = new Card(m_list->parentWidget());
    card->setObjectName(QStringLiteral("deviceCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto *icon = devicesLabel(QStringLiteral("▭"), Style::Tone::Accent, desktop ? 28 : 24, Style::Weight::Normal, card);
    // Undoes the wrapping set by devicesLabel, so the icon's width follows its glyph and not a
    // width guessed for wrapped text.
    icon->setWordWrap(false);
    Style::setSurface(icon, Style::Surface::Tinted);
    icon->setContentsMargins(12, 6, 12, 6);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    QString name = DeviceList::firstText(entry, {"name"});
    if (name.isEmpty())
        name = DeviceList::firstText(entry, {"label"});
    // An entry in which neither key is found is called "Appareil"; one that has a key but no text
    // in it falls through to "Appareil actuel".
    if (name.isEmpty() && !DeviceList::firstPresent(entry, {"name", "label"}))
        name = QStringLiteral("Appareil");
    if (name.isEmpty())
        name = QStringLiteral("Appareil actuel");
    lines->addWidget(devicesLabel(name, Style::Tone::Text, desktop ? 17 : 15, Style::Weight::Bold, card,
                                  QStringLiteral("deviceName")));
    // Two or more merged ids replace the single id: A1 and B2 give "ID: A1 · B2" and a line "2
    // connexions fusionnées". With fewer, the first id found in the entry is shown, or "N/A".
    QStringList merged;
    if (const Json *ids = DeviceList::firstPresent(entry, {"mergedIds"}); ids && ids->is_array()) {
        for (const Json &id : *ids) {
            const QString text = DeviceList::textOf(&id);
            if (!text.isEmpty())
                merged << text;
        }
    }
    QString idLine;
    if (merged.size() >= 2) {
        idLine = merged.join(QStringLiteral(" · "));
    } else {
        idLine = DeviceList::firstText(entry, {"id", "uid", "device_id", "serial"});
        if (idLine.isEmpty())
            idLine = QStringLiteral("N/A");
    }
    const int small = desktop ? 14 : 13;
    // The second parameter is the label's object name and hides the device name held in the outer
    // variable.
    const auto secondary = [&](const QString &text, const QString &name) {
        return devicesLabel(text, Style::Tone::Secondary, small, Style::Weight::Normal, card, name);
    };
    lines->addWidget(secondary(QStringLiteral("ID: ") + idLine, QStringLiteral("deviceId")));
    if (merged.size() >= 2) {
        QLabel *line = secondary(QString::number(merged.size()) + QStringLiteral(" connexions fusionnées"),
                                 QStringLiteral("deviceMerged"));
        QFont italic = line->font();
        italic.setItalic(true);
        line->setFont(italic);
        lines->addWidget(line);
    }
    QStringList user;
    // The name and phone number share one line, and a blank one is skipped, so no stray separator
    // appears.
    for (const char *key : {"userNom", "userTelephone"}) {
        const QString text = DeviceList::firstText(entry, {key}).trimmed();
        if (!text.isEmpty())
            user << text;
    }
    if (!user.isEmpty())
        lines->addWidget(secondary(user.join(QStringLiteral(" • ")), QStringLiteral("deviceUser")));
    const QString date = DeviceList::formatDateJMA(DeviceList::firstText(entry, {"added", "date", "datec"}));
    if (!date.isEmpty())
        lines->addWidget(secondary(QStringLiteral("Ajouté: ") + date, QStringLiteral("deviceAdded")));
    row->addLayout(lines, 1);
    return card;
}

// Opens the scanner directly when the socket is up; otherwise shows a waiting dialog, starts the
// socket service and polls for the connection.
void ConnectedDevicesPage::openScan()
{
    QPointer<ConnectedDevicesPage> self(this);
    // Shared by both paths. It checks the page again because on the slower path seconds may have
    // passed and the user may have left. The navigator is checked before the scanner is created,
    // so none is built without a place to go.
    auto openScanner = [self] {
        if (!self || !StillShown::isShown(self))
            return;
        Navigator *nav = Navigator::of(self);
        if (!nav)
            return;
        PageRoute *route = nav->push(new ConnectDeviceScan);
        if (!route)
            return;
        // The result is ignored and the list reloads however the scanner was closed, so closing it
        // without a scan also costs a request.
        connect(route, &PageRoute::popped, self, [self](const QVariant &) {
            if (self)
                self->loadDevices();
        });
    };
    if (SocketService::instance().isConnected()) {
        openScanner();
        return;
    }
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 20);
    v->addWidget(devicesLabel(QStringLiteral("◌  Connexion au serveur en cours..."), Style::Tone::Text, 15,
                              Style::Weight::Normal, content),
                 0, Qt::AlignCenter);
    QPointer<ModalLayer> dialog = ModalDialog::open(this, content, false);
    // The end of initialize is not taken as proof of a connection; pollConnection still asks
    // isConnected before the scanner opens. If the page is gone by then, the dialog is closed
    // here, as no polling will do it.
    SocketService::instance().initialize([self, dialog, openScanner] {
        if (!self) {
            if (dialog)
                dialog->done();
            return;
        }
        pollConnection(self.data(), dialog, ConnectDeviceScan::connectPolls, [self, openScanner](bool connected) {
            if (!self || !StillShown::isShown(self))
                return;
            if (!connected) {
                SnackBars::error(self, QStringLiteral("Impossible de se connecter au serveur. Vérifiez votre connexion internet."));
                return;
            }
            openScanner();
        });
    });
}
