#pragma once
// Message boxes with the Windows flags and answers that the program's texts, logs and callers use.
// The box itself is shown by an answerer: the UI installs one that shows a dialog, tests install a
// scripted one. With none installed every question gets its default button.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Button sets (low four bits of the flags).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// Default button.
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFBUTTON4 = 0x300;
constexpr unsigned MB_DEFMASK = 0xF00;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// The buttons a set of flags shows, left to right.
std::vector<int> MessageBoxButtons(unsigned flags);

// The answer of the default button of a set of flags.
int DefaultMessageBoxAnswer(unsigned flags);

class IMessageBoxAnswerer {
public:
    virtual ~IMessageBoxAnswerer() = default;
    // Shows (or answers) one question and returns the button pressed.
    virtual int Answer(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// Asks the installed answerer; with none installed, returns the default button's answer.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// Installs an answerer (nullptr: none). The caller keeps ownership.
void SetMessageBoxAnswerer(IMessageBoxAnswerer* answerer);
IMessageBoxAnswerer* MessageBoxAnswerer();

// Answers from a queue and records every question; an empty queue answers the default button.
class TScriptedAnswerer : public IMessageBoxAnswerer {
public:
    struct Question {
        std::string text;
        std::string caption;
        unsigned flags;
    };

    TScriptedAnswerer() = default;
    explicit TScriptedAnswerer(std::initializer_list<int> answers) : answers_(answers) {}

    void Push(int answer);
    int Answer(const std::string& text, const std::string& caption, unsigned flags) override;
    std::vector<Question> Questions() const;

private:
    mutable std::mutex lock_;
    std::deque<int> answers_;
    std::vector<Question> questions_;
};

// Installs an answerer for the lifetime of the guard and restores the previous one.
class ScopedMessageBoxAnswerer {
public:
    explicit ScopedMessageBoxAnswerer(IMessageBoxAnswerer& answerer) : previous_(MessageBoxAnswerer()) {
        SetMessageBoxAnswerer(&answerer);
    }
    ~ScopedMessageBoxAnswerer() { SetMessageBoxAnswerer(previous_); }
    ScopedMessageBoxAnswerer(const ScopedMessageBoxAnswerer&) = delete;
    ScopedMessageBoxAnswerer& operator=(const ScopedMessageBoxAnswerer&) = delete;

private:
    IMessageBoxAnswerer* previous_;
};

} // namespace platform
