/*
 * Builds the content of a bottom sheet with two tiles and reports the tile clicked to the caller's
 * callback. The tiles and a progress panel share one column, and setProcessing shows one and hides
 * the other. A choice changes nothing in the sheet by itself: the caller switches it to processing
 * and dismisses it.
 */
#include "ui/pictures/image_source_sheet.h"

#include "ui/modal_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The sheet keeps no copy of the callback as a member; each tile's click handler holds its own.
ImageSourceSheet::ImageSourceSheet(const QString &objectName, const QString &title, std::function<void(ImageSource)> chosen)
    : m_title(title)
{
    setObjectName(objectName);
    setMaximumWidth(600);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 10, 24, 24);
    auto *handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #D0D0D0; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    // Without a title no heading is created and m_heading stays null, which setProcessing has to
    // check.
    if (!title.isEmpty()) {
        m_heading = new QLabel(title, this);
        m_heading->setObjectName(QStringLiteral("imageSourceTitle"));
        m_heading->setStyleSheet(QStringLiteral("color: #212121; font-size: 18px; font-weight: 700;"));
        m_heading->setAlignment(Qt::AlignCenter);
        column->addWidget(m_heading);
    }
    m_tiles = new QWidget(this);
    auto *row = new QHBoxLayout(m_tiles);
    row->setContentsMargins(0, 0, 0, 0);
    const std::pair<ImageSource, std::pair<const char *, const char *>> choices[] = {
        {ImageSource::Gallery, {"Galerie", "galleryButton"}},
        {ImageSource::Camera, {"Caméra", "cameraButton"}},
    };
    // The visible text holds an accented letter and is read as UTF-8; the object names are plain
    // ASCII.
    for (const auto &[source, texts] : choices) {
        auto *button = new QPushButton(QString::fromUtf8(texts.first), m_tiles);
        button->setObjectName(QString::fromLatin1(texts.second));
        button->setMinimumSize(140, 90);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #E0E0E0; border-radius: 14px; background: #F5F7FA;"
                                             " font-size: 15px; color: #212121; }"));
        // The source is copied into a capture of its own, since a structured binding cannot be
        // captured directly before C++20 and the loop variable is gone when the click comes.
        QObject::connect(button, &QPushButton::clicked, this, [chosen, source = source] {
            if (chosen)
                chosen(source);
        });
        row->addWidget(button);
    }
    column->addWidget(m_tiles);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("imageProcessing"));
    // The same minimum height as a tile, which limits the jump in the sheet's height when one
    // replaces the other.
    m_progress->setMinimumHeight(90);
    auto *busy = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    bar->setRange(0, 0); // turning: no end is known
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    busy->addWidget(bar, 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("Traitement de l'image en cours..."), m_progress);
    text->setObjectName(QStringLiteral("imageProcessingText"));
    text->setStyleSheet(QStringLiteral("color: #616161; font-size: 14px;"));
    busy->addWidget(text, 0, Qt::AlignHCenter);
    column->addWidget(m_progress);
    m_progress->hide();
}

// Hiding the tiles also prevents a second choice while the first is being handled. Passing false
// brings back the tiles and the title kept in m_title, so the sheet can be used again after a
// failure.
void ImageSourceSheet::setProcessing(bool processing)
{
    m_processing = processing;
    m_tiles->setVisible(!processing);
    m_progress->setVisible(processing);
    if (m_heading)
        m_heading->setText(processing ? QStringLiteral("Chargement...") : m_title);
}

// Looks up the layer that holds the sheet at the time of the call; outside a layer it does
// nothing.
void ImageSourceSheet::dismiss()
{
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done();
}

ImageSourceSheet *openImageSourceSheet(QWidget *context, const QString &objectName, const QString &title,
                                       std::function<void(ImageSource)> chosen)
{
    auto *content = new ImageSourceSheet(objectName, title, std::move(chosen));
    // The guard turns null if the content is destroyed while the sheet opens, so the caller gets
    // null and not a dangling pointer. The same holds for the result: it is a plain pointer, so a
    // caller who keeps it needs a guard of its own.
    QPointer<ImageSourceSheet> guard(content);
    if (!BottomSheet::open(context, content))
        return nullptr;
    return guard;
}
