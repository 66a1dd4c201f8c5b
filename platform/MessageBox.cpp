/*
 * Maps message box flags to buttons and answers, and routes each question to the answerer held in
 * one atomic pointer. With no answerer, or when a scripted one has run out of answers, the answer
 * is worked out from the flags alone. The scripted answerer guards its queue and its record with a
 * single mutex.
 */
#include "platform/MessageBox.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<IMessageBoxAnswerer*> installed{nullptr};
}

std::vector<int> MessageBoxButtons(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
    }
}

int DefaultMessageBoxAnswer(unsigned flags) {
    std::vector<int> buttons = MessageBoxButtons(flags);
    // The default button sits in bits 8 to 11 as a zero-based index: MB_YESNO | MB_DEFBUTTON2 is
    // 0x104, which gives index 1 and so IDNO.
    std::size_t index = (flags & MB_DEFMASK) >> 8;
    // Windows falls back to the first button when the default names one that is not there.
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    IMessageBoxAnswerer* answerer = installed.load(std::memory_order_acquire);
    return answerer ? answerer->Answer(text, caption, flags) : DefaultMessageBoxAnswer(flags);
}

void SetMessageBoxAnswerer(IMessageBoxAnswerer* answerer) {
    installed.store(answerer, std::memory_order_release);
}

IMessageBoxAnswerer* MessageBoxAnswerer() {
    return installed.load(std::memory_order_acquire);
}

void TScriptedAnswerer::Push(int answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_.push_back(answer);
}

int TScriptedAnswerer::Answer(const std::string& text, const std::string& caption, unsigned flags) {
    std::lock_guard<std::mutex> guard(lock_);
    // Recorded before the queue is looked at, so a question that gets the default answer is kept
    // too.
    questions_.push_back({text, caption, flags});
    if (answers_.empty()) return DefaultMessageBoxAnswer(flags);
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<TScriptedAnswerer::Question> TScriptedAnswerer::Questions() const {
    // The copy is made under the lock, so the caller can walk it while other threads go on asking.
    std::lock_guard<std::mutex> guard(lock_);
    return questions_;
}

} // namespace platform
