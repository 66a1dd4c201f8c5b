// Bytes read as a catalogue model for its preview only: never a crash or a leak; an object file's
// preview record is kept only when it decodes as a picture, and whatever was kept can be drawn.
#include "app/objects/ObjectCatalogItems.h"
#include "app/shell/Registration.h"
#include "foundation/Streams.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_app_qo3preview";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv); // lives to the end of the process
        app::RegisterAllClasses();
        return true;
    }();
    (void)ready;
    foundation::TOwned<app::TMeshPreviewResource> resource(
        foundation::TBaseObject::New<app::TMeshPreviewResource>(nullptr));
    // No picture lies beside a model of that name.
    resource->ModelPath = "/nonexistent/fuzz.qo3";
    foundation::TMemoryStream model;
    model.Assign(std::vector<std::uint8_t>(data, data + size));
    try {
        resource->ReadModelPreview(model);
    } catch (const std::exception&) {
        // not a model the catalogue knows
    }
    if (resource->Stream && resource->Stream->Size() > 0) {
        if (resource->Picture().isNull()) std::abort(); // a kept record that is no picture
        QImage square(69, 69, QImage::Format_RGB32);
        QPainter painter(&square);
        resource->Draw(painter, 69);
    }
    return 0;
}
