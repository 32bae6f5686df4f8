#include "staging_fixture.h"

#include <gtest/gtest.h>

#include "expected_exit_codes.h"
#include "staging/staging_folder.h"

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

void add_own_staging_folder() {
    platform_double::State& state = platform_double::state();
    char16_t sddl[512];
    build_staging_folder_sddl(sddl, 512, state.config.userSid.c_str());
    platform_double::add_folder(platform_double::staging_folder());
    platform_double::File& folder = state.files[platform_double::staging_folder()];
    folder.ownerSid = u"S-1-5-32-544";
    folder.sddl = std::u16string(sddl);
}

void add_users_staging_folder() { platform_double::add_folder(platform_double::staging_folder()); }

std::u16string in_staging(const std::u16string& name) { return platform_double::staging_folder() + u"\\" + name; }

std::string only_box() {
    const platform_double::State& state = platform_double::state();
    EXPECT_EQ(state.boxes.size(), 1u);
    return state.boxes.size() == 1 ? narrow(state.boxes[0].text) : "";
}

int exit_code_of(const std::string& text) {
    int code = expected_exit_code(text);
    if (code < 0) ADD_FAILURE() << "no message begins " << text;
    return code;
}
