#pragma once

#include "platform/json.h"
#include "ui/app_theme.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

// The rules of a shop's follow-up list, apart from the screen.
namespace ShopCrmSuivi {

// The list of a "get" answer: the answer itself when it is a list, else the
// first list under "data", "notes", "events", "results", "items".
Json parseCrmApiList(const Json &answer);
// The entries of `list` of that type ("note" or "event"; an entry without
// a type counts as `type`) that belong to the shop, as string-keyed copies:
// notes newest first, appointments earliest first, undated ones last.
std::vector<Json> shopEntries(const Json &list, const QString &type, const QString &shopId);
// The text of the shop id an entry carries (`shopId`, else `shopid`).
QString entryShopId(const Json &entry);
// What a note save answer gives: the id, empty text (saved without an id)
// or nothing (failed).
std::optional<QString> noteSaveResult(int status, const QString &body);
// Whether a delete answer says the entry is gone.
bool deleteDone(int status, const QString &body);
// The colour a key is shown in ("red", "green", "orange", "purple"; any
// other key indigo), by name and as painted.
Hue hueOf(const QString &key);
QColor colorOf(const QString &key);

} // namespace ShopCrmSuivi

// The "Suivi" tab of a shop's CRM page: the shop's follow-up notes and
// appointments as the service lists them, with their forms and deletes,
// and the shop's appointment reminders kept in step. It keeps nothing on
// the device.
class ShopCrmSuiviTab : public QWidget
{
    Q_OBJECT
public:
    ShopCrmSuiviTab(const Json &shop, bool isPrimaryAdmin, QWidget *parent = nullptr);

    QString shopId() const;
    QString shopName() const;
    QString userName() const { return m_userName; }
    Json shopListForForms() const;
    const std::vector<Json> &notes() const { return m_notes; }
    const std::vector<Json> &events() const { return m_events; }
    bool isLoadingNotes() const { return m_loadingNotes; }
    bool isLoadingEvents() const { return m_loadingEvents; }

    // Token and name, then both lists; `done` once both loads have ended.
    void loadToken(std::function<void()> done = {});
    void loadShopNotes(std::function<void()> done = {});
    void loadShopEvents(std::function<void()> done = {});
    void refreshSuivi(std::function<void()> done = {});

    void sendCrmNoteToServer(const Json &note, bool isUpdate, std::function<void(std::optional<QString>)> done);
    void sendCrmEventToServer(const Json &event, const QDateTime &day, bool isUpdate,
                              std::function<void(std::optional<QString>)> done);

    void openNoteForm(const std::optional<Json> &existingNote = std::nullopt);
    void openEventForm(const std::optional<Json> &existingEvent = std::nullopt);
    void confirmDeleteCrmNote(const Json &note);
    void confirmDeleteCrmEvent(const Json &event);
    void showCrmSnackBar(const QString &message, bool isError = false);

private:
    void loadList(const QString &type, std::function<void()> done);
    void saveNoteResult(const QVariant &result, const std::optional<Json> &original);
    void saveEventResult(const QVariant &result, const std::optional<Json> &original);
    void confirmDelete(const Json &entry, const QString &type);
    void sendDelete(const QString &id, const QString &type, std::function<void(bool)> done);
    void redraw();
    QWidget *sectionHeader(const QString &icon, const QString &title, size_t count);
    QWidget *noteCard(const Json &note);
    QWidget *eventCard(const Json &event);
    QWidget *cardFrame(const QString &name, Hue hue, QVBoxLayout **column);
    void addCardButtons(QWidget *card, QLayout *row, const Json &entry, bool isEvent);

    Json m_shop;
    bool m_isPrimaryAdmin = false;
    QString m_token;
    QString m_userName = QStringLiteral("Utilisateur");
    std::vector<Json> m_notes;
    std::vector<Json> m_events;
    bool m_loadingNotes = false;
    bool m_loadingEvents = false;
    QVBoxLayout *m_layout = nullptr;
};
