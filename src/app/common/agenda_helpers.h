#pragma once

#include "platform/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Agenda events travel as loose maps; these give the one rule for an
// event's moment, the save body and the reading of the save answer.

QDateTime agendaEventDateTime(const Json &event, const std::optional<QDate> &dayFallback = std::nullopt);

// The form fields, in their order.
QList<QPair<QString, QString>> buildAgendaEventRequestBody(const Json &event, const QDateTime &moment,
                                                           bool isUpdate, const QString &token);

// Nothing when the save failed; an empty text when it succeeded without an
// id; otherwise the id.
std::optional<QString> parseAgendaEventSaveResponse(const QString &body, int status);

std::optional<QString> extractAgendaEventId(const Json &answer);
