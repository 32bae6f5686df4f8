// A staging folder as a run finds it, for the tests of a whole run over the platform double.
#pragma once

#include <string>

#include "double/platform_double.h"

const std::string kContact = "Please contact us at " LAUNCHER_SUPPORT_ADDRESS;

std::string narrow(const std::u16string& text);

// The staging folder as the launcher leaves it: owned by Administrators, with its protected
// access list.
void add_own_staging_folder();

// The staging folder as a user without elevation can make it: owned by the user.
void add_users_staging_folder();

std::u16string in_staging(const std::u16string& name);

// The exit code the run ends with after the message of this text (its head, or the whole text).
int exit_code_of(const std::string& text);

// The one box shown, as ASCII text ("" and a test failure when there is none or more).
std::string only_box();
