#pragma once

#include "platform/image_picker/image_picker.h"

#include <QString>
#include <functional>

class QWidget;

// The sheet that asks where a picture comes from: "Galerie" or "Caméra"
// side by side, under a grab bar and the title when one is given. The
// sheet's content is named `objectName`; it stays open after a choice, for
// the caller to close once the picture has arrived.
void openImageSourceSheet(QWidget *context, const QString &objectName, const QString &title,
                          std::function<void(ImageSource)> chosen);
