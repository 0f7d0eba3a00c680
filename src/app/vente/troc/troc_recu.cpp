#include "vente/troc/troc_recu.h"

TrocRecu::TrocRecu(const AllTroc &troc, QWidget *parent)
    : PlaceholderScreen(QStringLiteral("TrocRecu"), QStringLiteral("Reçu de troc"), parent)
    , m_troc(troc)
{
    addCloseButton();
}
