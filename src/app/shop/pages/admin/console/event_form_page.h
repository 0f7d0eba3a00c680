#pragma once

#include "platform/json.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class EventFormPageState;

// The appointment form of the console's agenda and of a shop's follow-up:
// title, day, time, description, colour and the shop concerned. It sends
// nothing: it closes with the JSON text of {"event", "date", "serverId"},
// or with nothing when left by the back arrow.
class EventFormPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 300;
    static constexpr int titleLimit = 100;
    static constexpr int descriptionLimit = 500;

    EventFormPage(const Json &shops, const QString &author, const std::optional<Json> &existingEvent = std::nullopt,
                  const std::optional<QDate> &initialDate = std::nullopt,
                  const std::optional<QString> &preselectedShopId = std::nullopt, QWidget *parent = nullptr);
    ~EventFormPage() override;

    struct Result {
        Json event;
        QDateTime date; // the chosen day at local midnight
    };
    static std::optional<Result> readResult(const QVariant &result);

    std::optional<QDate> selectedDate() const;
    std::optional<QTime> selectedTime() const;
    std::optional<QString> selectedShopId() const;
    QString selectedColor() const;
    bool isSaving() const;

    // The colour a new event starts on, from the signed-in shop's type.
    static QString defaultEventColor();
    // The event map the form would hand back now.
    Json eventMap() const;

    void saveEvent();

private:
    void build();
    void refresh();
    void selectDate();
    void selectTime();
    void showShopSelector();

    std::unique_ptr<EventFormPageState> m_state;
};
