#pragma once

#include "models/change_queue_records.h"
#include "platform/api_client.h"

#include <QString>
#include <optional>

struct RecordChange;

// The request of a queued change that carried files (an expense's receipt
// photo, a shop logo, a product picture). The queue's push carries rows
// only, so such a change is sent again through its own request, files
// included, when the queue is pushed. Kept in the data directory's
// "envois_en_attente/" folder beside the queued change, without the token
// (the one of the queued change is put back when it is sent).
namespace QueuedUploads {

// Which answer confirms the kept request when it is sent again.
enum class Test { Default, Upid };

struct Kept {
    ApiRequest request;
    Test test = Test::Default;
};

// Keeps the request for the queued change; false when it could not be
// written (the change is then queued without its files, and that is logged).
bool keep(const RecordChange &change, const ApiRequest &request, Test test);

// The kept request of a queued change, with its token put back.
std::optional<Kept> find(const AllUpdate &update);

// Forgets the kept request of a change once the service has it.
void drop(const AllUpdate &update);

// Kept requests waiting, and the removal of all of them (sign-out).
int count();
bool clear();

QString folder();

} // namespace QueuedUploads
