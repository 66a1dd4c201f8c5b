/*
 * Reads and writes CR LF text lines through one byte buffer, converting between Windows-1251 in
 * the file and UTF-8 in the program. An object works in one direction: either the input or the
 * output stream is set, and the buffer holds bytes read ahead or bytes not yet written. Typed
 * reads and writes each take one whole line. Pending output reaches the stream when the buffer
 * fills, on Flush, on a position change or in the destructor, so a borrowed stream must outlive
 * the object.
 */
#include "foundation/TextFile.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"

#include <charconv>
#include <fstream>
#include <system_error>

namespace foundation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowOpenError(const fs::path& fileName, int err) {
    throw ETextFileError("Cannot open file \"" + fileName.string() + "\". " +
                         std::error_code(err, std::generic_category()).message());
}

} // namespace

TTextFile::TTextFile(const fs::path& fileName, int mode) : name_(fileName.string()) {
    auto file = std::make_unique<std::fstream>();
    std::error_code ec;
    switch (mode) {
    case fmRead: file->open(fileName, std::ios::in | std::ios::binary); break;
    case fmCreate:
        // Deleting a regular file first starts a new one instead of overwriting the old in place.
        // Other kinds, such as devices, are not deleted. If the deletion fails, the truncating
        // open still empties the file.
        if (fs::is_regular_file(fileName, ec)) fs::remove(fileName, ec);
        file->open(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
        break;
    case fmAppend:
        // Opening for output alone would empty the file, and opening for input and output fails
        // when it is missing, hence the two branches. Unlike the append flag of the stream, the
        // seek to the end leaves SetPosition free to move elsewhere later.
        if (fs::exists(fileName, ec))
            file->open(fileName, std::ios::in | std::ios::out | std::ios::binary);
        else
            file->open(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
        if (file->is_open()) file->seekp(0, std::ios::end);
        break;
    default: throw ETextFileError("Invalid text file mode " + std::to_string(mode));
    }
    if (!file->is_open() || !*file) ThrowOpenError(fileName, errno ? errno : ENOENT);
    ownedStream_ = std::move(file);
    owned_ = true;
    Attach(mode == fmRead ? ownedStream_.get() : nullptr, mode == fmRead ? nullptr : ownedStream_.get(),
           mode);
}

TTextFile::TTextFile(std::istream& stream, int mode) {
    if (mode != fmRead) throw ETextFileError("A read-only stream cannot be written");
    Attach(&stream, nullptr, mode);
}

TTextFile::TTextFile(std::ostream& stream, int mode) {
    if (mode == fmRead) throw ETextFileError("A write-only stream cannot be read");
    Attach(nullptr, &stream, mode);
}

// An iostream is both an istream and an ostream, so without this overload such a call would be
// ambiguous.
TTextFile::TTextFile(std::iostream& stream, int mode) {
    if (mode == fmRead)
        Attach(&stream, nullptr, mode);
    else
        Attach(nullptr, &stream, mode);
}

void TTextFile::Attach(std::istream* in, std::ostream* out, int) {
    in_ = in;
    out_ = out;
    buffer_.resize(kBufferSize);
    if (in_) {
        // A stream that cannot tell its position answers -1; counting then starts at 0.
        std::streamoff at = in_->tellg();
        bufferBase_ = at < 0 ? 0 : at;
    }
    open_ = true;
}

TTextFile::~TTextFile() {
    open_ = false;
    if (out_) {
        try {
            Flush();
        } catch (const ETextFileError&) {
            // The destructor cannot report it; callers that care call Flush first.
        }
    }
}

// Loads the next chunk once the present one is used up. The base advances by the old length first,
// so base plus buffer position stays the true offset: after a 40-byte chunk at base 0 it is 40,
// both before and after the call.
bool TTextFile::Fill() {
    if (!in_) return false;
    bufferBase_ += static_cast<std::int64_t>(bufferLen_);
    bufferPos_ = 0;
    bufferLen_ = 0;
    // A short read leaves the stream in a failed state, so later calls stop here until SetPosition
    // clears it.
    if (!*in_) return false;
    in_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    bufferLen_ = static_cast<std::size_t>(in_->gcount());
    return bufferLen_ > 0;
}

// May read ahead to find out, which does not change what GetPosition answers.
bool TTextFile::Eof() {
    if (!open_ || !in_) return true;
    return bufferPos_ >= bufferLen_ && !Fill();
}

std::int64_t TTextFile::GetPosition() {
    if (!open_) return 0;
    if (in_) return bufferBase_ + static_cast<std::int64_t>(bufferPos_);
    std::streamoff at = out_->tellp();
    // Bytes still waiting in the buffer count as written.
    return (at < 0 ? 0 : at) + static_cast<std::int64_t>(bufferPos_);
}

void TTextFile::SetPosition(std::int64_t position) {
    if (!open_) return;
    if (out_) {
        // Pending bytes belong at the old position, so they must go out before the seek.
        Flush();
        out_->seekp(position);
        if (!*out_) throw ETextFileError("Cannot set the position of \"" + name_ + "\"");
        return;
    }
    // Having read to the end leaves the fail flag set, and seekg would do nothing while it is.
    in_->clear();
    in_->seekg(position);
    bufferBase_ = position;
    bufferPos_ = bufferLen_ = 0;
    if (!*in_) {
        in_->clear();
        throw ETextFileError("Cannot set the position of \"" + name_ + "\"");
    }
}

// Only CR LF ends a line; a lone LF is ordinary text, so "one\ntwo\r\n" is one line. At the end of
// the input the result is empty, just as for a blank line, so callers need Eof to tell them apart.
std::string TTextFile::ReadRawLine() {
    std::string line;
    if (!open_ || !in_) return line;
    while (bufferPos_ < bufferLen_ || Fill()) {
        char c = buffer_[bufferPos_++];
        if (c != '\r') {
            line += c;
            continue;
        }
        // CR and LF may fall into different chunks, so the buffer is refilled before looking at
        // the next byte.
        if (bufferPos_ >= bufferLen_ && !Fill()) break; // CR at the very end: the line ends there
        char next = buffer_[bufferPos_++];
        if (next == '\n') break;
        line += c;
        line += next;
    }
    return line;
}

std::string TTextFile::ReadLine() {
    return Cp1251ToUtf8(ReadRawLine());
}

int TTextFile::ReadInteger() {
    std::string line = ReadRawLine();
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: " +42" gives 42, while "42 m", a blank line and a value
    // too large for int give 0.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

double TTextFile::ReadFloat() {
    std::string line = ReadRawLine();
    if (std::optional<char> foreign = ForeignDecimalSeparator()) {
        // Only the first foreign separator is exchanged: with a local ",", "1.5" becomes "1,5". A
        // text that does not parse gives 0, which looks the same as a stored zero.
        std::size_t at = line.find(*foreign);
        if (at != std::string::npos) line[at] = DecimalSeparator();
    }
    double value = 0;
    if (!TryLocalTextToFloat(line, value)) return 0;
    return value;
}

std::array<double, 3> TTextFile::ReadDAffineVector() {
    std::array<double, 3> v{};
    for (double& c : v)
        c = ReadFloat();
    return v;
}

// Callers check that an output stream is set. The buffer is emptied as soon as it is full, so
// there is room on every pass and the loop always advances.
void TTextFile::WriteBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t room = buffer_.size() - bufferPos_;
        std::size_t n = std::min(room, bytes.size());
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(bufferPos_));
        bufferPos_ += n;
        bytes.remove_prefix(n);
        if (bufferPos_ == buffer_.size()) {
            out_->write(buffer_.data(), static_cast<std::streamsize>(bufferPos_));
            // Reset before the check, so after a failed write these bytes are dropped and not sent
            // again by a later Flush.
            bufferPos_ = 0;
            if (!*out_) throw ETextFileError("Cannot write to \"" + name_ + "\"");
        }
    }
}

void TTextFile::WriteRawLine(std::string_view bytes) {
    if (!open_ || !out_) return;
    WriteBytes(bytes);
    WriteBytes("\r\n");
}

void TTextFile::WriteLine(std::string_view text) {
    if (!open_ || !out_) return;
    WriteRawLine(Utf8ToCp1251(text));
}

void TTextFile::WriteInteger(std::int64_t value) {
    WriteRawLine(std::to_string(value));
}

// The byte is written as a decimal number, not as a character: 65 gives "65".
void TTextFile::WriteByte(std::uint8_t value) {
    WriteRawLine(std::to_string(value));
}

void TTextFile::WriteFloat(double value) {
    // Always 18 decimals, so magnitudes below 5e-19 come out as zero. The separator is the local
    // one, and ReadFloat accepts either.
    WriteRawLine(FormatFixed(value, 18));
}

void TTextFile::WriteDAffineVector(double x, double y, double z) {
    WriteFloat(x);
    WriteFloat(y);
    WriteFloat(z);
}

void TTextFile::Flush() {
    if (!out_) return;
    if (bufferPos_ > 0) {
        out_->write(buffer_.data(), static_cast<std::streamsize>(bufferPos_));
        bufferPos_ = 0;
    }
    out_->flush();
    if (!*out_) throw ETextFileError("Cannot write to \"" + name_ + "\"");
}

void TDump::Open(const fs::path& fileName) {
    // The new file is opened before the previous one is released, so a failed open leaves the
    // earlier dump in place.
    file_ = std::make_unique<TTextFile>(fileName, TTextFile::fmCreate);
}

void TDump::OpenOnStream(std::ostream& stream) {
    file_ = std::make_unique<TTextFile>(stream, TTextFile::fmCreate);
}

void TDump::Close() {
    file_.reset();
}

void WriteDumpLine(TDump* dump, std::string_view text) {
    if (dump) WriteDumpLine(dump->TextFile(), text);
}

// A null or closed writer is ignored, so callers can dump without testing first.
void WriteDumpLine(TTextFile* writer, std::string_view text) {
    if (writer && writer->Open()) writer->WriteLine(text);
}

} // namespace foundation
