/*
 * Builds the licence window and the About dialog and handles the links shown in the latter. The
 * licence text comes from a program resource or, failing that, from a file in the program folder,
 * is converted from Windows-1251 and lands in a read-only editor. The About dialog stacks its
 * lines by measured label height and makes the last one the identifier line, whose click copies
 * instead of opening. Other links must pass the scheme check before they reach the opener, which
 * SetUrlOpener can replace.
 */
#include "app/shell/windows/AboutWindows.h"

#include "app/shell/Processor.h"

#include "foundation/Cp1251.h"
#include "foundation/ProgramResources.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "services/UserActionsLog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <fstream>

namespace app {

namespace {

QString Text(const foundation::TUITextPair& pair) {
    const std::string_view text = foundation::UIText(pair);
    // The size is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TUrlOpener& Opener() {
    // Empty until SetUrlOpener fills it; OpenUrlOnDesktop then uses QDesktopServices.
    static TUrlOpener opener;
    return opener;
}

QFont Tahoma10() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(10);
    return font;
}

// Call it once the window has its size, as half of that is subtracted: an 800 x 600 window starts
// 400 left of and 300 above the centre of the available area.
void CentreOnScreen(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() -
                     QPoint(window->width() / 2, window->height() / 2));
}

// A Windows-1251 text file read as lines joined with line breaks; false when it cannot be read.
bool ReadLines(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line, joined;
    bool first = true;
    while (std::getline(in, line)) {
        // Binary mode keeps the carriage returns, so they are removed here. The break is added
        // before each line but the first: "a\r\nb\r\n" becomes "a\nb", with none at the end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!first) joined += '\n';
        joined += line;
        first = false;
    }
    text = foundation::Cp1251ToUtf8(joined);
    return true;
}

} // namespace

void SetUrlOpener(TUrlOpener opener) {
    Opener() = std::move(opener);
}

bool OpenUrlOnDesktop(const QUrl& url) {
    if (Opener()) return Opener()(url);
    return QDesktopServices::openUrl(url);
}

bool IsOpenableLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A link without a scheme, such as a bare number, is refused too.
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

std::string ResourceText(const unsigned char* data, std::size_t size) {
    std::size_t length = 0;
    // The size bounds the scan, so data without a zero byte is taken whole.
    while (length < size && data[length] != 0)
        ++length;
    return foundation::Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(data), length));
}

std::string LicenseText(const foundation::TResourceEntry* resource,
                        const std::filesystem::path& programFolder) {
    // A resource that is present ends the search, even if its text is empty.
    if (resource) return ResourceText(resource->Data, resource->Size);
    std::string text;
    // A file that exists but cannot be opened does not end the search: the next name is tried,
    // then the message is returned.
    for (const char* name : {"License.txt", "Лицензия.txt"})
        if (std::filesystem::is_regular_file(programFolder / name) && ReadLines(programFolder / name, text))
            return text;
    return std::string(foundation::UIText(foundation::uitext::LicenseAgreementFileNotFoundPlease));
}

std::string LicenseText(int language, const std::filesystem::path& programFolder) {
    const foundation::TResourceEntry* resource =
        foundation::FindProgramResource(foundation::TResourceId::Named("TXT"),
                                        foundation::TResourceId::Named("LICENSE" + std::to_string(language)));
    return LicenseText(resource, programFolder);
}

TLicenseWindow::TLicenseWindow(QWidget* owner, const std::filesystem::path& programFolder) : QDialog(owner) {
    setObjectName(QStringLiteral("LicenseWindow"));
    setWindowTitle(Text(foundation::uitext::LicenseAgreementText));
    resize(800, 600);
    CentreOnScreen(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("LicenseText"));
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFont(Tahoma10());
    Memo->setPlainText(QString::fromStdString(LicenseText(foundation::LanguageIndex(), programFolder)));
    layout->addWidget(Memo);
}

// --- About

TExtraLabel::TExtraLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TExtraLabel::SetBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    // The About labels are placed by hand, without a layout, so the label has to resize itself or
    // the wider bold text would be cut off.
    adjustSize();
    update();
}

void TExtraLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    if (!Link.isEmpty()) SetBold(true);
}

void TExtraLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (!Link.isEmpty()) SetBold(false);
}

void TExtraLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Letting go outside the label does nothing, so a press can be called off by dragging away.
    if (event->button() != Qt::LeftButton || Link.isEmpty() || !rect().contains(event->position().toPoint()))
        return;
    // Tested before the link, because the identifier line has both and its Link is only the bare
    // number.
    if (OnClick) {
        OnClick();
        return;
    }
    const QUrl url(Link);
    if (IsOpenableLink(url)) OpenUrlOnDesktop(url);
}

QPixmap ProgramIcon() {
    const foundation::TResourceEntry* entry = foundation::FindBitmapResource("VALTIROICON");
    QPixmap pixmap;
    // Without the resource the pixmap stays null.
    if (entry) pixmap.loadFromData(entry->Data, static_cast<uint>(entry->Size), "BMP");
    return pixmap;
}

TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner, Qt::Tool) {
    namespace tx = foundation::uitext;
    setObjectName(QStringLiteral("AboutDialog"));
    setFont(Tahoma10());
    setWindowTitle(Text(tx::About));

    Icon = new QLabel(this);
    Icon->setObjectName(QStringLiteral("AboutIcon"));
    Icon->setPixmap(ProgramIcon());
    Icon->adjustSize();
    Icon->move(10, 10);
    Title = new QLabel(Text(tx::AboutProductName), this);
    Title->setObjectName(QStringLiteral("AboutTitle"));
    QFont big = font();
    big.setPointSize(20);
    Title->setFont(big);
    Title->adjustSize();
    // Centres the title on the 32-pixel icon, whose top is at 10: a title 20 high starts at 10 +
    // (32 - 20) / 2 = 16.
    Title->move(47, 10 + (32 - Title->height()) / 2);

    struct TLine {
        QString text, link;
    };
    const QString id = QString::number(services::InstallationID());
    // The identifier must stay last, because the loop leaves IDLabel on the final label. Its
    // non-empty link gives it the hand cursor and the bold highlight.
    const TLine lines[] = {
        {Text(tx::AboutRightsHolder), {}},
        {Text(tx::AboutManager), Text(tx::AboutManagerLink)},
        {Text(tx::AboutPhone), {}},
        {Text(tx::AboutEmail), Text(tx::AboutEmailLink)},
        {Text(tx::AboutMessenger), Text(tx::AboutMessengerLink)},
        {Text(tx::AboutSite), Text(tx::AboutSiteLink)},
        {QString(), {}},
        {Text(tx::UniqueID) + QStringLiteral(" ") + id, id},
    };
    int y = 47, widest = Title->geometry().right();
    int index = 0;
    for (const TLine& line : lines) {
        auto* label = new TExtraLabel(line.text, this);
        label->setObjectName(QStringLiteral("AboutLine%1").arg(index++));
        label->Link = line.link;
        if (!line.link.isEmpty()) label->setCursor(Qt::PointingHandCursor);
        label->adjustSize();
        // The empty line is a spacer; the font's height makes its gap independent of an empty
        // label's own size hint.
        if (line.text.isEmpty()) label->resize(label->width(), fontMetrics().height());
        label->move(10, y);
        y += label->height() + 10;
        // Labels start at x = 10, so this compares right edges, as the title's starting value
        // does.
        widest = std::max(widest, label->width() + 10);
        IDLabel = label;
    }
    IDLabel->setObjectName(QStringLiteral("AboutID"));
    IDLabel->OnClick = [this] { CopyID(); };

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("AboutOK"));
    ok->setFlat(true);
    ok->resize(60, 24);
    // A right edge of 300 gives a width of 325, and the 60-pixel button then starts at (325 - 60)
    // / 2 = 132.
    const int width = widest + 25;
    ok->move((width - 60) / 2, y);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(width, y + 24 + 5 + 10);
    CentreOnScreen(this);
}

void TAboutDialog::CopyID() {
    const QString id = QString::number(services::InstallationID());
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard) clipboard->setText(id);
    // setText reports no result, so the text is read back, and only an exact match counts as
    // copied.
    const bool copied = clipboard && clipboard->text() == id;
    const std::string text(foundation::UIText(copied ? foundation::uitext::IDWasCopyedToClipboard
                                                     : foundation::uitext::AboutIDNotCopied));
    const unsigned flags = copied ? platform::MB_ICONINFORMATION : platform::MB_ICONERROR;
    // The controller shows the message only when it has a view window; otherwise the logged
    // message box is called directly.
    if (ProjectController && ProjectController->ViewWindow)
        ProjectController->MessageBox(text, flags);
    else
        services::LoggedMessageBox(0, text, "ValtiroWeb", flags);
    // Once the message box has returned, the dialog is brought back to the front.
    raise();
    activateWindow();
}

} // namespace app
