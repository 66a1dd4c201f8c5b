#pragma once
// The program's preview windows for the time of one scope: the ones before come back when it ends,
// also when a failed assertion ends it early, so no later test finds a window that is gone or
// loses the program's own.
#include "ui/GridItems.h"

namespace testsupport {

class TScopedPreviewWindows {
public:
    explicit TScopedPreviewWindows(ui::IPreviewWindows* windows) : before_(ui::PreviewWindows()) {
        ui::SetPreviewWindows(windows);
    }
    ~TScopedPreviewWindows() { ui::SetPreviewWindows(before_); }
    TScopedPreviewWindows(const TScopedPreviewWindows&) = delete;
    TScopedPreviewWindows& operator=(const TScopedPreviewWindows&) = delete;

private:
    ui::IPreviewWindows* before_;
};

} // namespace testsupport
