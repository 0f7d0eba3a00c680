/*
 * Checks how a notification's recipients are read from loosely shaped JSON, described in French
 * labels and resolved to shop ids. The tests build a target from a notification, or directly from
 * a mode with ids, and compare it with tables of expected results. A small shop list with
 * deliberate gaps feeds both the labels and the id resolution, so the two can be compared on the
 * same data.
 */
#include "services/notifications/admin_notification_target.h"

#include <gtest/gtest.h>

namespace {

Json targetJson(const char *text)
{
    return JsonText::parse(text).value();
}

// Reduces a notification to its mode name for checks that do not need the id lists.
QString targetModeOf(const char *notification)
{
    return AdminNotificationTarget::fromNotification(targetJson(notification)).modeName();
}

} // namespace

TEST(AdminNotificationTarget, readsTheRecipientsOfANotification)
{
    struct Case {
        const char *notification;
        const char *mode;
        QStringList shopIds;
        QStringList types;
    };
    // Without a usable targetMode, shop ids imply "shops", while business types alone leave the
    // mode at "all" and are not kept. "types" and "shop" are accepted as other spellings. The
    // unknown "autre" falls back to "all" but keeps its ids, with a null entry turned into the
    // text "null". Lists are trimmed and lose their blank entries, and a filled shopIds wins over
    // shopId.
    const QList<Case> cases = {
        {R"({"shopId":"7"})", "shops", {"7"}, {}},
        {R"({"shopid":9})", "shops", {"9"}, {}},
        {R"({"targetMode":"types","typebise":"5,3"})", "businessTypes", {}, {"5", "3"}},
        {R"({"targetMode":"shops"})", "shops", {}, {}},
        {R"({"businessTypes":"5"})", "all", {}, {}},
        {R"({"targetMode":null,"shopIds":[" a ","","b"]})", "shops", {"a", "b"}, {}},
        {R"({"targetMode":"shop","shopIds":" a ,, b","shopId":"x"})", "shops", {"a", "b"}, {}},
        {R"({"targetMode":"autre","shopIds":[1,null]})", "all", {"1", "null"}, {}},
    };
    for (const Case &c : cases) {
        const auto target = AdminNotificationTarget::fromNotification(targetJson(c.notification));
        EXPECT_EQ(target.modeName(), QString::fromLatin1(c.mode)) << c.notification;
        EXPECT_EQ(target.shopIds(), c.shopIds) << c.notification;
        EXPECT_EQ(target.businessTypes(), c.types) << c.notification;
    }
    EXPECT_EQ(adminNotificationTargetModeText(AdminNotificationTargetMode::businessTypes),
              QStringLiteral("AdminNotificationTargetMode.businessTypes"));
    EXPECT_EQ(targetModeOf(R"({"targetMode":"businessTypes"})"), QStringLiteral("businessTypes"));
}

TEST(AdminNotificationTarget, labelsAndSubtitles)
{
    // The entries vary on purpose: ids as text, as a number or under "shopid", names under "nom"
    // or "name", one shop without a name, one without an id and one without a type.
    const Json shops = targetJson(R"([
        {"id":"1","nom":"Chez Awa","typebise":"5"},
        {"shopid":"2","name":"Quinca Moussa","typebise":"2"},
        {"id":3,"typebise":"5"},
        {"id":"4","nom":"Salon Fatou","typebise":"3"},
        {"nom":"Sans id","typebise":"5"},
        {"id":"6","nom":"Pressing Ali"}])");
    struct Case {
        const char *notification;
        const char *label;
        const char *subtitle;
    };
    // At most two names are shown and the rest are counted: six chosen shops give two names and
    // "+4". The broadcast label counts the six entries of the list, including the one without an
    // id. The type label counts shops with an id: three have type 5, but one lacks an id, hence "2
    // boutiques". Zero takes the singular.
    const QList<Case> cases = {
        {R"({"targetMode":"shops"})", "Aucune boutique", "Boutique ciblée"},
        {R"({"targetMode":"shops","shopIds":["2"]})", "Quinca Moussa", "Boutique ciblée"},
        {R"({"targetMode":"shops","shopIds":["3"]})", "Boutique 3", "Boutique ciblée"},
        {R"({"targetMode":"shops","shopIds":["1","2"]})", "Chez Awa, Quinca Moussa", "2 boutiques sélectionnées"},
        {R"({"targetMode":"shops","shopIds":"1,2,3,4,5,6"})", "Chez Awa, Quinca Moussa +4", "6 boutiques sélectionnées"},
        {R"({"targetMode":"all"})", "Toutes les boutiques (6)", "Diffusion globale"},
        {R"({"targetMode":"businessTypes"})", "Types non définis", "Groupe par type de boutique"},
        {R"({"targetMode":"businessTypes","businessTypes":"3"})", "Salon (1 boutique)", "Groupe par type de boutique"},
        {R"({"targetMode":"businessTypes","businessTypes":"4"})", "Pharmacie (0 boutique)", "Groupe par type de boutique"},
        {R"({"targetMode":"businessTypes","businessTypes":["5","9"]})", "Restaurant, 9 (2 boutiques)",
         "Groupe par type de boutique"},
    };
    for (const Case &c : cases) {
        const auto target = AdminNotificationTarget::fromNotification(targetJson(c.notification));
        EXPECT_EQ(target.displayLabel(shops), QString::fromUtf8(c.label)) << c.notification;
        EXPECT_EQ(target.displaySubtitle(), QString::fromUtf8(c.subtitle)) << c.notification;
    }

    const AdminNotificationTarget byType(AdminNotificationTargetMode::businessTypes, {}, {"5"});
    EXPECT_EQ(byType.resolveShopIds(shops), QStringList({"1", "3"}));
    // Five ids come from six entries, since a shop without an id cannot be addressed.
    const AdminNotificationTarget everyone(AdminNotificationTargetMode::all);
    EXPECT_EQ(everyone.resolveShopIds(shops), QStringList({"1", "2", "3", "4", "6"}));
    // Explicitly chosen ids are returned as they are, even when the list does not contain them.
    const AdminNotificationTarget chosen(AdminNotificationTargetMode::shops, {"99"});
    EXPECT_EQ(chosen.resolveShopIds(shops), QStringList({"99"}));
}

TEST(AdminNotificationTarget, typeLabelsAndTheirOrder)
{
    // An empty code and a missing one share the label "Autre", while an unknown code is shown
    // unchanged.
    const QList<std::pair<std::optional<QString>, QString>> labels = {
        {QStringLiteral("1"), QStringLiteral("Boutique")},    {QStringLiteral("2"), QStringLiteral("Quincaillerie")},
        {QStringLiteral("3"), QStringLiteral("Salon")},       {QStringLiteral("4"), QStringLiteral("Pharmacie")},
        {QStringLiteral("5"), QStringLiteral("Restaurant")},  {QStringLiteral("6"), QStringLiteral("Pressing")},
        {QString(), QStringLiteral("Autre")},                 {std::nullopt, QStringLiteral("Autre")},
        {QStringLiteral("42"), QStringLiteral("42")},
    };
    for (const auto &[code, label] : labels)
        EXPECT_EQ(AdminNotificationTarget::typeLabel(code), label) << code.value_or("<none>").toStdString();

    // The entry without a type and the one with an empty type are counted together, which gives
    // the 2 beside the empty code. The order follows the labels, not the codes: "42", "Autre",
    // "Boutique", "Restaurant".
    const auto types = AdminNotificationTarget::availableTypes(targetJson(
        R"([{"typebise":"5"},{"typebise":"1"},{},{"typebise":"5"},{"typebise":"42"},{"typebise":""}])"));
    const QList<QPair<QString, int>> expected = {{"42", 1}, {"", 2}, {"1", 1}, {"5", 2}};
    EXPECT_EQ(types, expected);
}
