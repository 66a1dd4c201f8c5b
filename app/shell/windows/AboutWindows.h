#pragma once
// The Help menu's small windows: the licence agreement (its text read-only) and About (the
// program's name, its contact lines, some of them links, and the installation's identifier, which
// a click copies to the clipboard). Also the one way these windows open a link on the desktop.
#include <QDialog>
#include <QLabel>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QUrl;

namespace foundation {
struct TResourceEntry;
}

namespace app {

// Opens a link or folder on the desktop (QDesktopServices unless replaced); tests replace it.
using TUrlOpener = std::function<bool(const QUrl& url)>;
void SetUrlOpener(TUrlOpener opener);
bool OpenUrlOnDesktop(const QUrl& url);
// Whether a link may be opened: an http, https or mailto link.
bool IsOpenableLink(const QUrl& url);

// The bytes of a text resource up to its first zero byte, as UTF-8 (the bytes are Windows-1251).
std::string ResourceText(const unsigned char* data, std::size_t size);
// The licence agreement's text: the resource "LICENSE<language>" of type "TXT", else "License.txt",
// else "Лицензия.txt" of the program folder (Windows-1251 lines joined with line breaks), else the
// message that none was found.
std::string LicenseText(int language, const std::filesystem::path& programFolder);
// The same with the resource given (nil: none).
std::string LicenseText(const foundation::TResourceEntry* resource,
                        const std::filesystem::path& programFolder);

class TLicenseWindow : public QDialog {
public:
    TLicenseWindow(QWidget* owner, const std::filesystem::path& programFolder);
    QPlainTextEdit* Memo = nullptr; // owned
};

// A label with a link: bold while the mouse is over it; a click opens the link, or runs OnClick
// when one is set.
class TExtraLabel : public QLabel {
public:
    TExtraLabel(const QString& text, QWidget* parent);
    QString Link;
    std::function<void()> OnClick;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetBold(bool bold);
};

class TAboutDialog : public QDialog {
public:
    explicit TAboutDialog(QWidget* owner);
    QLabel* Icon = nullptr;
    QLabel* Title = nullptr;
    TExtraLabel* IDLabel = nullptr;
    // Puts the identifier on the clipboard and says so (or why not).
    void CopyID();
};

// The program's 32 x 32 icon.
QPixmap ProgramIcon();

} // namespace app
