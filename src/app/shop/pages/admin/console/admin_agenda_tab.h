#pragma once

#include "platform/json.h"
#include "ui/app_theme.h"

#include <QDate>
#include <QWidget>
#include <memory>
#include <optional>

class AdminAgendaStore;
class AdminAgendaTabState;
class SuperAdminProvider;

// What the agenda shows, kept apart from the view so that it can be
// checked and timed on its own.
namespace AdminAgendaRules {

// Day n of the cell in row r, column c of the 6 x 7 month grid (weeks
// from Monday); 0 for an empty cell.
int dayInCell(const QDate &month, int row, int column);
// "red", "green", "orange", "purple" as named; anything else blue.
Hue cardHue(const QString &name);
QColor cardColor(const QString &name);
// The shops of the statistics that are objects, in order.
Json shopList(const SuperAdminProvider *provider);
QString authorName(const SuperAdminProvider *provider);

} // namespace AdminAgendaRules

// The console's "Agenda": appointments on a month calendar with the
// selected day's list, the follow-up notes, and the broadcasts.
class AdminAgendaTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int noteBatch = 40;

    AdminAgendaTab(SuperAdminProvider *provider, AdminAgendaStore *store, QWidget *parent = nullptr);
    ~AdminAgendaTab() override;

    QDate selectedDay() const;
    QDate displayedMonth() const;
    void selectDay(const QDate &day);
    void showMonth(const QDate &month);

    void addEvent();
    void editEvent(const Json &event, const QDate &listedDay);
    void addNote();
    void editNote(const Json &note);

    // The name a note card shows for its shop, when one is known.
    std::optional<QString> shopNameFor(const QString &shopId) const;

private:
    void build();
    void refreshAll();
    void refreshCalendar();
    void paintDayCell(const QDate &day);
    void refreshDayEvents();
    void refreshNotes();
    void appendNoteCards();
    void refreshShops();
    QWidget *eventCard(const Json &event, const QDate &day);
    QWidget *noteCard(const Json &note);
    void saveEventResult(const QVariant &result, const std::optional<Json> &original);
    void saveNoteResult(const QVariant &result, const std::optional<Json> &original, bool alwaysModified);

    std::unique_ptr<AdminAgendaTabState> m_state;
};
