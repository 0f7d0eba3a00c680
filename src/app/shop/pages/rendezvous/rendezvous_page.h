#pragma once

#include <QDate>
#include <QWidget>
#include <memory>

class AllRendezVous;
class RendezVousPageState;
struct RdvEntry;
namespace RendezVousRules {
class NameIndex;
}

// The shop's appointment book: a month calendar with a marker on each day
// that holds appointments, the selected day's appointments, their details
// with edit and delete, and the ways into the form and the booking settings.
// Each load also starts the appointment pull.
class RendezVousPage : public QWidget
{
    Q_OBJECT
public:
    explicit RendezVousPage(QWidget *parent = nullptr);
    ~RendezVousPage() override;

    // Reads the box again, refreshes, and starts the pull.
    void loadRendezVous();

    QDate selectedDay() const;
    QDate displayedMonth() const;
    // Rows of the day grid shown now.
    int gridRowCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refresh();
    void refreshCalendar();
    void refreshDayList();
    void reread();
    void moveMonth(int delta);
    QWidget *dayCard(int index, QWidget *parent);
    QString clientCardText(const QString &clientId) const;
    const RendezVousRules::NameIndex &names();
    void openDetails(const RdvEntry &entry);
    void openForm(const std::shared_ptr<AllRendezVous> &rdv);
    void openHoraires();
    void confirmDelete(const std::shared_ptr<AllRendezVous> &rdv, QWidget *details);
    void deleteRendezVous(const std::shared_ptr<AllRendezVous> &rdv, QWidget *details);
    void applyLayout();

    std::unique_ptr<RendezVousPageState> m_state;
};
