#pragma once

#include "models/organisation_records.h"

#include <QDateTime>
#include <QWidget>
#include <memory>
#include <optional>

class CreateRendezVousPageState;

// The appointment form: creates an appointment (on a start day, or for a
// contact given by uid) or edits the one given. It writes the record first,
// then sends it or queues the change, and closes with the result true.
class CreateRendezVousPage : public QWidget
{
    Q_OBJECT
public:
    explicit CreateRendezVousPage(std::shared_ptr<AllRendezVous> rendezVous = nullptr,
                                  std::optional<QDateTime> startDate = std::nullopt, const QString &clientId = QString(),
                                  QWidget *parent = nullptr);
    ~CreateRendezVousPage() override;

    bool isEditing() const;
    // The uid of the chosen customer (empty: none yet).
    QString clientId() const;
    CreateRendezVousPageState &state() { return *m_state; }

    // The offered colours, in order: the brand colour, blue, green, orange,
    // purple, pink.
    static QList<QColor> offeredColors();

private:
    void build();
    void refresh();
    void refreshMembers();
    void refreshCategory();
    void selectDate();
    void selectTime();
    void selectClient();
    void showCategorieDialog();
    void showCreateCategorieSheet();
    void addNewCategorie(QWidget *sheet);
    void loadCategoriesService();
    void saveRendezVous();
    void finishSave(bool close, const QString &message, int kind);

    std::unique_ptr<CreateRendezVousPageState> m_state;
};
