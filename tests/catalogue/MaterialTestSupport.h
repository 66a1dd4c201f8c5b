#pragma once
// Shared pieces of the material swatch and tree tests: a project material list that the swatches
// see, and the usage log in a temporary folder.
#include "catalogue/Registration.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderServices.h"
#include "services/UserActionsLog.h"
#include "ui/PropertyList.h"

#include "foundation/BaseClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace mattest {

// n colour materials "m0".."m<n-1>" as the project's list while the object lives.
struct ProjectMaterials {
    foundation::TOwned<render::TMaterialList> list;
    render::TMaterialList* previous;
    explicit ProjectMaterials(int n) {
        render::RegisterRenderClasses();
        catalogue::RegisterCatalogueClasses();
        list.reset(foundation::TBaseObject::New<render::TMaterialList>(nullptr));
        for (int i = 0; i < n; ++i)
            list->AddColorMaterial("m" + std::to_string(i));
        previous = render::ProjectMaterials;
        render::ProjectMaterials = list.get();
    }
    ~ProjectMaterials() { render::ProjectMaterials = previous; }
};

// The usage log in a folder of its own; Text() flushes it and answers the file's text.
struct UsageLog {
    std::filesystem::path folder;
    UsageLog() {
        folder = std::filesystem::temp_directory_path() /
                 ("valtiro-matlog-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        services::StartUserActionsLog(folder, "Software\\ValtiroWeb");
    }
    ~UsageLog() {
        services::StopUserActionsLog();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string Text() const {
        services::UserActionsLog()->Flush();
        std::ifstream in(services::UserActionsLog()->FileName(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

} // namespace mattest
