/*
 * Turns the loosely stored fields of an appointment into what the screens show: a status label, a
 * colour, a name, a place in the month grid. Absent, empty or unknown values end in a fallback
 * rather than an error. The free functions keep no state of their own. NameIndex does: build()
 * fills its three hashes, and until then its look-ups give only their fallback texts.
 */
#include "shop/pages/rendezvous/rendezvous_rules.h"

#include "ui/app_theme.h"

namespace RendezVousRules {

bool isPending(const std::optional<QString> &statut)
{
    return !statut || statut->isEmpty() || *statut == QLatin1String("planifie");
}

QString statusLabel(const std::optional<QString> &statut)
{
    const QString s = statut.value_or(QString());
    if (s == QLatin1String("confirme"))
        return QStringLiteral("Confirmé");
    if (s == QLatin1String("annule"))
        return QStringLiteral("Annulé");
    if (s == QLatin1String("termine"))
        return QStringLiteral("Terminé");
    // Reached by "planifie", by an empty or absent status and by a text not named above, so an
    // unknown status still gets a label.
    return QStringLiteral("Planifié");
}

QColor statusColor(const std::optional<QString> &statut)
{
    const QString s = statut.value_or(QString());
    if (s == QLatin1String("confirme"))
        return AppTheme::hue(Hue::Green);
    if (s == QLatin1String("annule"))
        return AppTheme::hue(Hue::Red);
    if (s == QLatin1String("termine"))
        return AppTheme::hue(Hue::Grey);
    // The brand list may be empty, and first() needs at least one element, hence the single
    // primary colour as the way out.
    const QList<QColor> brand = AppTheme::primaryColors();
    return brand.isEmpty() ? AppTheme::primaryColor() : brand.first();
}

std::optional<QColor> parseColor(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // "#1E88E5" becomes "0xFF1E88E5", an opaque colour. "#801E88E5" becomes "0xFF801E88E5", whose
    // extra FF the 32-bit mask below drops, so its own alpha 80 stays.
    const int hash = t.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        t.replace(hash, 1, QStringLiteral("0xFF"));
    bool ok = false;
    qulonglong value = 0;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        value = t.mid(2).toULongLong(&ok, 16);
    else
        value = t.toULongLong(&ok, 10);
    // Text that is no whole number, such as "red", ends here, and colorOf() then takes the status
    // colour.
    if (!ok)
        return std::nullopt;
    QColor stored;
    stored.setRgba(QRgb(value & 0xFFFFFFFFULL));
    return stored;
}

QColor colorOf(const AllRendezVous &rdv)
{
    if (rdv.couleur && !rdv.couleur->isEmpty()) {
        if (const auto color = parseColor(*rdv.couleur))
            return *color;
    }
    return statusColor(rdv.statut);
}

QString colorText(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

int gridRows(int year, int month)
{
    // Month 13 gives an invalid date and so 0 rows. June 2025 has 30 days and starts on a Sunday
    // (7): (30 + 7 - 1) / 7 + 1 = 6 rows.
    const QDate first(year, month, 1);
    if (!first.isValid())
        return 0;
    const int n = first.daysInMonth();
    const int w = first.dayOfWeek();
    return (n + w - 1) / 7 + 1;
}

int gridDay(int year, int month, int row, int column)
{
    const QDate first(year, month, 1);
    if (!first.isValid())
        return 0;
    // Row and column count from 0, with Monday in column 0. In June 2025 (first day 7), row 0
    // column 6 gives 6 - 7 + 2 = 1, and row 0 column 0 gives -5, an empty cell.
    const int d = 7 * row + column - first.dayOfWeek() + 2;
    return d < 1 || d > first.daysInMonth() ? 0 : d;
}

QByteArray cleanWarnings(const QByteArray &body)
{
    if (!body.contains("<br />"))
        return body;
    // With no "{" at all, or one at index 0, the body goes on unchanged and the JSON reader
    // decides about it.
    const qsizetype brace = body.indexOf('{');
    return brace > 0 ? body.mid(brace) : body;
}

QString shopKey(const char *prefix, const QString &shopId)
{
    return QString::fromLatin1(prefix) + shopId;
}

bool usableName(const std::optional<QString> &name)
{
    return name && !name->isEmpty() && *name != QLatin1String("aucun") && *name != QLatin1String("null");
}

void NameIndex::build(const QList<std::shared_ptr<AllUser>> &users, const QList<std::shared_ptr<AllConfig>> &configs)
{
    m_byUid.clear();
    m_byToken.clear();
    m_configByUid.clear();
    m_byUid.reserve(users.size());
    for (const auto &user : users) {
        if (!user)
            continue;
        const QString uid = user->uid.value_or(QString());
        // insert() alone would replace an earlier entry, so the contains() test is what lets the
        // first user in list order win.
        if (!m_byUid.contains(uid))
            m_byUid.insert(uid, user);
        // The first user whose own token, or whose auteur, is the key.
        const QString token = user->token.value_or(QString());
        if (!token.isEmpty() && !m_byToken.contains(token))
            m_byToken.insert(token, user);
        // A member without a token of its own is named by its uid on the appointments made for it.
        if (token.isEmpty() && !uid.isEmpty() && !m_byToken.contains(uid))
            m_byToken.insert(uid, user);
        const QString auteur = user->auteur.value_or(QString());
        if (!auteur.isEmpty() && !m_byToken.contains(auteur))
            m_byToken.insert(auteur, user);
    }
    for (const auto &config : configs) {
        if (!config)
            continue;
        const QString uid = config->uid.value_or(QString());
        if (!m_configByUid.contains(uid))
            m_configByUid.insert(uid, config);
    }
}

QString NameIndex::contactName(const AllUser &user)
{
    if (usableName(user.nom))
        return *user.nom;
    if (user.telephone && !user.telephone->isEmpty())
        return *user.telephone;
    return QStringLiteral("Client");
}

QString NameIndex::clientCardText(const QString &clientId) const
{
    if (const auto user = m_byUid.value(clientId))
        return contactName(*user);
    // An id of twelve characters, "abcdefghijkl", is shown as "abcdefghij..."; one of ten or fewer
    // stays whole.
    const QString id = clientId.size() > 10 ? clientId.left(10) + QStringLiteral("...") : clientId;
    return QStringLiteral("Client (UID: %1)").arg(id);
}

QString NameIndex::clientDetailText(const QString &clientId) const
{
    if (const auto user = m_byUid.value(clientId))
        return contactName(*user);
    const QString id = clientId.size() > 20 ? clientId.left(20) + QStringLiteral("...") : clientId;
    return QStringLiteral("UID: ") + id;
}

QString NameIndex::memberName(const QString &token) const
{
    if (const auto user = m_byToken.value(token)) {
        if (usableName(user->nom))
            return *user->nom;
        if (user->telephone && !user->telephone->isEmpty())
            return *user->telephone;
        return QStringLiteral("Utilisateur");
    }
    // Tried only when no user claims the token; here the token is compared with the uid of the
    // configurations.
    if (const auto config = m_configByUid.value(token)) {
        if (config->nom && !config->nom->isEmpty())
            return *config->nom;
        return QStringLiteral("Utilisateur");
    }
    return QStringLiteral("Utilisateur inconnu");
}

} // namespace RendezVousRules
