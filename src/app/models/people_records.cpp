/*
 * Ties the members of the people, account, rights and device records to the field numbers they are
 * stored under, and works out a customer's discount. Each adapter hands its base class the
 * record's type id and a table of rows: number, member, kind. The kind carries the header's
 * contract, Text for a required field and OptionalText for one that may be absent, so a change
 * there must be made here too.
 */
#include "models/people_records.h"

#include "core/money/lenient_amount.h"

#include <algorithm>

// Fields 8 to 15 are OptionalText, so a record without them still reads; the first eight must be
// present.
AllUserAdapter::AllUserAdapter()
    : TableAdapter(AllUser::typeId, {
          {0, &AllUser::uid, FieldKind::Text},
          {1, &AllUser::nom, FieldKind::Text},
          {2, &AllUser::avatar, FieldKind::Text},
          {3, &AllUser::telephone, FieldKind::Text},
          {4, &AllUser::email, FieldKind::Text},
          {5, &AllUser::role, FieldKind::Text},
          {6, &AllUser::auteur, FieldKind::Text},
          {7, &AllUser::actif, FieldKind::Text},
          {8, &AllUser::token, FieldKind::OptionalText},
          {9, &AllUser::convention, FieldKind::OptionalText},
          {10, &AllUser::matricule, FieldKind::OptionalText},
          {11, &AllUser::genre, FieldKind::OptionalText},
          {12, &AllUser::dateNaissance, FieldKind::OptionalText},
          {13, &AllUser::droits, FieldKind::OptionalText},
          {14, &AllUser::remise, FieldKind::OptionalText},
          {15, &AllUser::pointDeVenteIds, FieldKind::OptionalText}
      })
{
}

AllConfigAdapter::AllConfigAdapter()
    : TableAdapter(AllConfig::typeId, {
          {0, &AllConfig::cid, FieldKind::Text},
          {1, &AllConfig::uid, FieldKind::Text},
          {2, &AllConfig::role, FieldKind::Text},
          {3, &AllConfig::pass, FieldKind::Text},
          {4, &AllConfig::telephone, FieldKind::Text},
          {5, &AllConfig::nom, FieldKind::Text},
          {6, &AllConfig::avatar, FieldKind::Text}
      })
{
}

UserDroitsAdapter::UserDroitsAdapter()
    : TableAdapter(UserDroits::typeId, {
          {0, &UserDroits::uid, FieldKind::Text},
          {1, &UserDroits::droitsJson, FieldKind::Text}
      })
{
}

// isCurrent is a plain bool with no empty state, hence Boolean: a stored record must carry it even
// though new objects start at false.
AllDeviceAdapter::AllDeviceAdapter()
    : TableAdapter(AllDevice::typeId, {
          {0, &AllDevice::deviceId, FieldKind::Text},
          {1, &AllDevice::name, FieldKind::Text},
          {2, &AllDevice::shopId, FieldKind::OptionalText},
          {3, &AllDevice::added, FieldKind::OptionalText},
          {4, &AllDevice::deviceInfo, FieldKind::OptionalText},
          {5, &AllDevice::isCurrent, FieldKind::Boolean},
          {6, &AllDevice::reserved6, FieldKind::OptionalText},
          {7, &AllDevice::reserved7, FieldKind::OptionalText},
          {8, &AllDevice::reserved8, FieldKind::OptionalText}
      })
{
}

double AllUser::remisePercent() const
{
    // An absent discount takes the same path as an empty text, so both end as 0.
    const std::optional<double> value = LenientAmount::read(remise.value_or(QString()));
    if (!value)
        return 0.0;
    // The bounds keep a reduced price between nothing and the full price: "150" gives 100 and "-5"
    // gives 0.
    return std::clamp(*value, 0.0, 100.0);
}
