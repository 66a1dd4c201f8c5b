#pragma once
// Pictures of the program's resources as Qt images: the JPEG bytes of a resource file decoded,
// and icon image lists cut from a horizontal bitmap strip that is a file or a bitmap resource
// ("$RESOURCE\NEWICONS").
#include <QImage>

#include <string>
#include <vector>

namespace foundation {
class TResourceFile;
}

namespace ui {

// The resource's bytes decoded as a JPEG image. Throws foundation::Exception with the image
// reader's message when the resource cannot be loaded or the bytes are not a JPEG image.
QImage ResourceFileBitmap(foundation::TResourceFile& file);

// An icon image list read from a strip of square icons: every change of FileName clears the list
// and reloads it. The icons are 32-bit images of strip height x strip height pixels, icon i taken
// from x = i * height; a name that gives nothing leaves the list empty.
class TFileImageList {
public:
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& fileName);

    int Count() const { return static_cast<int>(images_.size()); }
    // Width and height of every icon (the strip's height; 0 while empty).
    int Width() const { return size_; }
    int Height() const { return size_; }
    const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }
    const std::vector<QImage>& Images() const { return images_; }

private:
    std::string fileName_;
    int size_ = 0;
    std::vector<QImage> images_;
};

} // namespace ui
