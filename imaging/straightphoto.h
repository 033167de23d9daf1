#pragma once

#include "imaging/picturefile.h"

#include <QFuture>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

/// Photos read straight at the size a page prints them, for a print that keeps no
/// temporary copies (a print from the command line): libjpeg-turbo decodes the JPEG
/// scaled down by its DCT (1/2, 1/4 or 1/8, as far as the result stays at least as large
/// as wanted), into sRGB, and its rows are area-averaged into the picture as it is
/// viewed, its EXIF orientation applied. Nothing is written to disk.
namespace imaging::straightphoto {

/// What a file's header says about reading it straight.
struct Check {
    /// A JPEG photo in colour or grey: it is read straight and needs no copy. Other
    /// files (and JPEGs in printing inks) go through the picture reader and their copies.
    bool straight = false;
    /// Why such a photo is refused, in the words that placing it on the board would
    /// use; empty when it can be placed. Damage that only decoding finds shows when it
    /// is read.
    QString refusal;
    /// Refused for its size alone.
    bool tooLarge = false;
};

/// Reads the header only (not the picture data): cheap enough for every placed photo.
Check check(const QString &path);

/// Whether the file starts as a JPEG file does: the first bytes only. Whether it is read
/// straight is for its header (`check`) to say.
bool isJpegFile(const QString &path);

/// Reads a JPEG photo (`Check::straight`) as `loadPicture(path, scaledTo)` gives a
/// picture: about `scaledTo`, keeping its proportions, no larger than the photo; the
/// photo's own size when `scaledTo` is not smaller. Its memory (the scaled rows or, for
/// a photo that turns or mirrors, the scaled picture, and the result) is reserved from
/// the picture decoders' budget first.
PictureLoad load(const QString &path, QSize scaledTo);

/// As `loadPictures`, but every JPEG photo is read straight (`load`), all of them side
/// by side; the other requests are loaded by `loadPictures` meanwhile.
std::vector<PictureLoad> loadPictures(const std::vector<PictureRequest> &requests);
/// What a caller of `startLoading` learns of each picture as soon as it is read, on the
/// thread that read it.
using WhenRead = std::function<void(const PictureRequest &request, const PictureLoad &load)>;
/// Starts reading the pictures as `loadPictures` does, on the shared pool: one result
/// for each request, in order, so that the caller can use each as soon as it is read.
std::vector<QFuture<PictureLoad>> startLoading(const std::vector<PictureRequest> &requests,
                                               const WhenRead &whenRead = {});

/// The DCT scale (1, 2, 4 or 8) for a picture stored at `stored` that is wanted at no
/// less than `wanted` (in the same orientation): the largest at which both sides, rounded
/// up as libjpeg rounds them, stay at least as large as wanted.
int scaleFor(QSize stored, QSize wanted);

} // namespace imaging::straightphoto
