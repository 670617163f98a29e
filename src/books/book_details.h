// How View and Search show one record.
#pragma once

#include "console/console.h"
#include "store/library_file.h"

namespace desk {

// "\t\t\tBook id = ...\n\t\t\tBook name = ...", the author and the date line
// in parentheses as day/month/year, with no line break at the end. The
// author and date labels start fresh lines only because the stored names
// carry their own line breaks; a name stored without one runs on.
void writeBookDetails(Console& console, const BookRecord& record);

}  // namespace desk
