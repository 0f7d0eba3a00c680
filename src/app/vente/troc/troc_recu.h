#pragma once

#include "home/placeholder_screens.h"
#include "models/document_records.h"

// The barter receipt, shown on one barter record.
class TrocRecu : public PlaceholderScreen
{
    Q_OBJECT
public:
    explicit TrocRecu(const AllTroc &troc, QWidget *parent = nullptr);
    const AllTroc &troc() const { return m_troc; }

private:
    AllTroc m_troc;
};
