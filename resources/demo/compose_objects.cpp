// Build tool: composes the demo object catalogue from a text description (resources/demo/objects.txt).
//   valtiro_compose_objects <objects.txt> <output Lib/Objects folder>
//
// The description names each object's file ("Bath.qo3", "!Аксессуары/TowelRail.qo3"), its captions
// and the boxes it is made of (metres, y up). An OBJ object is written as its text with a picture of
// it beside it (the same name with ".jpg"); an object file (".qo3") is the model read back through
// the program's own OBJ import and written by the program's object file writer, with its captions,
// its "cuts tiles" mark and the picture as its preview record. The pictures are drawn from the
// boxes as the catalogue shows models: turned -45 degrees about y and 30 degrees about x.
#include "app/shell/Registration.h"
#include "catalogue/PreviewGen.h"
#include "foundation/FileStreams.h"
#include "foundation/Streams.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TBox {
    std::array<double, 3> Min{}, Max{};
};

struct TObjectDescription {
    std::string File;
    std::string Captions[2]; // Russian, English
    bool CutsTiles = false;
    std::vector<TBox> Boxes;
};

std::vector<TObjectDescription> ParseDescription(std::istream& in) {
    std::vector<TObjectDescription> objects;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "object") {
            objects.emplace_back();
            words >> objects.back().File;
            std::string flag;
            while (words >> flag)
                if (flag == "cuts") objects.back().CutsTiles = true;
            continue;
        }
        if (objects.empty()) throw std::runtime_error("line " + std::to_string(number) + ": no object yet");
        if (word == "caption") {
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            const std::size_t bar = rest.find('|');
            objects.back().Captions[0] = rest.substr(0, bar);
            objects.back().Captions[1] = bar == std::string::npos ? rest : rest.substr(bar + 1);
        } else if (word == "box") {
            TBox box;
            for (double& v : box.Min)
                words >> v;
            for (double& v : box.Max)
                words >> v;
            if (!words)
                throw std::runtime_error("line " + std::to_string(number) + ": a box takes six numbers");
            objects.back().Boxes.push_back(box);
        } else {
            throw std::runtime_error("line " + std::to_string(number) + ": unknown word " + word);
        }
    }
    return objects;
}

// The corners of a box: bit 0 x, bit 1 y, bit 2 z at the maximum.
std::array<double, 3> Corner(const TBox& box, int index) {
    return {(index & 1) ? box.Max[0] : box.Min[0], (index & 2) ? box.Max[1] : box.Min[1],
            (index & 4) ? box.Max[2] : box.Min[2]};
}

// The six faces of a box by their corners, counter-clockwise seen from outside.
constexpr int Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

std::string ObjText(const TObjectDescription& object) {
    std::ostringstream out;
    out << "# " << object.Captions[1] << ", composed from boxes.\n";
    int base = 1;
    for (std::size_t b = 0; b < object.Boxes.size(); ++b) {
        out << "g box" << b + 1 << "\n";
        for (int i = 0; i < 8; ++i) {
            const auto c = Corner(object.Boxes[b], i);
            out << "v " << c[0] << ' ' << c[1] << ' ' << c[2] << "\n";
        }
        for (const auto& face : Faces)
            out << "f " << base + face[0] << ' ' << base + face[1] << ' ' << base + face[2] << ' '
                << base + face[3] << "\n";
        base += 8;
    }
    return out.str();
}

// The picture: the faces turned as the catalogue turns models, drawn from the back to the front
// with a light from the upper left.
QImage Picture(const TObjectDescription& object, int size) {
    const double ay = -M_PI / 4, ax = M_PI / 6;
    auto turn = [&](const std::array<double, 3>& p) {
        const double x1 = p[0] * std::cos(ay) + p[2] * std::sin(ay);
        const double z1 = -p[0] * std::sin(ay) + p[2] * std::cos(ay);
        const double y2 = p[1] * std::cos(ax) - z1 * std::sin(ax);
        const double z2 = p[1] * std::sin(ax) + z1 * std::cos(ax);
        return std::array<double, 3>{x1, y2, z2};
    };
    struct TFace {
        std::array<std::array<double, 3>, 4> Points;
        double Depth, Light;
    };
    std::vector<TFace> faces;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const TBox& box : object.Boxes)
        for (const auto& face : Faces) {
            TFace f{};
            for (int k = 0; k < 4; ++k) {
                f.Points[k] = turn(Corner(box, face[k]));
                minX = std::min(minX, f.Points[k][0]);
                maxX = std::max(maxX, f.Points[k][0]);
                minY = std::min(minY, f.Points[k][1]);
                maxY = std::max(maxY, f.Points[k][1]);
            }
            const auto& a = f.Points[0];
            const auto& b = f.Points[1];
            const auto& c = f.Points[2];
            const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
            const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
            double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (len <= 0 || nz / len <= 0) continue; // facing away
            nx /= len, ny /= len, nz /= len;
            f.Light = std::clamp(0.35 + 0.65 * (-0.4 * nx + 0.6 * ny + 0.7 * nz), 0.0, 1.0);
            f.Depth = (f.Points[0][2] + f.Points[1][2] + f.Points[2][2] + f.Points[3][2]) / 4;
            faces.push_back(f);
        }
    std::sort(faces.begin(), faces.end(), [](const TFace& a, const TFace& b) { return a.Depth < b.Depth; });
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const double extent = std::max(maxX - minX, maxY - minY);
    const double scale = extent > 0 ? size * 0.85 / extent : 1;
    const double offsetX = (size - (maxX - minX) * scale) / 2, offsetY = (size - (maxY - minY) * scale) / 2;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const TFace& f : faces) {
        QPolygonF polygon;
        for (const auto& p : f.Points)
            polygon << QPointF(offsetX + (p[0] - minX) * scale, size - offsetY - (p[1] - minY) * scale);
        const int grey = static_cast<int>(120 + 130 * f.Light);
        painter.setPen(QPen(QColor(90, 96, 104), 1));
        painter.setBrush(QColor(grey, grey, std::min(255, grey + 6)));
        painter.drawPolygon(polygon);
    }
    painter.end();
    return image;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Compose(const TObjectDescription& object, const fs::path& folder) {
    const fs::path file = folder / object.File;
    const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(Picture(object, 256), 100);
    const std::string obj = ObjText(object);
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".obj") {
        WriteBytes(file, obj);
        WriteBytes(fs::path(file).replace_extension(".jpg"), std::string(jpeg.begin(), jpeg.end()));
        return;
    }
    if (extension != ".qo3") throw std::runtime_error(object.File + ": only .obj and .qo3 are composed");
    foundation::TOwned<scene::TMeshObject> mesh(foundation::TBaseObject::New<scene::TMeshObject>(nullptr));
    foundation::TMemoryStream text;
    text.Assign(std::vector<std::uint8_t>(obj.begin(), obj.end()));
    scene::LoadMeshFromStream(mesh.get(), text, 0, fs::path(file).replace_extension(".obj").string());
    mesh->SetName(file.filename().string());
    mesh->CutsTiles = object.CutsTiles ? 1 : 0;
    for (int language = 0; language < 2; ++language)
        mesh->ItemInfo->SetCaption(language, object.Captions[language]);
    mesh->ItemInfo->DropPreview();
    mesh->ItemInfo->PreviewStream().Assign(jpeg);
    fs::create_directories(file.parent_path());
    scene::SaveObjectFile(mesh.get(), file.string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: valtiro_compose_objects <objects.txt> <output folder>\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        app::RegisterAllClasses();
        // No preview renderer: the writer keeps the pictures drawn here.
        scene::SetMeshPreviewRenderer(nullptr);
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
        for (const TObjectDescription& object : ParseDescription(in))
            Compose(object, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
