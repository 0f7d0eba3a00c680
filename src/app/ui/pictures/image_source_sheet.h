#pragma once

#include "ui/pictures/image_picker.h"

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

// The sheet that asks where a picture comes from: "Galerie" or "Caméra"
// side by side, under a grab bar and the title when one is given. The
// sheet's content is named `objectName`; it stays open after a choice, for
// the caller to close once the picture has arrived. While the caller marks
// it processing, the tiles give way to a progress mark and "Traitement de
// l'image en cours..." and the title reads "Chargement...".
class ImageSourceSheet : public QWidget
{
    Q_OBJECT
public:
    ImageSourceSheet(const QString &objectName, const QString &title, std::function<void(ImageSource)> chosen);

    void setProcessing(bool processing);
    bool isProcessing() const { return m_processing; }
    // Closes the sheet that holds it.
    void dismiss();

private:
    QString m_title;
    QLabel *m_heading = nullptr;
    QWidget *m_tiles = nullptr;
    QWidget *m_progress = nullptr;
    bool m_processing = false;
};

// Opens the sheet; nothing without a window.
ImageSourceSheet *openImageSourceSheet(QWidget *context, const QString &objectName, const QString &title,
                                       std::function<void(ImageSource)> chosen);
