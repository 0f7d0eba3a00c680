#pragma once

#include <QObject>
#include <QString>

// Plays the application's own short sounds ("commande", "terminer"), WAV
// files the build generates into the resources. Each play uses a new
// player that goes once it has finished; a failure is only logged. Tests
// install their own.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr) : QObject(parent) {}

    static SoundPlayer &instance();
    // nullptr restores the default one.
    static void setInstance(SoundPlayer *player);

    virtual void play(const QString &name);
};
