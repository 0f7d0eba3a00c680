/*
 * Checks that each CurrentSession value is stored and found under a fixed key in the preferences
 * file. Both tests run a table that pairs a key with its accessors, and use separate Preferences
 * objects on one path, so that values travel through the file and not through memory. The
 * confirmation flag is a bool and is handled beside the tables of texts. Missing files, removed
 * keys and a file that cannot be written are covered as well.
 */
#include "common/session/session.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// The session values are read under the keys other devices and older
// versions write, from a preferences file written as they write it.
TEST(CurrentSessionValues, areReadUnderTheKeysOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    // Pairs a key on disk with the reader that must use it; the key is written out here so that a
    // changed key in the session code makes the test fail.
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
        // The inner scope ends the writer before the reader is built on the same path.
        Preferences writer(path);
        // Each value carries its own key, such as "v-token", so a reader that looks under the
        // wrong key gives a visibly different text.
        for (const Case &c : cases)
            ASSERT_TRUE(writer.setString(QString::fromLatin1(c.key), QStringLiteral("v-") + QLatin1String(c.key)));
        ASSERT_TRUE(writer.setBool(QStringLiteral("otp_verified"), true));
    }
    const Preferences reader(path);
    for (const Case &c : cases)
        EXPECT_EQ(c.read(reader), QStringLiteral("v-") + QLatin1String(c.key)) << c.key;
    EXPECT_EQ(CurrentSession::otpVerified(reader), true);

    // This file was never written: a missing value must come back as absent, not as an empty text.
    const Preferences empty(dir.filePath(QStringLiteral("none.json")));
    for (const Case &c : cases)
        EXPECT_EQ(c.read(empty), std::nullopt) << c.key;
    EXPECT_EQ(CurrentSession::otpVerified(empty), std::nullopt);
}

// Each writer stores its value under the key its reader reads and an older
// version reads raw, and gives the store's answer: false when the file
// cannot be written.
TEST(CurrentSessionValues, areWrittenUnderTheKeysOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    using Setter = bool (*)(const QString &, Preferences &);
    // Adds the writer to the pair. A setter takes the text and the store and returns whether the
    // store accepted it.
    struct Case {
        const char *key;
        Setter write;
        std::function<std::optional<QString>(const Preferences &)> read;
    };
    const Case cases[] = {
        {"token", CurrentSession::setToken, CurrentSession::token},
        {"uid", CurrentSession::setUid, CurrentSession::uid},
        {"shopid", CurrentSession::setShopId, CurrentSession::shopId},
        {"device", CurrentSession::setDevice, CurrentSession::device},
        {"role", CurrentSession::setRole, CurrentSession::role},
        {"typebise", CurrentSession::setBusinessType, CurrentSession::businessType},
        {"user_droits", CurrentSession::setUserRights, CurrentSession::userRights},
        {"agent", CurrentSession::setAgent, CurrentSession::agent},
        {"myshop", CurrentSession::setMyShop, CurrentSession::myShop},
        {"name", CurrentSession::setUserName, CurrentSession::userName},
        {"nom", CurrentSession::setUserNom, CurrentSession::userNom},
        {"prenom", CurrentSession::setUserPrenom, CurrentSession::userPrenom},
        {"telephone", CurrentSession::setUserTelephone, CurrentSession::userTelephone},
        {"boutique", CurrentSession::setShopName, CurrentSession::shopName},
        {"adresseb", CurrentSession::setShopAddress, CurrentSession::shopAddress},
        {"ntel", CurrentSession::setShopPhone, CurrentSession::shopPhone},
        {"logo", CurrentSession::setShopLogo, CurrentSession::shopLogo},
    };
    {
        Preferences writer(path);
        for (const Case &c : cases)
            EXPECT_TRUE(c.write(QStringLiteral("v-") + QLatin1String(c.key), writer)) << c.key;
        EXPECT_TRUE(CurrentSession::setOtpVerified(true, writer));
    }
    // Not const, unlike the reader of the first test, because the removals below change it.
    Preferences reader(path);
    for (const Case &c : cases) {
        const QString written = QStringLiteral("v-") + QLatin1String(c.key);
        EXPECT_EQ(c.read(reader), written) << c.key;
        // The raw read checks the key itself. Going through the session functions alone, a setter
        // and a getter that shared a wrong key would still agree.
        EXPECT_EQ(reader.getString(QString::fromLatin1(c.key)), written) << c.key;
    }
    EXPECT_EQ(CurrentSession::otpVerified(reader), true);
    EXPECT_EQ(reader.getBool(QStringLiteral("otp_verified")), true);

    // A session without token drops the confirmation and the shop state.
    EXPECT_TRUE(CurrentSession::removeOtpVerified(reader));
    EXPECT_TRUE(CurrentSession::removeMyShop(reader));
    // A new object on the same path, so the missing keys are seen in the file and not just in the
    // memory of the store that removed them.
    const Preferences after(path);
    EXPECT_FALSE(after.contains(QStringLiteral("otp_verified")));
    EXPECT_FALSE(after.contains(QStringLiteral("myshop")));
    // The removals touch their own key only; the token written earlier is still there.
    EXPECT_EQ(CurrentSession::token(after), QStringLiteral("v-token"));

    // A store whose file cannot be made: every writer says so.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // An ordinary file takes the name that the store below needs as a folder, so
    // "blocker/prefs.json" can never be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Preferences broken(dir.filePath(QStringLiteral("blocker/prefs.json")));
    for (const Case &c : cases)
        EXPECT_FALSE(c.write(QStringLiteral("x"), broken)) << c.key;
    EXPECT_FALSE(CurrentSession::setOtpVerified(true, broken));
    // Besides the false of each setter, the store keeps a text that tells why the write failed.
    EXPECT_FALSE(broken.errorString().isEmpty());
    // A refused write must not leave its value readable: the "x" given to setToken above is not
    // there.
    EXPECT_FALSE(CurrentSession::token(broken));
}
