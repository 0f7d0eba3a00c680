#pragma once

#include "ui/pictures/image_picker.h"

#include <QList>
#include <QString>
#include <optional>

// A picker that answers as the test says: with a file, a cancel (no path,
// no error) or an error, at once or when the test calls answer().
class ScriptedPicker : public ImagePicker
{
public:
    void pickImage(ImageSource source, const ImagePickOptions &options, QWidget *, Done done) override
    {
        sources << source;
        lastOptions = options;
        pending = std::move(done);
        if (!hold)
            answer();
    }
    void answer()
    {
        Done done = std::move(pending);
        pending = {};
        if (done)
            done(path, error);
    }

    std::optional<QString> path;
    QString error;
    bool hold = false;
    Done pending;
    QList<ImageSource> sources;
    ImagePickOptions lastOptions;
};
