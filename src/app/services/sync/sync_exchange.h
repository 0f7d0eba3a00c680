#pragma once

#include "models/boxes.h"
#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// The parts of the exchange with the server that both synchronisation runs
// share: acknowledgements, the pull cursor, the checks of a pulled answer
// and the decoding of one sync element into table changes.
namespace SyncExchange {

constexpr qsizetype fullReplyLimit = 41943040;        // characters, once cleaned
// Characters, once trimmed. The dashboard's pull takes as much as the full
// run does (it decodes on a worker as well): an answer it had to leave
// aside would come back whole at every pull, and the shop would never sync.
constexpr qsizetype incrementalReplyLimit = fullReplyLimit;
constexpr qsizetype elementLimit = 5242880;           // characters of one element's content
constexpr qsizetype uiDecodeLimit = 512000;           // from here on, a worker decodes
constexpr int maxChangesPerElement = 10000;

// Every acknowledgement of "indates" in key order: {upid, inid, key}.
Json acknowledgementList();
// Appends an AllLast (the pull cursor becomes `lastid`).
bool appendCursor(const QString &lastid);
// The cursor: the lastid of the last AllLast, "0" when there is none.
QString currentCursor();
// Moves the cursor to `lastid` when it is a greater whole number than the
// current one (rewriting the last record, or appending one); true when moved.
bool advanceCursor(const QString &lastid);
// An acknowledgement of `upid` (not empty) is held: asked of the box's
// index of the upids (its first field, which the opening of a large box
// indexes on its worker and keeps in its sidecar), not read from every
// acknowledgement.
bool isAcknowledged(const QString &upid);
// Records that the element `upid` was applied; with `once`, not when an
// acknowledgement of that upid exists already.
bool acknowledge(const QString &upid, const QString &inid, bool once);
// Records that the elements `upids` were applied, in one write.
bool acknowledgeAll(const QStringList &upids, const QString &inid);

// What a run fails with when the device could not keep what it did
// (`detail` says what was not written).
QString storeFailureMessage(const QString &detail);

// The whole-number reading of a cursor text (0 when it is not one).
qint64 cursorNumber(const QString &text);

// The name of a JSON value's kind, for the log.
QString kindName(const Json &value);

// What the full run makes of a pulled answer before decoding it.
struct FullCheck {
    enum Kind { Decode, ServerTimeout, ServerError, Empty, TooLarge, TooDeep } kind = Decode;
    QString text; // cleaned, for Decode
};
FullCheck checkFullReply(int status, const QString &body);

// What the incremental run makes of it.
struct IncrementalCheck {
    enum Kind { Decode, Quiet, Fail } kind = Decode;
    QString text;    // for Decode
    QString message; // for Fail
};
IncrementalCheck checkIncrementalReply(int status, const QString &body);
// The element list of a decoded incremental answer; nothing (with the
// message) when it has no usable shape.
std::optional<Json> incrementalElements(Json decoded, QString *message);

// One element's content.
struct ElementContent {
    enum Kind { Ready, NeedsWorker, Skip } kind = Skip;
    Json changes;  // Ready: the table changes (an array)
    QString text;  // NeedsWorker: the text to decode off the UI thread
};
ElementContent fullElementContent(const Json &element);
// The table changes of content decoded on a worker; nothing when skipped.
std::optional<Json> fullChangesFromDecoded(const std::optional<Json> &decoded, const QString &error);
ElementContent incrementalElementContent(const Json &element);

// Values of a 100,000-character or longer "image" or "avatar" member are
// replaced by the placeholder image.
QString trimLargeImages(const QString &text);

} // namespace SyncExchange
