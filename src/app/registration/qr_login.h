#pragma once

#include <QWidget>

// The sign-in by QR code on a wide window. Until the QR exchange exists it
// offers only the switch between "QR Code" and "Téléphone"; "Téléphone"
// opens the telephone sign-in.
class QrLogin : public QWidget
{
    Q_OBJECT
public:
    // `identity` makes every push a fresh screen (the time of the push).
    explicit QrLogin(qint64 identity, QWidget *parent = nullptr);
    qint64 identity() const { return m_identity; }

    void openTelephoneSignIn();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_identity;
};
