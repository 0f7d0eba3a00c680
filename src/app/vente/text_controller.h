#pragma once

#include <QObject>
#include <QString>

// The text behind an input field that outlives the field: a tab keeps its
// "Montant reçu" text while its panel is rebuilt. Fields bind to it both ways.
class TextController : public QObject
{
    Q_OBJECT
public:
    explicit TextController(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    // Notifies only on a real change.
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged(m_text);
    }
    void clear() { setText(QString()); }

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};
