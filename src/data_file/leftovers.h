// What a run killed in the middle of a change leaves beside the data file,
// put right by the next start, before the login reads the header.
//
// Calling sequence, once at start-up after first-run set-up:
//
//   if (!putRightWhatKilledRunsLeft()) ...   // "File is not opened": the header cannot be trusted
//
// A delete's TEMP_FILE is only ever written by the program that holds the
// desk's lock, so a start that takes that lock finds it abandoned and
// removes it; likewise an update's journal, which is undone
// (data_file/header_journal.h). The lock is only tried, never waited for: while
// another window holds it, what stands there may be that window's work in
// progress, and it is left for a later start (or the next delete) to remove.
// Where no lock can be had at all (a lock file this account may not open),
// nothing is changed, and a journal only tells whether the header is a mix.
//
// Nothing here writes to the screen; a name that cannot be removed is left
// for the operation that needs it to report.
#pragma once

namespace desk {

// Removes an abandoned TEMP_FILE and undoes an update cut short. False only
// when the data file's header cannot be trusted (the journal cannot be read,
// or its old header cannot be put back over a mixed one), so that no login
// may be tried against it.
bool putRightWhatKilledRunsLeft();

}  // namespace desk
