#pragma once

#include <QString>

// Paths of files the application writes from data (barcodes, invoice
// numbers, ids): the name is cleaned to letters, digits, '-', '_' and '.',
// never starts with '.', and must stay inside `directory`.
namespace SafeFileName {

// The cleaned name; `fallback` when nothing usable is left.
QString clean(const QString &name, const QString &fallback = QStringLiteral("fichier"));
// `directory`/clean(name); empty when the result would leave `directory`.
QString inside(const QString &directory, const QString &name, const QString &fallback = QStringLiteral("fichier"));

} // namespace SafeFileName
