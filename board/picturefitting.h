#pragma once

#include <QSize>

#include <optional>

/// Fitting a picture into a slot's box, keeping its proportions. Sizes are twips.
class PictureFitting {
public:
    void setBox(int width, int height)
    {
        boxWidth = width;
        boxHeight = height;
    }
    /// Fits `naturalWidth` x `naturalHeight` into the box. Returns nothing (an error for
    /// the caller) when both natural sizes are 0 or a product leaves the 32-bit range;
    /// the fit members then keep their previous values.
    std::optional<QSize> fit();

    int naturalWidth = 0;
    int naturalHeight = 0;
    int boxWidth = 0;
    int boxHeight = 0;
    int fitWidth = 0;
    int fitHeight = 0;
};

/// The fitting rule as a pure function: wider pictures fill the box width, higher or
/// square ones the box height, and a result higher than the box is fitted to its height.
/// Products in 32-bit signed integers, quotients in double, halves round to even.
std::optional<QSize> fitPicture(int naturalWidth, int naturalHeight, int boxWidth, int boxHeight);
