#include "common/windows_names.h"

std::string file_name_fault_words(FileNameFault fault) {
    switch (fault) {
        case kFileNameAllowed: return "";
        case kFileNameEmpty: return "is empty";
        case kFileNameTooLong:
            return "is longer than the " + std::to_string(kMaxFileNameUnits) + " UTF-16 units a name may have";
        case kFileNameDotOrDotDot: return "is \".\" or \"..\", which name a folder, not a file";
        case kFileNameHasFolderOrDrive:
            return "holds \\, / or :, but a pack holds bare file names (no folder or drive part)";
        case kFileNameHasReservedUnit:
            return "holds a character that Windows doesn't allow in file names "
                   "(a control character or one of < > \" | ? *)";
        case kFileNameEndsInDotOrBlank: return "ends in a dot or a blank, which Windows drops from file names";
        case kFileNameIsDevice:
            return "is the name of a Windows device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), "
                   "not of a file";
    }
    return "is not a usable file name";
}
