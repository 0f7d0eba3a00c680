/*
 * Builds a column of grab bar, optional heading and two buttons, and opens it as a bottom sheet
 * over context. Both buttons come from one table that pairs an ImageSource with its text and
 * object name, so a further source needs only a row there. A click passes the source to the
 * caller's callback and leaves the sheet open, so the callback can run more than once.
 */
#include "ui/image_source_sheet.h"

#include "ui/modal_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void openImageSourceSheet(QWidget *context, const QString &objectName, const QString &title,
                          std::function<void(ImageSource)> chosen)
{
    auto *content = new QWidget;
    content->setObjectName(objectName);
    content->setMaximumWidth(600);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 10, 24, 24);
    auto *handle = new QFrame(content);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #D0D0D0; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, content);
        heading->setStyleSheet(QStringLiteral("color: #212121; font-size: 18px; font-weight: 700;"));
        heading->setAlignment(Qt::AlignCenter);
        column->addWidget(heading);
    }
    auto *row = new QHBoxLayout;
    const std::pair<ImageSource, std::pair<const char *, const char *>> choices[] = {
        {ImageSource::Gallery, {"Galerie", "galleryButton"}},
        {ImageSource::Camera, {"Caméra", "cameraButton"}},
    };
    for (const auto &[source, texts] : choices) {
        // The text has an accented letter and is read as UTF-8; the object names are plain ASCII.
        auto *button = new QPushButton(QString::fromUtf8(texts.first), content);
        button->setObjectName(QString::fromLatin1(texts.second));
        button->setMinimumSize(140, 90);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #E0E0E0; border-radius: 14px; background: #F5F7FA;"
                                             " font-size: 15px; color: #212121; }"));
        // Each button's lambda holds its own copy of chosen, which therefore outlives this call.
        QObject::connect(button, &QPushButton::clicked, content, [chosen, source = source] {
            if (chosen)
                chosen(source);
        });
        row->addWidget(button);
    }
    column->addLayout(row);
    BottomSheet::open(context, content);
}
