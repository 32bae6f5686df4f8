// The signing step's files, and what a run killed outright (SIGKILL) left of them. Each is
// named for the process that made it, by its id and start time ("PID.START": a later process
// that reuses the id started later), so that a later run can tell that its maker is gone:
//   TMPDIR/launcher-pack-sign.PID.START/   the one work folder of the signing step (the signing
//                                          script's TMPDIR, so its own folder lies inside)
//   OUT.unsigned-PID.START-XXXXXX           the unsigned image beside -o, which it signs
//   OUT.partial.PID.START.XXXXXXXXXX        the signing script's copy of OUT before its rename
//   TMPDIR/launcher-pack-sign-script.PID.START.XXXXXX/   the signing script's folder when it
//                                          runs on its own (launcher-pack-sign)
// The next release or check-signing removes every one whose maker is gone.
#pragma once

#include <string>

// "PID.START" of this process: its id and its start time, in clock ticks since boot.
std::string process_tag();

// The process that tag names is still running (the same id, started at the same time).
bool tag_alive(const std::string& tag);

// Makes this run's work folder in TMPDIR (mode 0700) and returns its path.
std::string make_signing_work_folder();

// Removes what runs that are gone left: their work folders in TMPDIR and, when output is given,
// their unsigned images and partial copies beside it. Only what this user owns, never through
// a link.
void remove_abandoned_signing_files(const std::string& output);
