// Inspection of a released launcher image (a Windows PE file) rather than a bare pack: its
// resources and packs listed, and every fact that it must declare to Windows checked.
#pragma once

#include <ostream>
#include <string>

// Lists the image's resources and the entries of its packs on out, and prints each fact that
// differs from a release as "expected X, found Y" on err; 0 when all is well. expectSigned
// false checks the file before signing: then it must have no certificate table.
int inspect_image(const std::string& path, std::ostream& out, std::ostream& err, bool expectSigned = true);
