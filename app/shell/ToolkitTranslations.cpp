/*
 * Holds at most one translator for Qt's own texts. Each call first takes out the previous one,
 * then loads the Russian file for language 0; another language, or a failed load, leaves none
 * installed.
 */
#include "app/shell/ToolkitTranslations.h"

#include "services/UserActionsLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace app {

namespace {

std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool InstallToolkitTranslation(int language) {
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language != 0) return true;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_ru"), folder)) {
        services::LogError("The toolkit's Russian texts were not found in " + folder.toStdString());
        return false;
    }
    // Qt does not take ownership here, so the static pointer must keep the translator alive while
    // it is installed.
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

} // namespace app
