// The file menu's Dos entry: the shell runs, and the analyser comes back with the settings
// that are on disk.
#include <string>

#include "acquisition/settings.h"
#include "files/config.h"
#include "files/defaults.h"
#include "platform/runtime/dos.h"
#include "shell/file_menu.h"
#include "tests/files/files_fixture.h"
#include "waveform/view.h"

namespace tarvik::testing {
namespace {

class dos_shell : public files_test {
protected:
    host::options machine_options() const override {
        host::options o;
        o.shell = "/bin/true";
        return o;
    }
};

TEST_F(dos_shell, settings_come_back_from_disk) {
    struct row {
        const char* what;
        const char* design; // named before the shell
        int zoom_after;     // zoom once the analyser is back
    };
    // Without a design the main file as last written holds; with one, Dos saves first.
    const row rows[] = {{"no design", "", 4}, {"design named", "KEEP", 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
        set_defaults();
        view.zoom = 4;
        view.x_inc = 8;
        put_cfg(cfg_name);
        settings.design_name = r.design;
        view.zoom = 2; // changed since the last save
        view.x_inc = 2;
        ASSERT_TRUE(host::press_key("d"));
        ::testing::internal::CaptureStdout();
        try {
            file_menu();
        } catch (const program_halt& h) {
            FAIL() << "program ended with " << h.code;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Type EXIT to return to TARVIK.\n\n"), std::string::npos) << out;
        EXPECT_EQ(view.zoom, r.zoom_after);
        EXPECT_EQ(settings.design_name, r.design);
    }
}

} // namespace
} // namespace tarvik::testing
