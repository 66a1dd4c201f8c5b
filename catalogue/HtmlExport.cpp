// The HTML page of a catalogue grid: one table cell per grid cell, the previews as JPEG pictures in
// a folder beside the page. Every text is escaped; the page is UTF-8.
#include "catalogue/CatalogGrid.h"
#include "catalogue/PreviewGen.h"
#include "foundation/AtomicFile.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace catalogue {

namespace fs = std::filesystem;

// Works byte by byte, so the bytes of a UTF-8 letter pass through unchanged. Pass raw text only:
// text that is already escaped would have its ampersands escaped again. Single quotes stay as they
// are, so an attribute value built from the result must stand in double quotes, as in
// WritePictureLine.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Turns an item name into one file name part. Slashes, blanks and every byte outside ASCII become
// an underscore, so a two-byte UTF-8 letter gives two of them. Different names can end up equal
// ("a b" and "a/b" both give "a_b"); WritePictureLine adds the row number to keep the files apart.
std::string SafePictureName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        out += keep ? static_cast<char>(c) : '_';
    }
    // A leading dot would hide the file on Unix-like systems. The replacement is no dot itself, so
    // the loop ends after one round: "..x" becomes "_.x".
    while (!out.empty() && out.front() == '.')
        out.front() = '_';
    if (out.empty()) out = "_";
    return out;
}

// Saves the item's preview and adds the line that shows it. Without an item, a preview or a bitmap
// it adds nothing and the table cell stays empty. The folder comes in twice: pictureFolder is the
// place on disk to write to, pictureFolderName the relative name the page refers to.
void TCustomCatalog::WritePictureLine(std::vector<std::string>& lines, TItemInfo* item, int rowNumber,
                                      const std::string& pictureFolder,
                                      const std::string& pictureFolderName) {
    if (!item || !item->ShowsPreview()) return;
    // Item "Oak 1" with number 3 is saved as "Oak_1_3_img.jpg".
    const std::string pictureName =
        SafePictureName(item->GetDefaultName()) + "_" + std::to_string(rowNumber) + "_img.jpg";
    TPreviewBitmap* bitmap = GetPreview(item, PreviewSize());
    if (!bitmap) return;
    // An error while writing the picture goes to the caller.
    bitmap->SaveToFileByExt(fs::path(pictureFolder) / pictureName);
    lines.push_back("<img src=\"" + HtmlEscape(pictureFolderName + "/" + pictureName) + "\">");
}

// Answers false when a folder cannot be made or the page cannot be written. Pictures are saved
// while the table is being built, so a failure later on can leave new pictures behind without a
// new page.
bool TCustomCatalog::ExportHTML(const std::string& folder, const std::string& fileName) {
    std::error_code ec;
    const fs::path dir(folder);
    fs::create_directories(dir, ec);
    // The second test also refuses a path that exists but is no folder.
    if (ec || !fs::is_directory(dir, ec)) return false;
    // Only the last part of fileName counts, so the page lands directly in the folder:
    // "x/list.html" gives "list.html", with its pictures in "list_files".
    const fs::path pagePath = dir / fs::path(fileName).filename();
    // The folders come first and the page last, in one atomic write: a failure on the way leaves
    // a page that was there as it was.
    const std::string pictureFolderName = fs::path(fileName).filename().stem().string() + "_files";
    const fs::path pictureFolder = dir / pictureFolderName;
    fs::create_directories(pictureFolder, ec);
    if (ec || !fs::is_directory(pictureFolder, ec)) return false;

    std::vector<std::string> lines = {"<html>", "<head><meta charset=\"utf-8\"></head>", "<body>",
                                      "<table border=1 cellspacing=0 cellpadding=5>"};
    const int count = ItemCount();
    for (int row = 0; row < RowCount(); ++row) {
        lines.push_back("<tr align=center>");
        for (int col = 0; col < ColCount(); ++col) {
            lines.push_back("<td align=center>");
            if (PreviewMode()) {
                // Items fill the grid row by row: with 4 columns, row 2 and column 1 show item 9,
                // whose picture gets number 10. The last row may have places beyond the last item;
                // these get an empty cell, so that every row has the same number of cells.
                const int index = ColCount() * row + col;
                TItemInfo* item = index < count ? ItemAt(index) : nullptr;
                if (item) {
                    WritePictureLine(lines, item, index + 1, pictureFolder.string(), pictureFolderName);
                    // Asked with -1, PreviewLineKind gives the number of text lines under the
                    // picture; asked with a line number, the kind of that line.
                    const int textLines = PreviewLineKind(-1);
                    for (int line = 0; line < textLines; ++line) {
                        std::string text;
                        switch (PreviewLineKind(line)) {
                        case ckDisplayName: text = HtmlEscape(item->GetDisplayName()); break;
                        case ckText: text = HtmlEscape(PreviewLineText(index, line)); break;
                        case ckCaption: text = HtmlEscape(item->GetCaption()); break;
                        // Other kinds still take up a line, so the lines below keep the same place
                        // in neighbouring cells.
                        default: text = "&nbsp;"; break;
                        }
                        lines.push_back(text + "<br>");
                    }
                }
            } else if (!NoHeaderRow() && row == 0) {
                lines.push_back(HtmlEscape(ColumnCaption(col)));
            } else {
                // Grid rows above the data do not count as items. The index starts at 0, while the
                // row number shown and the one in the picture name start at 1.
                const int index = row - DataRowOffset();
                TItemInfo* item = index < count ? ItemAt(index) : nullptr;
                switch (KindOf(col)) {
                case ckRowNumber: lines.push_back(std::to_string(index + 1)); break;
                case ckCheckBox:
                    // The box is disabled because the page only shows the state.
                    lines.push_back(IsItemChecked(index) ? "<input type=\"checkbox\" disabled checked>"
                                                         : "<input type=\"checkbox\" disabled>");
                    break;
                case ckPreview:
                    WritePictureLine(lines, item, index + 1, pictureFolder.string(), pictureFolderName);
                    break;
                case ckDisplayName:
                    if (item) lines.push_back(HtmlEscape(item->GetDisplayName()));
                    break;
                case ckText:
                case ckEditText: lines.push_back(HtmlEscape(CellText(index, col))); break;
                case ckCaption:
                    if (item) lines.push_back(HtmlEscape(item->GetCaption()));
                    break;
                default: break;
                }
            }
            lines.push_back("</td>");
        }
        lines.push_back("</tr>");
    }
    lines.insert(lines.end(), {"</table>", "</body>", "</html>"});
    std::string page;
    for (const std::string& line : lines)
        page.append(line).push_back('\n');
    return foundation::AtomicWriteFile(pagePath, page);
}

} // namespace catalogue
