#pragma once

#include "models/boxes.h"
#include "platform/json.h"

#include <gtest/gtest.h>
#include <vector>

// Answers of HTTP 200 with a "upid" that still do not confirm a sale: they
// say it failed, or they are another sale's. Every road that sends a sale
// runs through all of them (seeded as the stand-in's answer).
namespace SaleAnswers {

struct Unconfirming {
    const char *name;
    Json shape;
    bool heldUpid = false; // its upid is one this device holds already (see holdUpid)
};

inline const std::vector<Unconfirming> &unconfirming()
{
    static const std::vector<Unconfirming> answers = {
        {"an error member", {{"body", {{"status", 1}, {"upid", "u-x"}, {"error", "Base de données indisponible"}}}}},
        {"success in words", {{"body", {{"success", "non"}, {"status", 1}, {"upid", "u-x"}}}}},
        {"status error", {{"body", {{"status", "error"}, {"upid", "u-x"}}}}},
        {"another sale's vid", {{"body", {{"status", 1}, {"upid", "u-x"}, {"vid", "1"}}}}},
        {"another change's upid", {{"body", {{"status", 1}, {"upid", "u-deja"}}}}, true},
    };
    return answers;
}

// The acknowledgement an earlier change left: "u-deja".
inline void holdUpid()
{
    auto ack = std::make_shared<AllIndate>();
    ack->upid = QStringLiteral("u-deja");
    ack->inid = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getIndates().value().add(ack).ok());
}

} // namespace SaleAnswers
