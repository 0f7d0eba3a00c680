#pragma once

#include "platform/json.h"

#include <QDateTime>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class NoteFormPageState;

// The follow-up note form of the console and of a shop's follow-up: title,
// content, date and the shop concerned. It sends nothing: it closes with
// the JSON text of {"note", "serverId"}, or with nothing when left by the
// back arrow.
class NoteFormPage : public QWidget
{
    Q_OBJECT
public:
    NoteFormPage(const Json &shops, const QString &author, const std::optional<Json> &existingNote = std::nullopt,
                 const std::optional<QString> &preselectedShopId = std::nullopt, QWidget *parent = nullptr);
    ~NoteFormPage() override;

    // The note handed back; nothing when the result is not one.
    static std::optional<Json> readResult(const QVariant &result);

    std::optional<QDateTime> selectedDate() const;
    std::optional<QString> selectedShopId() const;
    Json noteMap() const;

    void saveNote();

private:
    void build();
    void refresh();
    void selectDate();
    void showShopSelector();

    std::unique_ptr<NoteFormPageState> m_state;
};
