#pragma once

#include "crm/convention/create_convention.h"

#include <optional>

class QLineEdit;

// "Nouvelle IPM", "Modifier Assurance"...: creates or edits one payer scheme
// of a pharmacy. The convention form with a type, a coverage percentage and
// an edit mode; it closes with true once the scheme is stored.
class CreateIac : public CreateConvention
{
    Q_OBJECT
public:
    // `type` as the list passes it ("ipm", "assurance", "Convention") or the
    // edited scheme's own; it is stored exactly as given.
    CreateIac(std::optional<AllConvention> scheme, const QString &type, QWidget *parent = nullptr);

    // Empty when the typed percentage passes (an empty one does); else the
    // message to show under it.
    static QString checkPercentage(const QString &text);
    // The typed percentage as a number: nothing when empty, NaN when it
    // does not read; blanks anywhere are ignored ("1 00" is 100).
    static std::optional<double> readPercentage(const QString &text);
    // A stored percentage as the form shows it, unrounded ("80", "12.5").
    static QString shownPercentage(const std::optional<double> &percent);
    static QString successText(const QString &type, bool editing);

protected:
    void addExtraInputs(QVBoxLayout *mainCard) override;
    bool checkExtraInputs() override;
    QString completeRecord(AllConvention &record) override;

private:
    static Texts textsFor(const QString &type, bool editing);

    QString m_type;
    std::optional<double> m_storedPercent;
    QLineEdit *m_percent = nullptr;
};
