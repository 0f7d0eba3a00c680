#include "common/session/session.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// The session values are read under the keys other devices and older
// versions write, from a preferences file written as they write it.
TEST(CurrentSessionValues, areReadUnderTheKeysOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    struct Case {
        const char *key;
        std::function<std::optional<QString>(const Preferences &)> read;
    };
    const Case cases[] = {
        {"token", CurrentSession::token},         {"uid", CurrentSession::uid},
        {"shopid", CurrentSession::shopId},       {"device", CurrentSession::device},
        {"role", CurrentSession::role},           {"typebise", CurrentSession::businessType},
        {"user_droits", CurrentSession::userRights}, {"agent", CurrentSession::agent},
        {"myshop", CurrentSession::myShop},       {"name", CurrentSession::userName},
        {"nom", CurrentSession::userNom},         {"prenom", CurrentSession::userPrenom},
        {"telephone", CurrentSession::userTelephone}, {"boutique", CurrentSession::shopName},
        {"adresseb", CurrentSession::shopAddress}, {"ntel", CurrentSession::shopPhone},
        {"logo", CurrentSession::shopLogo},
    };
    {
        Preferences writer(path);
        for (const Case &c : cases)
            ASSERT_TRUE(writer.setString(QString::fromLatin1(c.key), QStringLiteral("v-") + QLatin1String(c.key)));
        ASSERT_TRUE(writer.setBool(QStringLiteral("otp_verified"), true));
    }
    const Preferences reader(path);
    for (const Case &c : cases)
        EXPECT_EQ(c.read(reader), QStringLiteral("v-") + QLatin1String(c.key)) << c.key;
    EXPECT_EQ(CurrentSession::otpVerified(reader), true);

    const Preferences empty(dir.filePath(QStringLiteral("none.json")));
    for (const Case &c : cases)
        EXPECT_EQ(c.read(empty), std::nullopt) << c.key;
    EXPECT_EQ(CurrentSession::otpVerified(empty), std::nullopt);
}
