// The DLL names in an image's data, as a program hands them to LoadLibrary: a bare file name
// ending in ".dll" (".DLL" after a name in capitals), ASCII or UTF-16, ended by a NUL, and not
// after a path's separator or a format's "%" ("%s.dll"). Each is the whole run of name
// characters before the NUL, which may begin with the tail of another text ("rntdll.dll"). Read from the sections
// that hold data (not code, resources, relocations or the import and exception tables).
#pragma once

#include <string>
#include <vector>

#include "pe/pe_image.h"

// The names found, each once (compared without regard to ASCII case), in the order first found.
// Throws PeError for headers read_pe_layout refuses.
std::vector<std::string> dll_names_in_data(const Bytes& bytes);
