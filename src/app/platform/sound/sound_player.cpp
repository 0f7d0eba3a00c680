/*
 * Plays a named WAV from the resources through a QSoundEffect of its own, started when it has
 * loaded and deleted when it stops or fails to load.
 */
#include "platform/sound/sound_player.h"

#include "platform/log.h"

#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

QPointer<SoundPlayer> &installedSoundPlayer()
{
    // Becomes null when the installed player is destroyed, so instance() then returns to the
    // fallback.
    static QPointer<SoundPlayer> player;
    return player;
}

} // namespace

SoundPlayer &SoundPlayer::instance()
{
    if (installedSoundPlayer())
        return *installedSoundPlayer();
    static SoundPlayer *fallback = new SoundPlayer;
    return *fallback;
}

void SoundPlayer::setInstance(SoundPlayer *player)
{
    installedSoundPlayer() = player;
}

void SoundPlayer::play(const QString &name)
{
    auto *effect = new QSoundEffect(this);
    effect->setSource(QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(name)));
    effect->setVolume(1.0);
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        // The signal also comes when playing starts; only the stop may delete the effect.
        if (!effect->isPlaying() && effect->status() == QSoundEffect::Ready)
            effect->deleteLater();
    });
    connect(effect, &QSoundEffect::statusChanged, effect, [effect, name] {
        if (effect->status() == QSoundEffect::Ready) {
            effect->play();
        } else if (effect->status() == QSoundEffect::Error) {
            Log::write(QStringLiteral("⚠️ Son indisponible: ") + name);
            effect->deleteLater();
        }
    });
}
