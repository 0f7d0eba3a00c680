/*
 * Reads payment texts, receipt labels and payment links against the one table of modes. A record's
 * text goes through classify, which tries the rows in table order and stops at the first match;
 * displayName cuts a text into pieces and sends each through it. Labels and links are matched on
 * other columns of the same rows, so the three readings can differ for one text. One helper walks
 * the '|' lists for them and takes the test to apply.
 */
#include "money/payment_modes.h"

#include <QVarLengthArray>
#include <algorithm>
#include <string_view>

namespace {

using PaymentModes::Id;

// The rows the code names stand where their names say.
static_assert(std::string_view(PaymentModes::of(Id::Cash).key) == "Cash");
static_assert(std::string_view(PaymentModes::of(Id::Wave).key) == "Wave");
static_assert(std::string_view(PaymentModes::of(Id::OrangeMoney).key) == "OrangeMoney");
static_assert(std::string_view(PaymentModes::of(Id::Card).key) == "Carte");
static_assert(std::string_view(PaymentModes::of(Id::PayPal).key) == "PayPal");
static_assert(std::string_view(PaymentModes::of(Id::Other).key) == "Autre");
static_assert(PaymentModes::of(Id::Cash).isDrawer() && !PaymentModes::of(Id::Other).isDrawer());

bool paymentModesIsWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// Whether `word` stands in `text` apart from any other letter or digit.
template <class Word>
bool paymentModesHasWord(QStringView text, Word word)
{
    const qsizetype n = text.size();
    const qsizetype w = word.size();
    if (w == 0)
        return false;
    for (qsizetype i = 0; i + w <= n; ++i) {
        if (text.sliced(i, w).compare(word, Qt::CaseInsensitive) != 0)
            continue;
        // Both neighbours must be something other than a letter or digit. In "momo om" the hit at
        // position 1 fails on its neighbours, and the search goes on to the one at position 5.
        const bool startsWord = i == 0 || !paymentModesIsWordChar(text.at(i - 1));
        const bool endsWord = i + w == n || !paymentModesIsWordChar(text.at(i + w));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// The text lower-cased with every blank taken out, in `out`. Modes are
// classified for every sale a figure reads: a short one is compacted
// without an allocation.
QStringView paymentModesCompact(QStringView mode, QVarLengthArray<char16_t, 32> &out)
{
    for (const QChar c : mode)
        if (!c.isSpace())
            out.append(c.toLower().unicode());
    return QStringView(out.constData(), out.size());
}

// Whether `test` holds for one of the '|'-separated texts of `list`.
template <class Test>
bool paymentModesAnyOf(const char *list, Test test)
{
    const std::string_view all(list);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('|', start);
        if (end == std::string_view::npos)
            end = all.size();
        // Empty pieces are skipped because every text starts with and contains an empty one; a row
        // whose list is empty therefore matches nothing.
        if (end > start && test(QLatin1String(all.data() + start, qsizetype(end - start))))
            return true;
        start = end + 1;
    }
    return false;
}

// The first three lists are compared with the compacted text, so their entries must be lower-case
// and without blanks. The word list needs the trimmed text instead: "paiement om" compacts to
// "paiementom", where the edges of the word are lost.
bool paymentModesNames(const PaymentModes::Mode &mode, QStringView trimmed, QStringView compact)
{
    return paymentModesAnyOf(mode.equals, [compact](QLatin1String t) { return compact == t; })
        || paymentModesAnyOf(mode.startsWith, [compact](QLatin1String t) { return compact.startsWith(t); })
        || paymentModesAnyOf(mode.contains, [compact](QLatin1String t) { return compact.contains(t); })
        || paymentModesAnyOf(mode.word, [trimmed](QLatin1String t) { return paymentModesHasWord(trimmed, t); });
}

template <class Keep>
std::vector<PaymentModes::Mode> paymentModesWhere(Keep keep)
{
    std::vector<PaymentModes::Mode> modes;
    for (const PaymentModes::Mode &mode : PaymentModes::all())
        if (keep(mode))
            modes.push_back(mode);
    return modes;
}

} // namespace

namespace PaymentModes {

const std::vector<Mode> &counterModes()
{
    // Filled on the first call and kept from then on, so the returned reference stays valid; the
    // entries are copies of the table's rows.
    static const std::vector<Mode> modes = paymentModesWhere([](const Mode &m) { return m.atCounter; });
    return modes;
}

const std::vector<Mode> &drawers()
{
    static const std::vector<Mode> modes = paymentModesWhere([](const Mode &m) { return m.isDrawer(); });
    return modes;
}

const Mode *ofKey(QStringView key)
{
    for (const Mode &mode : all())
        if (key == QString::fromUtf8(mode.key))
            return &mode;
    return nullptr;
}

const Mode *ofBrand(QStringView brand)
{
    // The last row has an empty brand, which an empty text would otherwise match.
    if (brand.isEmpty())
        return nullptr;
    for (const Mode &mode : all())
        if (brand == QString::fromUtf8(mode.brand))
            return &mode;
    return nullptr;
}

bool hasWord(QStringView text, QStringView word)
{
    return paymentModesHasWord(text, word);
}

QString displayName(QStringView mode)
{
    QStringList names;
    qsizetype start = 0;
    const qsizetype n = mode.size();
    // Running up to n inclusive lets the end of the text close the last piece: "cash, wave" is cut
    // into "cash" and "wave" and shown as "Cash + Wave".
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && mode.at(i) != u',' && mode.at(i) != u'|' && mode.at(i) != u'+')
            continue;
        const QStringView piece = mode.sliced(start, i - start).trimmed();
        start = i + 1;
        if (piece.isEmpty())
            continue;
        const Id id = classify(piece);
        names << (id == Id::Other ? piece.toString() : of(id).nameText());
    }
    // A text made only of separators and blanks leaves no piece, and is shown trimmed but
    // otherwise as written.
    return names.isEmpty() ? mode.trimmed().toString() : names.join(QStringLiteral(" + "));
}

Id classify(QStringView mode)
{
    const QStringView trimmed = mode.trimmed();
    // The compacted view points into this buffer, which must stay alive and unchanged while the
    // rows are tried.
    QVarLengthArray<char16_t, 32> buffer;
    const QStringView compact = paymentModesCompact(trimmed, buffer);
    if (compact.isEmpty())
        return Id::Other;
    // Row order settles a text that fits several rows: "Carte Wave" compacts to "cartewave" and
    // reads as Wave, whose row stands before the card's.
    for (const Mode &row : all())
        if (row.id != Id::Other && paymentModesNames(row, trimmed, compact))
            return row.id;
    return Id::Other;
}

bool labelNames(QStringView label, const Mode &mode)
{
    return paymentModesAnyOf(mode.brandWords,
                             [label](QLatin1String word) { return label.contains(word, Qt::CaseInsensitive); });
}

bool namesCard(QStringView label)
{
    return labelNames(label, of(Id::Card));
}

bool expectsPaymentLink(QStringView label)
{
    for (const Mode &mode : all())
        if (mode.paidByLink && labelNames(label, mode))
            return true;
    return false;
}

const Mode *linkOperator(QStringView link, const QStringList &hostFragments, LinkReading reading)
{
    if (link.isEmpty())
        return nullptr;
    // Kept in a local because the view below may point into it; the any-case words are looked up
    // in it under both readings.
    const QString lower = link.toString().toLower();
    const QStringView read = reading == LinkReading::LowerCased ? QStringView(lower) : link;
    const auto names = [&lower, read, &hostFragments](const Mode &mode) {
        // A row whose host is a setting is judged by the fragments alone. An empty fragment is
        // passed over, since every link contains it.
        if (mode.linkHostIsSetting)
            return std::any_of(hostFragments.begin(), hostFragments.end(), [read](const QString &fragment) {
                return !fragment.isEmpty() && read.contains(fragment);
            });
        return paymentModesAnyOf(mode.linkWordsAnyCase, [&lower](QLatin1String word) { return lower.contains(word); })
            || paymentModesAnyOf(mode.linkWords, [read](QLatin1String word) { return read.contains(word); });
    };
    // A link holding both "checkout" and "orange" goes to the card, though the Orange Money row
    // comes earlier in the table.
    const Mode &card = of(Id::Card);
    if (names(card))
        return &card;
    for (const Mode &mode : all())
        if (mode.id != Id::Card && names(mode))
            return &mode;
    return nullptr;
}

} // namespace PaymentModes
