#pragma once
// Line-oriented text files: one value per line, CR LF line ends, Windows-1251 on disk (texts are
// UTF-8 in memory and converted at the boundary), read and written through a 16 KB buffer.
// Integers and bytes are written in decimal, doubles in fixed notation with 18 decimals and the
// local decimal separator; a double reads back under either separator.
//
// TDump and WriteDumpLine are the diagnostic dump file that object dumps write through.
#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Opening, reading or writing a text file failed.
class ETextFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TTextFile {
public:
    // Modes: 0 read; 1 create (an existing file is deleted first); 2 append (the file is opened for
    // writing when it exists, else created, and writing starts at its end).
    enum : int { fmRead = 0, fmCreate = 1, fmAppend = 2 };
    static constexpr std::size_t kBufferSize = 16384;

    // Create: opens the named file in the mode. Throws ETextFileError when it cannot be opened.
    TTextFile(const std::filesystem::path& fileName, int mode);
    // CreateOnStream: over a stream the text file does not own; mode 0 reads, 1 and 2 write from the
    // stream's current position (no seek).
    TTextFile(std::istream& stream, int mode);
    TTextFile(std::ostream& stream, int mode);
    TTextFile(std::iostream& stream, int mode);
    // Destroy: flushes a writer (a failure here can no longer be reported: call Flush first to see it).
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    bool Open() const { return open_; }
    bool StreamNotOwned() const { return !owned_; }
    bool IsWriter() const { return out_ != nullptr; }

    // True when the read position has reached the end of the stream (always true for a writer).
    bool Eof();
    // The position in the stream, counting buffered bytes; setting it flushes a writer first.
    // Nothing happens (and 0 is answered) when the file is not open.
    std::int64_t GetPosition();
    void SetPosition(std::int64_t position);

    // One line: bytes up to CR LF (neither part of the line). A lone LF, and a CR followed by
    // anything but LF, are ordinary characters; a file ending without CR LF gives its last line
    // whole. Empty when the file is not open or at its end.
    std::string ReadLine();
    std::string ReadString() { return ReadLine(); }
    // The same without the code page conversion: the line's bytes as they are on disk.
    std::string ReadRawLine();
    // A line as a decimal 32-bit integer; 0 when it does not parse.
    int ReadInteger();
    int ReadIntValue() { return ReadInteger(); }
    // A line as a double (the first foreign decimal separator is taken as the local one); 0 when it
    // does not parse.
    double ReadFloat();
    // Three ReadFloat lines: x, y, z.
    std::array<double, 3> ReadDAffineVector();

    // The text and CR LF; nothing when the file is not open. Throws ETextFileError when the stream
    // refuses the bytes.
    void WriteLine(std::string_view text);
    void WriteString(std::string_view text) { WriteLine(text); }
    void WriteRawLine(std::string_view bytes);
    void WriteInteger(std::int64_t value);
    void WriteByte(std::uint8_t value);
    // "%.18f" with the local decimal separator.
    void WriteFloat(double value);
    void WriteDAffineVector(double x, double y, double z);
    void WriteDAffineVector(const std::array<double, 3>& v) { WriteDAffineVector(v[0], v[1], v[2]); }

    // Hands the buffered bytes to the stream and flushes it. Throws ETextFileError on failure.
    void Flush();

private:
    void Attach(std::istream* in, std::ostream* out, int mode);
    bool Fill();
    void WriteBytes(std::string_view bytes);

    std::unique_ptr<std::iostream> ownedStream_;
    std::istream* in_ = nullptr;
    std::ostream* out_ = nullptr;
    bool open_ = false;
    bool owned_ = false;
    std::string name_;

    std::vector<char> buffer_;
    std::size_t bufferPos_ = 0;   // reader: next byte; writer: bytes held
    std::size_t bufferLen_ = 0;   // reader: bytes held
    std::int64_t bufferBase_ = 0; // reader: stream position of buffer_[0]
};

// The dump file of object dumps: closed until opened; lines written while it is closed are dropped.
class TDump {
public:
    TDump() = default;
    // Creates (or empties) the file. Throws ETextFileError when it cannot be created.
    void Open(const std::filesystem::path& fileName);
    // Dumps into a stream the caller keeps.
    void OpenOnStream(std::ostream& stream);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    TTextFile* TextFile() const { return file_.get(); }

private:
    std::unique_ptr<TTextFile> file_;
};

// Writes the text and a line end to the dump's text file when the dump exists and is open.
void WriteDumpLine(TDump* dump, std::string_view text);
// The same straight into a dump writer: nothing when it is nil or not open.
void WriteDumpLine(TTextFile* writer, std::string_view text);

} // namespace foundation
