/*
 * Checks that JSON text made into a store value and back keeps its members' kinds and order.
 */
#include "models/store/value_json.h"

#include <gtest/gtest.h>

TEST(StoreValueJson, KeepsKindsAndOrder)
{
    const auto json = JsonText::parse(R"({"b":1,"a":1.5,"t":"é","n":null,"ok":true,"l":[1,{"x":"y"}]})");
    ASSERT_TRUE(json);
    const StoreValue value = StoreValueJson::fromJson(*json);
    ASSERT_EQ(value.type(), StoreValue::Type::Map);
    // "b" stands before "a" in the text, so a map sorted by key would fail here.
    EXPECT_EQ(value.toMap().front().first, StoreValue("b")); // member order kept
    EXPECT_EQ(value.member(u"b")->type(), StoreValue::Type::Integer);
    EXPECT_EQ(value.member(u"a")->type(), StoreValue::Type::Real);
    EXPECT_EQ(value.member(u"t")->toText(), QStringLiteral("é"));
    EXPECT_TRUE(value.member(u"n")->isNull());
    EXPECT_EQ(value.member(u"l")->toList().size(), 2u);
    // Both sides go through dump, so spacing can't differ.
    EXPECT_EQ(JsonText::dump(StoreValueJson::toJson(value)), JsonText::dump(*json));
}
