/*
 * Reads a tab's customer slot list and converts it to and from the JSON object saved for the tab.
 * A slot may hold a record, a text, a nested list or nothing, so the readers check type and length
 * before they use one. Saving flattens the list into five texts; restoring looks the uid up in the
 * users box again and rebuilds the slots around what it finds.
 */
#include "services/sale/customer_slots.h"

#include "models/boxes.h"

namespace CustomerSlots {

namespace {

bool isText(const QVariant &v)
{
    return v.isValid() && !v.isNull() && v.metaType().id() == QMetaType::QString;
}

bool isSet(const QVariant &v)
{
    return v.isValid() && !v.isNull();
}

bool isList(const QVariant &v)
{
    return v.isValid() && v.metaType().id() == QMetaType::QVariantList;
}

QString textOf(const QVariant &v)
{
    if (!isSet(v))
        return {};
    if (userOf({v}))
        return userOf({v})->uid.value_or(QString());
    return v.toString();
}

QString nested(const QVariantList &list, int entry)
{
    if (list.size() < 2 || !isList(list[1]))
        return {};
    const QVariantList inner = list[1].toList();
    return entry < inner.size() ? textOf(inner[entry]) : QString();
}

QString slotText(const QVariantList &list, int index)
{
    return index < list.size() && isText(list[index]) ? list[index].toString() : QString();
}

} // namespace

QVariant userSlot(const std::shared_ptr<AllUser> &user)
{
    return user ? QVariant::fromValue(user) : QVariant();
}

std::shared_ptr<AllUser> userOf(const QVariantList &list)
{
    if (list.isEmpty() || !list[0].canConvert<std::shared_ptr<AllUser>>())
        return nullptr;
    // canConvert also accepts a type that merely converts to the pointer, so the exact type is
    // asked for as well.
    if (list[0].metaType() != QMetaType::fromType<std::shared_ptr<AllUser>>())
        return nullptr;
    return list[0].value<std::shared_ptr<AllUser>>();
}

QString clientName(const ContactInfo &info)
{
    if (!info)
        return {};
    const QVariantList &l = *info;
    // Slot 1 null with a text in slot 2 is a typed customer: slot 4 alone decides, and the name in
    // slot 2 is not a fallback here as it is at the end.
    if (l.size() > 1 && !isSet(l[1]) && l.size() > 2 && isText(l[2]))
        return l.size() > 4 && isSet(l[4]) ? l[4].toString() : QString();
    if (l.size() > 4 && isSet(l[4]))
        return l[4].toString();
    if (l.size() > 1 && isList(l[1])) {
        const QVariantList inner = l[1].toList();
        return inner.isEmpty() ? QString() : textOf(inner[0]);
    }
    if (l.size() > 2 && isText(l[2]))
        return l[2].toString();
    return {};
}

QVariant pictureValue(const ContactInfo &info)
{
    if (!info || info->size() < 2 || !isList(info->at(1)))
        return {};
    const QVariantList inner = info->at(1).toList();
    if (inner.size() < 3 || !isSet(inner[2]))
        return {};
    return inner[2];
}

Json toSaved(const ContactInfo &info)
{
    if (!info)
        return nullptr;
    const QVariantList &l = *info;
    const std::shared_ptr<AllUser> user = userOf(l);
    QString uid, nom, telephone, token, avatar;
    if (user) {
        uid = user->uid.value_or(QString());
        nom = user->nom.value_or(QString());
        telephone = user->telephone.value_or(QString());
        token = user->token.value_or(QString());
        avatar = user->avatar.value_or(QString());
    }
    // From here each field falls back only while it is still empty: the record first, then the
    // nested list, then the plain slots. Token and avatar come from the record alone.
    if (uid.isEmpty())
        uid = nested(l, 0);
    if (uid.isEmpty() && !l.isEmpty() && isText(l[0]))
        uid = l[0].toString();
    if (nom.isEmpty())
        nom = nested(l, 4);
    if (nom.isEmpty())
        nom = slotText(l, 2);
    // Slot 4 carries a leading blank, which must not enter the saved name: " Client A" is saved as
    // "Client A".
    if (nom.isEmpty())
        nom = slotText(l, 4).trimmed();
    if (telephone.isEmpty())
        telephone = nested(l, 2);
    if (telephone.isEmpty())
        telephone = slotText(l, 3);
    Json saved = Json::object();
    saved["nom"] = JsonText::toStd(nom);
    saved["telephone"] = JsonText::toStd(telephone);
    saved["uid"] = JsonText::toStd(uid);
    saved["token"] = JsonText::toStd(token);
    saved["avatar"] = JsonText::toStd(avatar);
    return saved;
}

ContactInfo fromSaved(const Json &saved)
{
    if (!saved.is_object())
        return std::nullopt;
    const QString uid = JsonText::textOf(saved, "uid").trimmed();
    const QString nom = JsonText::textOf(saved, "nom");
    const QString telephone = JsonText::textOf(saved, "telephone");
    QVariantList list;
    for (int i = 0; i < slotCount; ++i)
        list << QVariant();
    const QVariant nomSlot = nom.isEmpty() ? QVariant() : QVariant(QStringLiteral(" ") + nom);
    if (!uid.isEmpty()) {
        std::shared_ptr<AllUser> user;
        if (auto box = Boxes::getUsers()) {
            for (const auto &candidate : box.value().values()) {
                // Both sides are trimmed, and the first matching record in box order wins.
                if (candidate->uid.value_or(QString()).trimmed() == uid) {
                    user = candidate;
                    break;
                }
            }
        }
        // Without a record the uid text keeps the customer identifiable, and a later toSaved still
        // finds it in slot 1.
        list[0] = user ? userSlot(user) : QVariant(uid);
        list[1] = QVariantList{uid, QVariant(), telephone, QVariant(), nom};
        list[4] = nomSlot;
        return list;
    }
    // The null in entry 0 keeps a later toSaved from finding a uid, so the customer stays an
    // address-book contact.
    list[1] = QVariantList{QVariant(), QVariant(), telephone, QVariant(), nom};
    list[2] = nom;
    list[3] = telephone;
    list[4] = nomSlot;
    return list;
}

} // namespace CustomerSlots
