#pragma once

#include "platform/api_client.h"
#include "platform/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// The French line shown for a request of the shop creation and profile
// forms that did not end well: no answer, or a status other than 200.
QString formRequestFailureText(const ApiReply &reply);
// The line for an answer that cannot be used.
inline QString invalidAnswerText() { return QStringLiteral("Réponse serveur invalide"); }

// Makes a signed-in user the manager of a new shop on this device: sends
// what the change queue still holds for the shop open before (or finds it
// empty), empties that shop's data, registers the shop with the service,
// makes it the current shop, gives it its default stock location and point
// of sale, and starts it in test-data mode. The form opens the home shell
// on success and shows the failure text otherwise.
class ShopCreation : public QObject
{
    Q_OBJECT
public:
    struct Input {
        QString nom;
        QString telephone; // as typed, "77 123 45 67"
        QString adresse;
        QString cityId;
        QString categoryId;
        QString newCategoryName; // empty unless a category was created in the form
        std::optional<QString> logoPath;
        qint64 screenStamp = 0;
    };

    // What the service's answer gives, with the form's values where it says nothing.
    struct Created {
        QString shopId;
        QString nom;
        QString telephone;
        QString adresse;
        std::optional<QString> proprio;
        std::optional<QString> creation;
        std::optional<QString> logo; // the logo reference the answer gives
        std::optional<QString> updateUpid;
        std::optional<QString> updateDateup;
    };

    // The shop of a 200 answer; nothing when the answer names no usable
    // shop id (HTML, an object without `shopid`, a refusal, an empty id).
    static std::optional<Created> readAnswer(const QByteArray &body, const Input &input);
    // An id the preferences and file names can carry: letters, digits, "-", "_".
    static bool isUsableShopId(const QString &id);
    // "http…" or a path stays; a bare name becomes the shop-pictures address.
    static QString logoAddress(const QString &logo);

    using Done = std::function<void(bool created, const QString &failure)>;
    // Runs the whole creation; `done` gets the outcome unless `context` is gone.
    static void run(const Input &input, QObject *context, Done done);

    // Writes the default point of sale unless one exists; false after the
    // log line when it cannot be written.
    static bool createDefaultPointDeVente(const QString &name, const QString &address, const QString &telephone);

private:
    ShopCreation(Input input, QObject *context, Done done);
    void start();
    void pushPending();
    void clearPrevious();
    void sendCreation();
    void created(const Created &shop, const QString &logoReference);
    void fail(const QString &failure);

    Input m_input;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    Done m_done;
    QString m_token;
    QString m_previousShopId;
    QString m_deviceId;
};
