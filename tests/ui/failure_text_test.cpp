#include "platform/log.h"
#include "ui/failure_text.h"

#include <gtest/gtest.h>

// The store's and the files' English texts, with the data folder's path,
// never reach a message on screen; the system's own French texts do.
TEST(FailureText, usersReadFrenchWithoutPathOrLibrary)
{
    QStringList logs;
    Log::setSink([&](const QString &line) { logs << line; });
    const struct {
        QString detail;
        QString shown;
    } cases[] = {
        {QStringLiteral("Cannot write /root/.local/share/tevo/product_location_stocks.box: Input/output error"),
         QStringLiteral("l'enregistrement sur l'appareil a échoué (erreur du disque)")},
        {QStringLiteral("Cannot write /data/stocks.box: No space left on device"),
         QStringLiteral("l'enregistrement sur l'appareil a échoué (le disque est plein)")},
        {QStringLiteral("Box has already been closed."),
         QStringLiteral("l'enregistrement sur l'appareil a échoué (données non ouvertes)")},
        {QStringLiteral("Permission denied"), QStringLiteral("l'enregistrement sur l'appareil a échoué (accès refusé)")},
        {QStringLiteral("Stock insuffisant pour Riz (disponible: 2)"), QStringLiteral("Stock insuffisant pour Riz (disponible: 2)")},
        {QString(), QStringLiteral("l'opération a échoué")},
    };
    for (const auto &c : cases) {
        const QString shown = FailureText::forUser(c.detail);
        EXPECT_EQ(shown, c.shown) << c.detail.toStdString();
        EXPECT_FALSE(shown.contains(u'/'));
    }
    Log::setSink({});
    // The detail is kept for a person who looks into it.
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "⚠️ [Erreur] Cannot write /root/.local/share/tevo/product_location_stocks.box: Input/output error")));
}
