#!/bin/sh
# The house's rule, checked: each folder of src/ includes only from the
# folders below it (design note 2 in src/register/book_register.h), and only
# platform/ (and database/odbc.cpp, behind which ODBC's calls stay) include
# a header of the system. Prints each include that breaks it; status 1 then.
#
#   tests/layering_check.sh SRC_FOLDER
set -eu
src=${1:?usage: layering_check.sh SRC_FOLDER}
cd "$src"

allowed() {
  case "$1" in
  base) echo "base" ;;
  platform) echo "base platform" ;;
  register) echo "base platform register" ;;
  data_file) echo "base platform register data_file" ;;
  database) echo "base platform register database" ;;
  console) echo "base platform console" ;;
  screens) echo "base platform register console screens" ;;
  lending_register) echo "base platform register data_file database lending_register" ;;
  *) echo "" ;;
  esac
}

status=0
for folder in */; do
  folder=${folder%/}
  rooms=$(allowed "$folder")
  if [ -z "$rooms" ]; then
    echo "$folder/: a folder the layering does not know; give it its place in tests/layering_check.sh"
    status=1
    continue
  fi
  for file in "$folder"/*; do
    # The project's own headers: "folder/name.h".
    for used in $(sed -n 's/^#include "\([a-z_]*\)\/.*"$/\1/p' "$file" | sort -u); do
      case " $rooms " in
      *" $used "*) ;;
      *) echo "$file includes from $used/, which $folder/ may not use"; status=1 ;;
      esac
    done
    # The system's headers, outside the platform's seams.
    if [ "$folder" != platform ] && [ "$file" != database/odbc.cpp ]; then
      if grep -nE '^#include <(unistd|fcntl|termios|poll|windows|io|signal|pwd|grp|dirent|sql|sqlext|bcrypt|pty)\.h>|^#include <(sys|openssl)/' "$file"; then
        echo "$file includes a header of the system, which only platform/ may"
        status=1
      fi
    fi
  done
done
exit $status
