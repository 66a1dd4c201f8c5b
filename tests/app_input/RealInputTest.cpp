// The program as users get it, driven by real input: the built program runs as a process of its own
// on an X server the test starts for itself, xdotool moves the pointer, presses the buttons and
// types, and what the program shows is read back from the screen. The road: the default room and the room
// after a plan-shape change, a tile dragged from the catalogue (then from the tile set) onto a wall and onto
// the floor (Qt's own drag, the one a user does), room sizes typed moving with Tab, an angle set on one
// surface before another is clicked, a view preset, the calculation window, saving, opening the file again
// and the quit. The saved project is read back with the program's own libraries: the room's sizes, the rows
// on each surface, the angles and the calculated quantities against the laid cells. The usage log of every
// run must hold no error line.
//
// VALTIRO_INPUT_LAST_STEP names a step after which the road stops (while working on the road).
//
// Each step is its own check with its own message. A step that fails because of a fault known
// today is listed in known-faults.txt: it is reported and does not fail the test; a listed step
// that passes is reported too, to be taken off the list. After a step that ended the program, the
// next part of the road starts it again.
#include "RealProjectFixture.h"

#include "catalogue/Compute.h"
#include "common/LogPacks.h"
#include "common/QtTestEnvironment.h"
#include "foundation/TextFile.h"
#include "geometry/Contours.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxShape.h"
#include "tiling/SimpleBox.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

// Other files of the road take the fixture below with VALTIRO_REAL_INPUT_FIXTURE_ONLY defined: the
// program's environment and this file's road are then left out.
#ifndef VALTIRO_REAL_INPUT_FIXTURE_ONLY
VALTIRO_QT_TEST_ENVIRONMENT("app_input_tests")
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- the display --------------------------------------------------------------------------------

// Keeps the harness's own events flowing (the program's process, the screen) for a while.
void Pause(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The X server of the test, its own: no other test's window or pointer can come between. The
// harness reads its screen and speaks to it through xcb; the tools and the program get its name.
class TDisplay {
public:
    ~TDisplay() { Stop(); }
    // Starts Xvfb; an error when it cannot.
    std::string Start() {
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(20000)) return "no Xvfb (scripts/setup-deps.sh installs it)";
        QByteArray number;
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!number.contains('\n') && Clock::now() < until && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(200);
            number += server_.readAllStandardOutput();
        }
        if (!number.contains('\n')) return "Xvfb gave no display";
        name_ = ":" + QString::fromLatin1(number.trimmed());
        connection_ = xcb_connect(name_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return "no connection to the display " + name_.toStdString();
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        return {};
    }
    // Stopped, the display is gone: the next test starts one of its own.
    void Stop() {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        screen_ = nullptr;
        name_.clear();
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished(5000);
        }
        // The next test of the road starts a display of its own.
        name_.clear();
    }
    const QString& Name() const { return name_; }
    // The whole screen.
    QImage Grab() {
        if (!connection_) return {};
        const std::uint16_t w = screen_->width_in_pixels, h = screen_->height_in_pixels;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, w, h, ~0u), nullptr);
        if (!reply) return {};
        // Depth 24 in 32-bit pixels, blue first: the layout of QImage::Format_RGB32.
        QImage picture(w, h, QImage::Format_RGB32);
        const std::uint8_t* data = xcb_get_image_data(reply);
        if (xcb_get_image_data_length(reply) >= w * h * 4)
            for (int y = 0; y < h; ++y)
                std::memcpy(picture.scanLine(y), data + std::size_t(y) * w * 4, std::size_t(w) * 4);
        free(reply);
        return picture;
    }
    // What a window's close button does under a window manager: WM_DELETE_WINDOW to the window.
    void AskToClose(const std::string& id) {
        if (!connection_) return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(std::stoul(id));
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    QProcess server_;
    QString name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

TDisplay& Display() {
    static TDisplay display;
    return display;
}

// The environment of what runs on the test's display.
QProcessEnvironment DisplayEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", Display().Name());
    env.remove("WAYLAND_DISPLAY");
    return env;
}

// Runs a tool and answers its standard output; empty when it failed.
std::string Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.setProcessEnvironment(DisplayEnvironment());
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exitCode) *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput().toStdString();
}

bool XdotoolThere() {
    int code = 0;
    Run("xdotool", {"version"}, &code);
    return code == 0;
}

void Xdo(const QStringList& arguments) {
    Run("xdotool", arguments);
}
void MoveTo(QPoint at) {
    Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
}
void ClickAt(QPoint at) {
    MoveTo(at);
    Pause(80);
    Xdo({"click", "1"});
}
void Key(const QString& keys) {
    Xdo({"key", "--delay", "40", keys});
}
void Type(const QString& text) {
    Xdo({"type", "--delay", "30", text});
}

// The pointer moved in steps while the button is held: a drag as a hand makes it. A key given is
// pressed half-way and let go after the drop.
void DragTo(QPoint from, QPoint to, const QString& holdKey = {}) {
    MoveTo(from);
    Pause(150);
    Xdo({"mousedown", "1"});
    Pause(150);
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        MoveTo(from + (to - from) * i / steps);
        Pause(30);
        if (i == steps / 2 && !holdKey.isEmpty()) {
            Xdo({"keydown", holdKey});
            Pause(100);
        }
    }
    // The view answers the drag over it before the drop.
    MoveTo(to + QPoint(1, 1));
    Pause(300);
    MoveTo(to);
    Pause(300);
    Xdo({"mouseup", "1"});
    if (!holdKey.isEmpty()) {
        Pause(300);
        Xdo({"keyup", holdKey});
    }
}

struct TWindow {
    std::string id, name;
    QRect rect;
};

std::vector<TWindow> VisibleWindowsOf(qint64 pid) {
    std::vector<TWindow> windows;
    std::istringstream ids(Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}));
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        TWindow window{id, Run("xdotool", {"getwindowname", QString::fromStdString(id)}), {}};
        while (!window.name.empty() && window.name.back() == '\n')
            window.name.pop_back();
        std::istringstream shell(
            Run("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(id)}));
        int x = 0, y = 0, w = 0, h = 0;
        for (std::string line; std::getline(shell, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") x = value;
            if (key == "Y") y = value;
            if (key == "WIDTH") w = value;
            if (key == "HEIGHT") h = value;
        }
        window.rect = QRect(x, y, w, h);
        if (w > 1 && h > 1) windows.push_back(window);
    }
    return windows;
}

QImage Screen() {
    return Display().Grab();
}

// --- reading the picture ------------------------------------------------------------------------

bool Near(QRgb pixel, QColor colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}
int Brightness(QRgb pixel) {
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}
bool White(QRgb pixel) {
    return qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250;
}

// The colours of the program's theme and of the demo catalogue's first tile.
const QColor selectionBlue(79, 162, 213);
const QColor hotSelectionBlue(136, 186, 213); // the pressed switch button while it keeps the hover
const QColor presetOrange(200, 90, 0);
const QColor clay(184, 92, 55);

// Pixels of the colour's shade (its proportions of red, green and blue, whatever the light made of
// its brightness) inside the rectangle.
int PixelsOfShade(const QImage& picture, const QRect& area, const QColor& colour) {
    const double total = colour.red() + colour.green() + colour.blue();
    const double want[3] = {colour.red() / total, colour.green() / total, colour.blue() / total};
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const double sum = qRed(pixel) + qGreen(pixel) + qBlue(pixel);
            if (sum < 60) continue;
            if (std::abs(qRed(pixel) / sum - want[0]) < 0.015 &&
                std::abs(qGreen(pixel) / sum - want[1]) < 0.015 &&
                std::abs(qBlue(pixel) / sum - want[2]) < 0.015)
                ++count;
        }
    return count;
}

// The pixel of the colour's shade nearest to the point; empty when there is none.
std::optional<QPoint> NearestOfShade(const QImage& picture, const QRect& area, const QColor& colour,
                                     QPoint to) {
    std::optional<QPoint> best;
    long bestDistance = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (PixelsOfShade(picture, QRect(x, y, 1, 1), colour) == 1 &&
                PixelsOfShade(picture, QRect(x - 1, y - 1, 3, 3), colour) == 9) {
                const long d = long(x - to.x()) * (x - to.x()) + long(y - to.y()) * (y - to.y());
                if (!best || d < bestDistance) {
                    best = QPoint(x, y);
                    bestDistance = d;
                }
            }
    return best;
}

// Groups of pixels near the colour (pixels closer than the gap join a group): their boxes, top first.
std::vector<QRect> GroupsOf(const QImage& picture, const QRect& area, const QColor& colour, int tolerance,
                            int gap) {
    std::vector<QRect> groups;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!Near(picture.pixel(x, y), colour, tolerance)) continue;
            const QRect pixel(x, y, 1, 1);
            auto joined = std::find_if(groups.begin(), groups.end(), [&](const QRect& g) {
                return g.adjusted(-gap, -gap, gap, gap).intersects(pixel);
            });
            if (joined == groups.end())
                groups.push_back(pixel);
            else
                *joined |= pixel;
        }
    std::sort(groups.begin(), groups.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return groups;
}

// The one-line edit boxes inside the rectangle (a grey frame around a white inside, 12 to 34 pixels
// high and at most 120 wide), top first.
std::vector<QRect> EditBoxes(const QImage& picture, const QRect& area) {
    std::vector<QRect> boxes;
    auto frame = [&](int x, int y) {
        const QRgb p = picture.pixel(x, y);
        return std::abs(qRed(p) - qGreen(p)) <= 2 && std::abs(qGreen(p) - qBlue(p)) <= 2 && qRed(p) >= 120 &&
               qRed(p) <= 210;
    };
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right();) {
            if (!frame(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 <= area.right() && frame(end + 1, y))
                ++end;
            const int width = end - x + 1;
            // Below the top line (and its inner shade) the inside is white.
            int white = 0;
            for (int i = x + 2; i < end - 1 && y + 3 <= area.bottom(); ++i)
                white += White(picture.pixel(i, y + 3)) ? 1 : 0;
            if (width >= 30 && width <= 120 && white >= (width - 4) * 9 / 10) {
                // The bottom line, down the inside's left edge (the text starts further in).
                int bottom = y + 3;
                while (bottom <= area.bottom() && bottom - y <= 40 && !frame(x + 1, bottom))
                    ++bottom;
                const QRect box(x, y, width, bottom - y + 1);
                const bool known = std::any_of(boxes.begin(), boxes.end(),
                                               [&](const QRect& b) { return b.intersects(box); });
                if (!known && box.height() >= 12 && box.height() <= 34) boxes.push_back(box);
            }
            x = end + 1;
        }
    std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    return boxes;
}

// The share of the rectangle's pixels (every second one) that differ between two pictures.
double Changed(const QImage& before, const QImage& after, const QRect& area) {
    int changed = 0, samples = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++samples)
            changed += Near(before.pixel(x, y), QColor::fromRgb(after.pixel(x, y)), 12) ? 0 : 1;
    return samples ? double(changed) / samples : 0;
}

// --- known faults -------------------------------------------------------------------------------

std::set<std::string> KnownFaults() {
    std::set<std::string> names;
    std::string text;
    if (const char* given = std::getenv("VALTIRO_KNOWN_FAULTS")) {
        text = given;
        for (char& c : text)
            if (c == ',' || c == ';') c = '\n';
    } else {
        std::ifstream in(VALTIRO_KNOWN_FAULTS_FILE);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('#'));
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty()) names.insert(line);
    }
    return names;
}

// --- the program as a process -------------------------------------------------------------------

// The modules in the order of the switch bar.
enum { modFloorPlan = 0, modTiling = 1, modView = 3, modPrint = 4 };

class RealInput : public apptest::RealProjectTest {
protected:
    // Beside what the fixture keeps in its folder: the program's folder and the projects.
    fs::path program = temp.path / "program";
    fs::path projects = temp.path / "projects";
    // The addresses the program asked the desktop to open, one a line.
    fs::path opened = temp.path / "opened.txt";
    ShortTempFolder runtime;
    std::unique_ptr<QProcess> process;
    int runs = 0;
    std::string mainId;
    QRect mainRect;
    // The switch bar: its left end and one button's width, as found at the first start.
    int barLeft = -1, tabWidth = 0;
    QRect tabBand;

    struct TResult {
        std::string step, error;
        bool known = false;
    };
    std::vector<TResult> results;
    std::set<std::string> known = KnownFaults();

    void SetUp() override {
        apptest::RealProjectTest::SetUp();
        std::string missing = Display().Name().isEmpty() ? Display().Start() : std::string();
        if (missing.empty() && !XdotoolThere()) missing = "no xdotool (scripts/setup-deps.sh installs it)";
        if (!missing.empty()) {
            if (std::getenv("VALTIRO_REQUIRE_GL")) FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        fs::create_directories(program);
        fs::copy(VALTIRO_INSTALLED_LIB, program / "Lib", fs::copy_options::recursive);
        WriteWholeFile(program / "conf.ini",
                       "[Common]\nLanguage=1\nRecoverEnabled=0\n[Project]\nUpdateMode=0\n");
        fs::create_directories(projects);
        for (const char* folder : {"data", "config", "cache", "bin"}) {
            fs::create_directories(temp.path / folder);
            fs::permissions(temp.path / folder, fs::perms::owner_all);
        }
        // The desktop's cache tools the file type registration calls: stand-ins that do nothing.
        for (const char* tool : {"update-desktop-database", "update-mime-database", "xdg-mime"}) {
            WriteWholeFile(temp.path / "bin" / tool, "#!/bin/sh\nexit 0\n");
            fs::permissions(temp.path / "bin" / tool, fs::perms::owner_all);
        }
        // What the program asks the desktop to open is written down instead.
        WriteWholeFile(temp.path / "bin" / "xdg-open",
                       "#!/bin/sh\necho \"$@\" >> \"" + opened.string() + "\"\n");
        fs::permissions(temp.path / "bin" / "xdg-open", fs::perms::owner_all);
    }
    void TearDown() override {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
        Display().Stop();
        apptest::RealProjectTest::TearDown();
    }

    bool Running() const { return process && process->state() == QProcess::Running; }
    std::string HowItEnded() {
        if (!process) return "the program was not started";
        std::string text = process->exitStatus() == QProcess::CrashExit
                               ? "the program crashed"
                               : "the program ended with exit code " + std::to_string(process->exitCode());
        const std::string output = ReadWholeFile(temp.path / ("run" + std::to_string(runs) + ".txt"));
        if (!output.empty())
            text += "; its last output:\n" + output.substr(output.size() > 1500 ? output.size() - 1500 : 0);
        return text;
    }

    // --- steps

    // What a step does to the program besides its own work.
    enum class TKind { Runs, Starts, Ends };
    // A step that needs one of the given steps to have passed is not run without, and then fails
    // as they did (a known fault's failure stays known).
    bool Passed(const std::string& step) const {
        return std::any_of(results.begin(), results.end(),
                           [&](const TResult& r) { return r.step == step && r.error.empty(); });
    }
    bool Unmet(const std::string& name, const std::vector<std::string>& needs) {
        if (needs.empty() ||
            std::any_of(needs.begin(), needs.end(), [&](const std::string& n) { return Passed(n); }))
            return false;
        std::string list;
        bool allKnown = true;
        for (const std::string& n : needs) {
            list += (list.empty() ? "" : " or ") + n;
            allKnown &= known.count(n) != 0;
        }
        results.push_back({name, "not run: needs " + list, allKnown || known.count(name) != 0});
        std::printf("[ step ] %-32s not run: needs %s\n", name.c_str(), list.c_str());
        return true;
    }
    // Runs one step: its error, or none. The program gone after it is an error of the step (unless
    // the step ends it).
    void Step(const std::string& name, const std::function<std::string()>& step, TKind kind = TKind::Runs,
              const std::vector<std::string>& needs = {}) {
        if (stopped || Unmet(name, needs)) return;
        std::string error;
        if (kind != TKind::Starts && !Running()) error = "the program is not running";
        if (error.empty()) error = step();
        if (kind != TKind::Ends) {
            if (error.empty() && !Running()) error = HowItEnded();
            if (error.empty()) error = UnexpectedWindows();
        }
        const bool isKnown = known.count(name) != 0;
        results.push_back({name, error, isKnown});
        const char* verdict = error.empty() ? (isKnown ? "PASSES (known fault gone?)" : "ok")
                                            : (isKnown ? "fails (known fault)" : "FAILS");
        std::printf("[ step ] %-32s %s%s%s\n", name.c_str(), verdict, error.empty() ? "" : ": ",
                    error.c_str());
        std::fflush(stdout);
        if (!error.empty()) KeepScreen(name);
        if (const char* last = std::getenv("VALTIRO_INPUT_LAST_STEP"); last && name == last) stopped = true;
    }
    bool stopped = false;
    void KeepScreen(const std::string& name) {
        fs::create_directories(VALTIRO_INPUT_FAILURES);
        Screen().save(QString::fromStdString((fs::path(VALTIRO_INPUT_FAILURES) / (name + ".png")).string()));
    }

    // Starts the program on the program folder (again after it went): the main window up, the
    // first start's software-emulation notice answered.
    std::string Start() {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
        ++runs;
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = DisplayEnvironment();
        env.insert("VALTIRO_PROGRAM_DIR", QString::fromStdString(program.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((temp.path / "data").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((temp.path / "config").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((temp.path / "cache").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path.string()));
        env.insert("PATH", QString::fromStdString((temp.path / "bin").string()) + ":" + env.value("PATH"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(
            QString::fromStdString((temp.path / ("run" + std::to_string(runs) + ".txt")).string()));
        process->setWorkingDirectory(QString::fromStdString(temp.path.string()));
        process->start(VALTIRO_PROGRAM, {});
        if (!process->waitForStarted(30000)) return "the program did not start";
        mainId.clear();
        mainRect = QRect();
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until && Running()) {
            // The main window: the largest of the program's windows with its title (a message box
            // may carry the title too).
            for (const TWindow& window : VisibleWindowsOf(process->processId()))
                if (window.name.find("Valtiro WEB") != std::string::npos && window.rect.width() >= 800 &&
                    window.rect.height() >= 600 &&
                    window.rect.width() * window.rect.height() > mainRect.width() * mainRect.height()) {
                    mainId = window.id;
                    mainRect = window.rect;
                }
            if (!mainId.empty()) break;
            Pause(200);
        }
        if (mainId.empty()) return Running() ? "no main window in 60 s" : HowItEnded();
        // The notice comes once the first frame is drawn.
        if (!WaitFor([&] { return ActiveTab().has_value() || !Others().empty(); }, 30000))
            return "the switch bar did not show";
        // It says so once: a start after the first asks nothing.
        WaitFor([&] { return !Others().empty(); }, 20000);
        const std::vector<TWindow> asked = Others();
        for (const TWindow& box : asked)
            Answer(box);
        if (runs > 1)
            results.push_back({"start-again-asks-nothing",
                               asked.empty() ? "" : "a question came at start " + std::to_string(runs),
                               known.count("start-again-asks-nothing") != 0});
        if (!WaitFor([&] { return ActiveTab().has_value(); }, 20000)) return "the switch bar did not show";
        if (barLeft < 0) {
            const QRect tab = *ActiveTab();
            barLeft = tab.left();
            tabWidth = tab.width();
            tabBand = QRect(mainRect.left(), tab.top(), tab.left() - mainRect.left(), tab.height());
        }
        return {};
    }

    // The program's visible windows other than the main window.
    std::vector<TWindow> Others() {
        std::vector<TWindow> others;
        if (!process) return others;
        for (TWindow& window : VisibleWindowsOf(process->processId()))
            if (window.id != mainId && !window.name.empty()) others.push_back(window);
        return others;
    }
    // A question answered with its default button.
    void Answer(const TWindow& box) {
        MoveTo(box.rect.center());
        Pause(150);
        Key("Return");
        Pause(400);
    }
    // Any window still standing beside the main one after a step is an error; it is answered.
    std::string UnexpectedWindows() {
        PointerAside(); // no hint shown for what the pointer rests on
        Pause(300);
        std::string error;
        for (const TWindow& window : Others()) {
            error += (error.empty() ? "a window came up: \"" : ", \"") + window.name + "\"";
            Answer(window);
        }
        return error;
    }

    template <class F>
    bool WaitFor(F&& condition, int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (condition()) return true;
            if (!Running()) return false;
            Pause(100);
        }
        return condition();
    }

    // The pointer over a bare part of the window, so that nothing shows its hover colour.
    void PointerAside() {
        MoveTo(QPoint(mainRect.left() + 3, mainRect.bottom() - 3));
        Pause(100);
    }

    // --- the main window's parts, from its picture

    // The switch bar's pressed button: the highest long run of the selection blue.
    std::optional<QRect> ActiveTab(const QImage& picture) {
        for (int y = mainRect.top(); y < mainRect.top() + 150 && y < picture.height(); ++y) {
            int start = -1;
            for (int x = mainRect.left(); x <= mainRect.right() + 1; ++x) {
                const bool blue = x <= mainRect.right() && (Near(picture.pixel(x, y), selectionBlue, 8) ||
                                                            Near(picture.pixel(x, y), hotSelectionBlue, 8));
                if (blue && start < 0) start = x;
                if (!blue && start >= 0) {
                    if (x - start >= 100) {
                        int bottom = y;
                        while (bottom + 1 < picture.height() &&
                               picture.pixel(start + 2, bottom + 1) == picture.pixel(start + 2, y))
                            ++bottom;
                        return QRect(start, y, x - start, bottom - y + 1);
                    }
                    start = -1;
                }
            }
        }
        return std::nullopt;
    }
    std::optional<QRect> ActiveTab() {
        PointerAside();
        return ActiveTab(Screen());
    }
    int ActiveModule(const QImage& picture) {
        const std::optional<QRect> tab = ActiveTab(picture);
        if (!tab || tabWidth <= 0) return -1;
        return (tab->left() - barLeft + tabWidth / 2) / tabWidth;
    }
    int ActiveModule() {
        PointerAside();
        return ActiveModule(Screen());
    }
    std::string SwitchTo(int module) {
        // The module shown and the picture the switch is told by come from one look at the
        // screen: the program may switch by itself in between (a restored project brings its own
        // module back a moment after the start).
        PointerAside();
        const QImage before = Screen();
        if (ActiveModule(before) == module) return {};
        const QRect panel(mainRect.left(), tabBand.bottom() + 1, mainRect.width(),
                          mainRect.bottom() - tabBand.bottom() - 1);
        ClickAt(QPoint(barLeft + module * tabWidth + tabWidth / 2, tabBand.center().y()));
        if (!WaitFor([&] { return ActiveModule() == module; }, 20000))
            return "the switch to module " + std::to_string(module) + " did not take";
        // The button shows pressed at once; the module's panels come when the switch is done,
        // which may take a while on a busy machine.
        PointerAside();
        if (!WaitFor([&] { return Changed(before, Screen(), panel) > 0.05; }, 30000))
            return "module " + std::to_string(module) + "'s panels did not show";
        Pause(500);
        return {};
    }
    // The toolbar's buttons left of the switch bar, in order: the menu button, New, Open, Save,
    // Undo, Redo, Calculation, ...
    std::vector<QPoint> ToolbarButtons() {
        const QImage picture = Screen();
        std::vector<QPoint> centres;
        int start = -1, last = -1;
        for (int x = tabBand.left(); x <= tabBand.right() + 1; ++x) {
            bool dark = false;
            for (int y = tabBand.top(); y <= tabBand.bottom() && x <= tabBand.right() && !dark; ++y)
                dark = Brightness(picture.pixel(x, y)) < 200;
            if (dark) {
                if (start < 0) start = x;
                last = x;
            } else if (start >= 0 && x - last > 5) {
                centres.emplace_back((start + last) / 2, tabBand.center().y());
                start = -1;
            }
        }
        return centres;
    }
    // The view: the widest run of white below the switch bar, down to the window's bottom.
    QRect ViewRect(const QImage& picture) {
        const int y = tabBand.bottom() + 6;
        int bestStart = 0, bestLength = 0;
        for (int x = mainRect.left(), start = -1; x <= mainRect.right() + 1; ++x) {
            const bool white = x <= mainRect.right() && White(picture.pixel(x, y));
            if (white && start < 0) start = x;
            if (!white && start >= 0) {
                if (x - start > bestLength) {
                    bestStart = start;
                    bestLength = x - start;
                }
                start = -1;
            }
        }
        return QRect(bestStart, tabBand.bottom() + 1, bestLength, mainRect.bottom() - tabBand.bottom() - 1);
    }
    // The room as the view draws it: the box of what is not white inside the view.
    QRect RoomRect(const QImage& picture, const QRect& view) {
        QRect box;
        const QRect inside = view.adjusted(3, 3, -3, -3);
        // The program's logo stands 5 px in from the view's bottom-right corner: no part of the room.
        static const QSize logo =
            QImage(QStringLiteral(VALTIRO_SOURCE_DIR "/resources/pictures/logo.png")).size();
        const QRect logoCorner(view.right() - 5 - logo.width() - 2, view.bottom() - 5 - logo.height() - 2,
                               logo.width() + 10, logo.height() + 10);
        for (int y = inside.top(); y <= inside.bottom(); y += 2)
            for (int x = inside.left(); x <= inside.right(); x += 2)
                if (Brightness(picture.pixel(x, y)) < 235 && !logoCorner.contains(x, y))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    QRect LeftPanel(const QImage& picture) {
        const QRect view = ViewRect(picture);
        return QRect(mainRect.left(), tabBand.bottom() + 1, view.left() - mainRect.left(), view.height());
    }
    QRect RightPanel(const QImage& picture) {
        const QRect view = ViewRect(picture);
        return QRect(view.right() + 1, tabBand.bottom() + 1, mainRect.right() - view.right(), view.height());
    }

    // File menu items by their place: New 1, Open 2, Save 3, Save as 4; Exit is the last.
    void FileMenu(int item) {
        ClickAt(QPoint(mainRect.left() + 16, mainRect.top() + 8));
        Pause(400);
        if (item < 0)
            Key("Up");
        else
            for (int i = 0; i < item; ++i)
                Key("Down");
        Key("Return");
    }
    // The file dialog of that title answered with the path.
    std::string AnswerFileDialog(const std::string& title, const fs::path& file) {
        std::optional<TWindow> dialog;
        WaitFor(
            [&] {
                for (const TWindow& window : Others())
                    if (window.name == title) dialog = window;
                return dialog.has_value();
            },
            20000);
        if (!dialog) return "no \"" + title + "\" dialog";
        MoveTo(dialog->rect.center());
        Pause(300);
        Key("ctrl+a");
        Type(QString::fromStdString(file.string()));
        Key("Return");
        if (!WaitFor(
                [&] {
                    const std::vector<TWindow> others = Others();
                    return std::none_of(others.begin(), others.end(),
                                        [&](const TWindow& w) { return w.name == title; });
                },
                20000))
            return "the \"" + title + "\" dialog stayed";
        // What the dialog showed while the name was typed goes with it.
        PointerAside();
        Pause(800);
        std::string left;
        for (const TWindow& window : Others())
            left += " \"" + window.name + "\" " + std::to_string(window.rect.width()) + "x" +
                    std::to_string(window.rect.height());
        dialogLeftovers.push_back(left);
        if (!left.empty()) {
            ClickAt(QPoint(mainRect.left() + 3, mainRect.bottom() - 3));
            Pause(300);
        }
        return {};
    }
    std::vector<std::string> dialogLeftovers;

    // --- the road's pieces

    // The first demo tile dragged onto the view at the point: the tile's shade grows in the view.
    // The first time it comes from the catalogue, which puts it into the project's tile set; from
    // then on it comes from the tile set above the catalogue, as the catalogue starts a drag only
    // for a tile the set does not hold yet.
    std::string DropTile(const std::function<std::optional<QPoint>(const QImage&, const QRect& view)>& target,
                         const char* where) {
        PointerAside();
        const QImage before = Screen();
        const QRect view = ViewRect(before);
        std::optional<QRect> tile;
        for (const QRect& group : GroupsOf(before, RightPanel(before), clay, 6, 2))
            if (group.width() >= 10 && group.height() >= 10 && !tile) tile = group;
        if (!tile) return "neither the tile set nor the catalogue shows a tile to drag";
        const std::optional<QPoint> at = target(before, view);
        if (!at) return std::string("no point of the view shows ") + where;
        const int shadeBefore = PixelsOfShade(before, view, clay);
        // A surface whose tiles cover it already (kept through a change of the room, which refits
        // them to the new outline) has nothing left to lay: the drop must leave it covered.
        const QRect around(*at - QPoint(7, 7), QSize(15, 15));
        const bool covered = PixelsOfShade(before, around, clay) >= around.width() * around.height() / 2;
        DragTo(tile->center(), *at);
        Pause(800);
        PointerAside();
        if (covered) {
            std::printf("[ note ] %s is covered with the tile already\n", where);
            Pause(500);
            if (PixelsOfShade(Screen(), around, clay) < around.width() * around.height() / 2)
                return std::string("the drop on ") + where + " took away the tiles that covered it";
            return {};
        }
        int shadeAfter = 0;
        const auto laid = [&] {
            return WaitFor(
                [&] {
                    return (shadeAfter = PixelsOfShade(Screen(), view, clay)) >
                           shadeBefore + view.width() * view.height() / 400;
                },
                5000);
        };
        // Under a heavy load an X drag started by synthetic motion can end before the program has
        // taken it up: a drop that left the view as it was is tried once more, and said so.
        if (!laid() && Changed(before, Screen(), view) < 0.001) {
            std::printf("[ note ] the drop on %s left the view unchanged: dragged once more\n", where);
            DragTo(tile->center(), *at);
            Pause(800);
            PointerAside();
            laid();
        }
        if (shadeAfter <= shadeBefore + view.width() * view.height() / 400)
            return std::string("the drop on ") + where + " laid nothing: the tile's colour covers " +
                   std::to_string(shadeAfter) + " pixels of the view, " + std::to_string(shadeBefore) +
                   " before";
        return {};
    }
    static std::optional<QPoint> WallPoint(const QImage& picture, const QRect& view, RealInput* self) {
        const QRect room = self->RoomRect(picture, view);
        if (room.isEmpty()) return std::nullopt;
        return room.center();
    }
    static std::optional<QPoint> FloorPoint(const QImage& picture, const QRect& view, RealInput* self) {
        const QRect room = self->RoomRect(picture, view);
        if (room.isEmpty()) return std::nullopt;
        return QPoint(room.center().x(), room.bottom() - room.height() / 30);
    }
    std::string DropOnWall() {
        return DropTile([this](const QImage& p, const QRect& v) { return WallPoint(p, v, this); }, "a wall");
    }
    std::string DropOnFloor() {
        return DropTile([this](const QImage& p, const QRect& v) { return FloorPoint(p, v, this); },
                        "the floor");
    }

    // The shape chooser of the room builder: the pressed shape's frame, and the shape at that place.
    std::string ChooseShape(int index) {
        PointerAside();
        const QImage picture = Screen();
        const QRect panel = LeftPanel(picture);
        std::optional<QRect> frame;
        for (const QRect& group : GroupsOf(picture, panel, selectionBlue, 8, 2))
            if (group.width() >= 40 && group.height() >= 40) {
                frame = group;
                break;
            }
        if (!frame) return "the shape chooser shows no chosen shape";
        // The shapes stand side by side, one frame wide each, the first at the panel's left.
        const int first = frame->left() - ((frame->left() - panel.left()) / frame->width()) * frame->width();
        ClickAt(QPoint(first + index * frame->width() + frame->width() / 2, frame->center().y()));
        Pause(1000);
        PointerAside();
        const QRect view = ViewRect(picture);
        if (!WaitFor([&] { return Changed(picture, Screen(), view) > 0.02; }, 5000))
            return "the plan did not change";
        return {};
    }

    // The room builder's dimension boxes: Width, Length, Height first.
    std::vector<QRect> DimensionBoxes() {
        PointerAside();
        const QImage picture = Screen();
        return EditBoxes(picture, LeftPanel(picture));
    }
    std::string SizesWithTab() {
        const std::vector<QRect> boxes = DimensionBoxes();
        if (boxes.size() < 3)
            return "the room builder shows " + std::to_string(boxes.size()) + " dimension boxes";
        ClickAt(boxes[0].center());
        Pause(200);
        Key("ctrl+a");
        Type("3000");
        Key("Tab");
        Pause(500);
        Key("ctrl+a");
        Type("2500");
        Key("Tab");
        Pause(1500);
        if (!Running()) return HowItEnded();
        return SavedSizes(projects / "sizes-tab.qdp");
    }
    std::string SizesWithReturn() {
        for (const auto& [index, value] : {std::pair{0, "3000"}, std::pair{1, "2500"}}) {
            const std::vector<QRect> boxes = DimensionBoxes();
            if (boxes.size() < 3)
                return "the room builder shows " + std::to_string(boxes.size()) + " dimension boxes";
            ClickAt(boxes[index].center());
            Pause(200);
            Key("ctrl+a");
            Type(value);
            Key("Return");
            Pause(1000);
            if (!Running()) return HowItEnded();
        }
        return SavedSizes(projects / "sizes-return.qdp");
    }
    // The room's sizes as the program saves them.
    std::string SavedSizes(const fs::path& file) {
        if (std::string error = Save(file); !error.empty()) return error;
        const TSaved saved = ReadSaved(file);
        return saved.error.empty() ? RoomIs3000By2500(saved) : saved.error;
    }

    // The angle typed for the floor's laid tiles, then a wall clicked: the edit finishes for the
    // floor it was made for. The tiling panel's number boxes: gap, angle, offset.
    std::string SetAngleThenClickAWall() {
        PointerAside();
        const QImage picture = Screen();
        const QRect view = ViewRect(picture);
        const std::optional<QPoint> wall = WallPoint(picture, view, this);
        const std::optional<QPoint> floor = FloorPoint(picture, view, this);
        if (!wall || !floor) return "the view shows no room";
        const std::optional<QPoint> floorTile = NearestOfShade(picture, view, clay, *floor);
        if (!floorTile) return "no tile laid on the floor to click on";
        // The first click selects the floor, the second the tile under the pointer: the angle box
        // turns the bands of the selected tiles.
        ClickAt(*floorTile);
        Pause(600);
        ClickAt(*floorTile);
        Pause(600);
        // The selection's properties may have moved the boxes: they are looked for now.
        PointerAside();
        const QImage selected = Screen();
        const std::vector<QRect> boxes = EditBoxes(selected, LeftPanel(selected));
        if (boxes.size() < 3)
            return "the tiling panel shows " + std::to_string(boxes.size()) +
                   " number boxes, not gap, angle and offset";
        // Gap, angle and offset come first, the properties' boxes after them.
        const QRect angle = boxes[1];
        ClickAt(angle.center());
        Pause(200);
        Key("ctrl+a");
        Type("45");
        Pause(200);
        ClickAt(*wall);
        Pause(1500);
        return {};
    }

    std::string ViewPreset() {
        PointerAside();
        const QImage before = Screen();
        const QRect view = ViewRect(before);
        const QRect panel = LeftPanel(before);
        std::vector<QRect> presets;
        for (const QRect& group : GroupsOf(before, panel, presetOrange, 30, 3))
            if (group.width() >= 6 && group.height() >= 6) presets.push_back(group);
        if (presets.size() < 5)
            return "the view panel shows " + std::to_string(presets.size()) + " view presets";
        // The camera looks at the room from the front, where the front preset changes nothing: the
        // right one turns the camera to the right wall. The five presets stand as a cross of
        // buttons 25 pixels apart (the front one on top); other orange glyphs may stand beside it.
        auto near = [&](QPoint at) {
            return std::find_if(presets.begin(), presets.end(),
                                [&](const QRect& g) { return (g.center() - at).manhattanLength() <= 8; });
        };
        std::optional<QRect> right;
        for (const QRect& front : presets) {
            const QPoint c = front.center();
            if (near(c + QPoint(-25, 25)) != presets.end() && near(c + QPoint(0, 25)) != presets.end() &&
                near(c + QPoint(25, 25)) != presets.end() && near(c + QPoint(0, 50)) != presets.end()) {
                right = *near(c + QPoint(25, 25));
                break;
            }
        }
        if (!right) return std::string("the view panel shows no cross of five view presets");
        ClickAt(right->center());
        PointerAside();
        // The camera flies there by itself: nothing else moves the pointer or the wheel.
        Pause(3000);
        const double changed = Changed(before, Screen(), view);
        if (changed < 0.05)
            return "the view did not move: " + std::to_string(int(changed * 100)) +
                   " % of its pixels changed";
        return {};
    }

    // The view module from its switch button shows the views panel in place of the project
    // actions; its last button, "Make snapshot", writes the view as a picture in the program's
    // SnapShots folder and opens the folder. Then back to the tiling module.
    std::string SnapshotFromTheViewModule() {
        if (std::string error = SwitchTo(modView); !error.empty()) return error;
        const std::vector<QPoint> buttons = ToolbarButtons();
        if (buttons.size() < 6) return "the views panel shows " + std::to_string(buttons.size()) + " buttons";
        const fs::path picture = program / "SnapShots" / "snp001.jpg";
        ClickAt(buttons.back());
        PointerAside();
        if (!WaitFor([&] { return fs::is_regular_file(picture) && fs::is_regular_file(opened); }, 60000))
            return fs::is_regular_file(picture) ? "the snapshot folder was not opened"
                                                : "no snapshot was written";
        if (ReadWholeFile(opened).find("SnapShots") == std::string::npos)
            return "the program opened " + ReadWholeFile(opened);
        Pause(500);
        const QImage written(QString::fromStdString(picture.string()));
        if (written.isNull()) return "the snapshot is no picture";
        if (written.width() <= mainRect.width() / 2 && written.height() <= mainRect.height() / 2)
            return "the snapshot is " + std::to_string(written.width()) + " x " +
                   std::to_string(written.height()) + " pixels, less than the view";
        return SwitchTo(modTiling);
    }

    // The calculation window from the toolbar's Calculation button; the error when it did not come.
    std::string OpenCalculation(std::optional<TWindow>& window) {
        const std::vector<QPoint> buttons = ToolbarButtons();
        if (buttons.size() < 7) return "the toolbar shows " + std::to_string(buttons.size()) + " buttons";
        ClickAt(buttons[6]);
        WaitFor(
            [&] {
                for (const TWindow& w : Others())
                    if (w.name == "Calculation on tiles") window = w;
                return window.has_value();
            },
            15000);
        if (window) return {};
        std::string names;
        for (const TWindow& w : Others())
            names += " \"" + w.name + "\"";
        return "no calculation window" + (names.empty() ? std::string() : "; there came:" + names);
    }

    std::string CalculationWindow() {
        std::optional<TWindow> window;
        if (std::string error = OpenCalculation(window); !error.empty()) return error;
        Pause(500);
        const QImage picture = Screen();
        const QRect inside = window->rect & picture.rect();
        const int shade = PixelsOfShade(picture, inside, clay);
        Display().AskToClose(window->id);
        if (!WaitFor([&] { return Others().empty(); }, 10000)) return "the calculation window did not close";
        if (shade < 100) return "the calculation window shows no row of the laid tile";
        return {};
    }

    // "Save as": the dialog each time, whether the project has a file or not.
    std::string Save(const fs::path& file) {
        FileMenu(4);
        if (std::string error = AnswerFileDialog("Save project", file); !error.empty()) return error;
        if (!WaitFor([&] { return fs::is_regular_file(file) && fs::file_size(file) > 0; }, 20000))
            return "no file " + file.string();
        return {};
    }
    std::string Open(const fs::path& file) {
        FileMenu(2);
        return AnswerFileDialog("Open project", file);
    }
    std::string New() {
        FileMenu(1);
        Pause(1500);
        return {};
    }
    std::string Quit() {
        FileMenu(-1);
        WaitFor([&] { return !Others().empty() || !Running(); }, 5000);
        for (const TWindow& box : Others())
            Answer(box); // a project still marked modified: the default answer
        if (Running()) process->waitForFinished(60000);
        if (Running()) return "the program did not end after Exit";
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) return HowItEnded();
        return {};
    }

    // --- the saved project, read by the program's own libraries

    struct TSaved {
        std::string error;
        std::vector<tiling::TSimpleBoxProxyCap*> walls;
        tiling::TSimpleBoxProxyCap* floor = nullptr;
        tiling::TRoom* room = nullptr;
    };
    TSaved ReadSaved(const fs::path& file) {
        TSaved saved;
        if (!project->OpenProjectFile(file.string())) {
            saved.error = "the program's libraries do not open " + file.string();
            return saved;
        }
        saved.room = FirstRoom();
        if (!saved.room) {
            saved.error = "the saved project holds no room";
            return saved;
        }
        saved.walls = apptest::Caps(saved.room, tiling::pkWall);
        const auto floors = apptest::Caps(saved.room, tiling::pkFloor);
        saved.floor = floors.empty() ? nullptr : floors.front();
        return saved;
    }
    static std::string RoomIs3000By2500(const TSaved& saved) {
        auto* shape = dynamic_cast<tiling::TRectBoxShape*>(saved.room->Shape);
        if (!shape) return "the saved room is not a rectangle";
        const double a = tiling::ShapeParameter(shape, 0)->Value, b = tiling::ShapeParameter(shape, 1)->Value;
        if (std::abs(a - 3.0) > 1e-6 || std::abs(b - 2.5) > 1e-6)
            return "the saved room is " + std::to_string(a) + " by " + std::to_string(b) + " m, not 3 by 2.5";
        return {};
    }
    static int RowsOn(tiling::TTileSurface* surface) {
        int rows = 0;
        apptest::ForEachRow(surface, [&](auto*) { ++rows; });
        return rows;
    }
    static int CellsOn(tiling::TTileSurface* surface) {
        int cells = 0;
        apptest::ForEachRow(surface, [&](auto* row) { cells += row->CellCount(); });
        return cells;
    }
    // The laid cells that reach into the surface's outline and their band's rectangle: the rows of a
    // turned band are laid over the whole turned frame, and the cells outside are clipped unseen.
    static int CellsShownOn(tiling::TTileSurface* surface) {
        int cells = 0;
        for (int a = 0; surface && surface->Areas && a < surface->Areas->Count; ++a) {
            tiling::TSurfaceArea* area = surface->Areas->Area(a);
            if (!area->Contour) continue;
            foundation::TVec3d lo, hi;
            area->Contour->GetBounds(lo, hi);
            const QRectF outline(QPointF(lo.x, lo.y), QPointF(hi.x, hi.y));
            tiling::TTileAreas* bands = area->TileAreas;
            for (int b = 0; bands && b < bands->Count; ++b) {
                tiling::TTileArea* band = bands->Band(b);
                tiling::TTileAreaRows* rows = band->Rows;
                const QRectF rect(QPointF(band->Bounds.min.x, band->Bounds.min.y),
                                  QPointF(band->Bounds.max.x, band->Bounds.max.y));
                // Inside the outline's box and the band's rectangle (its mask) by more than a joint:
                // a piece of the tile shows.
                auto within = [](const tiling::TBox3d& box, const QRectF& r) {
                    const QRectF shown(QPointF(box.min.x, box.min.y), QPointF(box.max.x, box.max.y));
                    return shown.adjusted(0.003, 0.003, -0.003, -0.003).intersects(r);
                };
                for (int r = 0; rows && r < rows->Count; ++r)
                    for (int c = 0; c < rows->Row(r)->CellCount(); ++c) {
                        tiling::TRowCell* cell = rows->Row(r)->Cell(c);
                        const foundation::TMat4d m = cell->AbsoluteMatrix();
                        if (within(tiling::BoxUnderMatrix(cell->Box, foundation::Mat4dMultiply(
                                                                         m, area->InverseAbsoluteMatrix())),
                                   outline) &&
                            within(tiling::BoxUnderMatrix(cell->Box, foundation::Mat4dMultiply(
                                                                         m, band->InverseAbsoluteMatrix())),
                                   rect))
                            ++cells;
                    }
            }
        }
        return cells;
    }
    // The angles of the bands that hold rows on a surface.
    static std::vector<double> AnglesOn(tiling::TTileSurface* surface) {
        std::vector<double> angles;
        for (int a = 0; surface && surface->Areas && a < surface->Areas->Count; ++a) {
            tiling::TTileAreas* bands = surface->Areas->Area(a)->TileAreas;
            for (int b = 0; bands && b < bands->Count; ++b)
                if (bands->Band(b)->Rows && bands->Band(b)->Rows->Count > 0)
                    angles.push_back(bands->Band(b)->Angle);
        }
        return angles;
    }
    // The calculation of one surface: the tiles it needs.
    static int TilesFor(tiling::TTileSurface* surface) {
        foundation::TOwned<catalogue::TComputeList> list(
            foundation::TBaseObject::New<catalogue::TComputeList>(nullptr));
        catalogue::TComputeParams params(list.get());
        surface->ExecuteCommand(foundation::cmCompute, &params);
        list->Finish(false);
        int tiles = 0;
        for (int i = 0; i < list->Count; ++i) {
            list->Item(i)->EnsureTexts();
            tiles += list->Item(i)->TileCount;
        }
        return tiles;
    }

    // The program's output and usage logs kept beside the pictures of the failed steps.
    void KeepLogs() {
        const fs::path keep = fs::path(VALTIRO_INPUT_FAILURES);
        fs::create_directories(keep);
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(temp.path, ec))
            if (entry.path().extension() == ".txt")
                fs::copy_file(entry.path(), keep / entry.path().filename(),
                              fs::copy_options::overwrite_existing, ec);
        for (const auto& entry : fs::directory_iterator(program / "Log", ec))
            fs::copy_file(entry.path(), keep / entry.path().filename(), fs::copy_options::overwrite_existing,
                          ec);
    }

    // The program started, a demo tile dropped on a wall of the default room; false (reported) when
    // the program did not start.
    bool StartWithATileOnTheWall() {
        Step(
            "start", [&] { return Start(); }, TKind::Starts);
        if (!Running()) {
            Report();
            return false;
        }
        Step("switch-to-tiling", [&] { return SwitchTo(modTiling); });
        Step("default-room-wall-drop", [&] { return DropOnWall(); });
        return true;
    }

    // --- tool windows and printing

    // The calculation window from the toolbar: beside the main window's menu and toolbar, not over
    // them; Escape with the pointer over it closes it.
    std::string CalculationClosedByEscape() {
        std::optional<TWindow> window;
        if (std::string error = OpenCalculation(window); !error.empty()) return error;
        Pause(500);
        KeepScreen("calculation-window-open");
        std::string error;
        if (window->rect.top() <= tabBand.bottom())
            error = "the calculation window lies over the menu or the toolbar (its top at " +
                    std::to_string(window->rect.top()) + ", the toolbar's bottom at " +
                    std::to_string(tabBand.bottom()) + ")";
        MoveTo(window->rect.center());
        Pause(300);
        Key("Escape");
        if (!WaitFor([&] { return Others().empty(); }, 10000)) {
            Display().AskToClose(window->id);
            WaitFor([&] { return Others().empty(); }, 10000);
            return "Escape did not close the calculation window";
        }
        return error;
    }

    // The print module's command buttons, top to bottom: Print to file, Print, Settings, New
    // snapshot, Portrait/Landscape, Fit page, then the element chooser's first entry, "Plan" (flat
    // buttons: their captions' lines of dark ink across the left panel's middle).
    std::vector<QPoint> PrintPanelButtons(const QImage& picture) {
        const QRect panel = LeftPanel(picture);
        std::vector<QPoint> centres;
        if (panel.width() < 150) return centres;
        int start = -1, last = -1;
        for (int y = panel.top() + 2; y < std::min(panel.bottom(), panel.top() + 260); ++y) {
            bool ink = false;
            for (int x = panel.left() + 20; x < panel.right() - 20 && !ink; ++x)
                ink = Brightness(picture.pixel(x, y)) < 120;
            if (ink) {
                if (start < 0) start = y;
                last = y;
            } else if (start >= 0 && y - last > 3) {
                if (last - start >= 4)
                    centres.emplace_back(panel.left() + panel.width() / 2, (start + last) / 2);
                start = -1;
            }
        }
        return centres;
    }

    // The chooser's "Plan" ticked: the room's plan with its dimensions comes onto the sheet.
    std::string TickThePlan() {
        PointerAside();
        const QImage before = Screen();
        const std::vector<QPoint> lines = PrintPanelButtons(before);
        if (lines.size() < 7) return "the print panel shows " + std::to_string(lines.size()) + " lines";
        const QRect panel = LeftPanel(before);
        ClickAt(QPoint(panel.left() + 35, lines[6].y()));
        PointerAside();
        const QRect view = ViewRect(before);
        if (!WaitFor([&] { return Changed(before, Screen(), view) > 0.002; }, 20000))
            return "the sheet did not change";
        Pause(500);
        return {};
    }

    // "Print" in the print module without a system printer: the file name asked for, every sheet
    // written to that PDF, "Finished printing" said.
    std::string PrintToPdf(const fs::path& pdf) {
        PointerAside();
        const std::vector<QPoint> buttons = PrintPanelButtons(Screen());
        if (buttons.size() < 3) return "the print panel shows " + std::to_string(buttons.size()) + " buttons";
        ClickAt(buttons[1]);
        if (std::string error = AnswerFileDialog("Print", pdf); !error.empty()) return error;
        std::optional<TWindow> box;
        WaitFor(
            [&] {
                for (const TWindow& w : Others())
                    box = w;
                return box.has_value();
            },
            60000);
        if (!box) return "no word after printing";
        Answer(*box);
        if (!fs::exists(pdf)) return "no PDF file was written";
        int exitCode = -1;
        const std::string info = ::Run("pdfinfo", {QString::fromStdString(pdf.string())}, &exitCode);
        if (exitCode != 0 || info.find("Pages:") == std::string::npos)
            return "pdfinfo does not read the file: " + info;
        pdfText = ::Run("pdftotext", {QString::fromStdString(pdf.string()), "-"}, &exitCode);
        if (exitCode != 0) return "pdftotext does not read the file";
        return {};
    }
    std::string pdfText;

    void Report() {
        if (std::any_of(results.begin(), results.end(), [](const TResult& r) { return !r.error.empty(); }))
            KeepLogs();
        std::printf("\nReal input, step by step:\n");
        for (const TResult& r : results) {
            if (r.error.empty() && !r.known) continue;
            std::printf("  %-32s %s\n", r.step.c_str(),
                        r.error.empty() ? "passes, but is listed as a known fault"
                                        : (r.known ? "known fault" : "FAILS"));
        }
        for (const TResult& r : results) {
            if (!r.error.empty() && !r.known) ADD_FAILURE() << r.step << ": " << r.error;
        }
    }
};

#ifndef VALTIRO_REAL_INPUT_FIXTURE_ONLY
TEST_F(RealInput, TheMainRoadWithMouseAndKeyboard) {
    // The default room (2000 x 2000): a tile onto a wall and onto the floor.
    Step(
        "start", [&] { return Start(); }, TKind::Starts);
    if (!Running()) {
        Report();
        return;
    }
    auto again = [&] {
        if (!Running())
            Step(
                "start-again", [&] { return Start(); }, TKind::Starts);
    };
    Step("switch-to-tiling", [&] { return SwitchTo(modTiling); });
    Step("default-room-wall-drop", [&] { return DropOnWall(); });
    Step("default-room-floor-drop", [&] { return DropOnFloor(); });

    // The L-shaped plan.
    again();
    Step("choose-l-shape", [&] {
        if (std::string error = SwitchTo(modFloorPlan); !error.empty()) return error;
        return ChooseShape(1);
    });
    Step("l-room-wall-drop", [&] {
        if (std::string error = SwitchTo(modTiling); !error.empty()) return error;
        return DropOnWall();
    });
    Step("l-room-floor-drop", [&] { return DropOnFloor(); });

    // Back to a rectangle of 3000 x 2500, typed moving with Tab; with Return when that failed.
    again();
    Step("choose-rectangle", [&] {
        if (std::string error = SwitchTo(modFloorPlan); !error.empty()) return error;
        return ChooseShape(0);
    });
    Step("sizes-typed-with-tab", [&] { return SizesWithTab(); });
    if (!results.back().error.empty()) {
        again();
        Step("sizes-typed-with-return", [&] {
            if (std::string error = SwitchTo(modFloorPlan); !error.empty()) return error;
            return SizesWithReturn();
        });
    }

    // The 3000 x 2500 room: tiles on a wall and the floor, an angle, a view preset, the calculation.
    again();
    Step("wall-drop", [&] {
        if (std::string error = SwitchTo(modTiling); !error.empty()) return error;
        return DropOnWall();
    });
    Step("floor-drop", [&] { return DropOnFloor(); });
    // scripts/readme-pictures.sh takes the README's picture of a tiled room here.
    if (const char* pictures = std::getenv("VALTIRO_README_PICTURES"); pictures && *pictures && Running()) {
        // The program's window alone: the screen around it is black.
        const QImage screen = Screen();
        QRect window;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (Brightness(screen.pixel(x, y)) > 0) window |= QRect(x, y, 1, 1);
        screen.copy(window).save(QString::fromLocal8Bit(pictures) + "/tiled-room.png");
    }
    Step("angle-typed-then-a-wall-clicked", [&] { return SetAngleThenClickAWall(); }, TKind::Runs,
         {"floor-drop"});
    Step("view-preset-moves-the-camera", [&] { return ViewPreset(); });
    Step("calculation-window", [&] { return CalculationWindow(); }, TKind::Runs, {"wall-drop", "floor-drop"});
    Step("view-module-make-snapshot", [&] { return SnapshotFromTheViewModule(); });
    const fs::path file = projects / "bathroom.qdp";
    Step("save", [&] { return Save(file); });

    // What was saved, read with the program's libraries.
    TSaved saved;
    if (fs::is_regular_file(file))
        saved = ReadSaved(file);
    else
        saved.error = "nothing was saved";
    auto savedStep = [&](const std::string& name, const std::function<std::string()>& check,
                         const std::vector<std::string>& needs = {}) {
        if (Unmet(name, needs)) return;
        std::string error = saved.error.empty() ? check() : saved.error;
        const bool isKnown = known.count(name) != 0;
        results.push_back({name, error, isKnown});
        std::printf("[ file ] %-32s %s%s%s\n", name.c_str(),
                    error.empty() ? (isKnown ? "PASSES (known fault gone?)" : "ok")
                                  : (isKnown ? "fails (known fault)" : "FAILS"),
                    error.empty() ? "" : ": ", error.c_str());
    };
    savedStep("saved-room-is-3000-by-2500", [&] { return RoomIs3000By2500(saved); });
    savedStep("saved-rows-on-a-wall-and-the-floor", [&] {
        int wallsWithRows = 0;
        for (auto* wall : saved.walls)
            wallsWithRows += RowsOn(wall) > 0 ? 1 : 0;
        const int floorRows = RowsOn(saved.floor);
        if (wallsWithRows != 1 || floorRows < 1)
            return "rows on " + std::to_string(wallsWithRows) + " walls and " + std::to_string(floorRows) +
                   " on the floor";
        return std::string();
    });
    savedStep("saved-quantities-match-the-cells", [&] {
        std::string error;
        std::vector<tiling::TSimpleBoxProxyCap*> surfaces = saved.walls;
        surfaces.push_back(saved.floor);
        for (auto* surface : surfaces) {
            const int laid = CellsOn(surface), cells = CellsShownOn(surface), tiles = TilesFor(surface);
            if (laid > 0)
                std::printf(
                    "[ file ] a surface: %d laid cells, %d of them shown, %d tiles in the calculation\n",
                    laid, cells, tiles);
            // Each shown cell is a tile; a cut piece of at most half a tile may count by its area.
            if (tiles > cells || tiles < (cells + 1) / 2)
                error += "a surface of " + std::to_string(cells) + " shown cells needs " +
                         std::to_string(tiles) + " tiles; ";
        }
        return error;
    });
    savedStep("angle-stays-on-its-surface",
              [&] {
                  std::string angles;
                  bool floor45 = !AnglesOn(saved.floor).empty(), walls0 = true;
                  for (double angle : AnglesOn(saved.floor)) {
                      floor45 &= std::abs(angle - 45) < 1e-6;
                      angles += " floor " + std::to_string(angle);
                  }
                  for (auto* wall : saved.walls)
                      for (double angle : AnglesOn(wall)) {
                          walls0 &= std::abs(angle) < 1e-6;
                          angles += " wall " + std::to_string(angle);
                      }
                  if (!floor45 || !walls0)
                      return "the floor's rows should stand at 45 degrees and a wall's at 0:" + angles;
                  return std::string();
              },
              {"angle-typed-then-a-wall-clicked"});

    // A new project, then the file opened again.
    again();
    Step("new-project", [&] { return New(); });
    Step("open-the-saved-file",
         [&] {
             if (std::string error = Open(file); !error.empty()) return error;
             Pause(1500);
             return SwitchTo(modTiling);
         },
         TKind::Runs, {"save"});
    Step("laid-tiles-shown-after-opening",
         [&] {
             PointerAside();
             const QImage picture = Screen();
             const QRect view = ViewRect(picture);
             const int shade = PixelsOfShade(picture, view, clay);
             if (shade < view.width() * view.height() / 400)
                 return "the opened project shows no laid tile (" + std::to_string(shade) +
                        " pixels of its colour)";
             return std::string();
         },
         TKind::Runs, {"wall-drop", "floor-drop"});
    Step("file-dialogs-leave-no-window", [&] {
        std::string error;
        for (const std::string& left : dialogLeftovers)
            if (!left.empty()) error += "after a file dialog closed, still shown:" + left + "; ";
        return error;
    });
    Step(
        "quit", [&] { return Quit(); }, TKind::Ends);

    // The usage log of every run (packed when the program stopped).
    std::string logErrors;
    const std::vector<std::string> usageLogs = testlogs::UsageLogs(program / "Log");
    for (std::size_t i = 0; i < usageLogs.size(); ++i) {
        std::istringstream lines(usageLogs[i]);
        int count = 0;
        std::string first;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("LOG_ERROR;", 0) == 0 && count++ == 0) first = line.substr(0, 200);
        if (count)
            logErrors += "log " + std::to_string(i + 1) + ": " + std::to_string(count) +
                         " error lines, the first " + first + "; ";
    }
    // The questions the program asked, as its log names them.
    for (const std::string& log : usageLogs) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("LOG_MSGBOX;", 0) == 0)
                std::printf("[ log  ] asked: %s\n", line.substr(0, 300).c_str());
    }
    results.push_back(
        {"usage-log-has-no-error-line", logErrors, known.count("usage-log-has-no-error-line") != 0});
    std::printf("[ log  ] %-32s %s%s\n", "usage-log-has-no-error-line",
                logErrors.empty() ? "ok" : "errors: ", logErrors.c_str());
    Report();
}

// The calculation window opens clear of the main window's menu and toolbar, and Escape closes it.
TEST_F(RealInput, EscapeClosesTheCalculationWindow) {
    if (!StartWithATileOnTheWall()) return;
    Step("calculation-closed-by-escape", [&] { return CalculationClosedByEscape(); }, TKind::Runs,
         {"default-room-wall-drop"});
    Report();
}

// Without a system printer "Print" writes the sheets to a PDF file the user names.
TEST_F(RealInput, WithoutAPrinterTheSheetsArePrintedToAPdfFile) {
    if (!StartWithATileOnTheWall()) return;
    Step("switch-to-print", [&] { return SwitchTo(modPrint); });
    Step("tick-the-plan", [&] { return TickThePlan(); }, TKind::Runs, {"switch-to-print"});
    const fs::path pdf = projects / "sheets.pdf";
    Step("print-to-pdf", [&] { return PrintToPdf(pdf); }, TKind::Runs, {"switch-to-print"});
    // The plan's dimensions of the default room (2000 x 2000 mm) are text in the file.
    Step("pdf-holds-the-plans-dimensions",
         [&] {
             return pdfText.find("2000") != std::string::npos
                        ? std::string()
                        : "pdftotext reads no 2000 but: " + pdfText.substr(0, 200);
         },
         TKind::Runs, {"print-to-pdf", "tick-the-plan"});
    Report();
}

// In the Russian interface File > Open brings up the toolkit's file dialog with the Russian title;
// Escape closes it and leaves the program as it was.
TEST_F(RealInput, TheOpenDialogInTheRussianInterface) {
    WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=0\nRecoverEnabled=0\n[Project]\nUpdateMode=0\n");
    Step(
        "start-in-russian", [&] { return Start(); }, TKind::Starts);
    if (!Running()) {
        Report();
        return;
    }
    Step("open-dialog-in-russian", [&]() -> std::string {
        // "Файл", the first menu of the menu bar along the window's top; its second item opens.
        ClickAt(mainRect.topLeft() + QPoint(25, 9));
        Pause(400);
        Key("Down");
        Key("Down");
        Key("Return");
        std::vector<TWindow> dialogs;
        WaitFor([&] { return !(dialogs = Others()).empty(); }, 20000);
        if (dialogs.empty()) return "File > Open brought up no window";
        std::string names;
        for (const TWindow& window : dialogs)
            names += (names.empty() ? "\"" : ", \"") + window.name + "\"";
        if (dialogs.size() != 1 || dialogs.front().name != "Открытие проекта")
            return "the window(s) " + names + " came up, not \"Открытие проекта\" alone";
        MoveTo(dialogs.front().rect.center());
        Pause(200);
        Key("Escape");
        if (!WaitFor([&] { return Others().empty(); }, 10000)) return "Escape left the dialog open";
        return {};
    });
    Report();
}
#endif

} // namespace
