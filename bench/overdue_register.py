#!/usr/bin/env python3
"""A data file of COUNT records for the overdue benchmarks, at PATH, its
dates as KIND lays them out, seen from 2026-12-25:

  ordered    from ten years before to 15 days before, in file order;
  tenth      the same for one record in ten, the others out under 14 days;
  scattered  ordered, with one record in a hundred at a random date;
  shuffled   ordered dates, the records in a random order.

The login is admin / secret as clear text, as the tests' fixture holds it.

  bench/overdue_register.py PATH COUNT KIND
"""
import datetime, random, struct, sys
path, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
header = bytearray(50)
header[0:6] = b"admin\n"
header[30:37] = b"secret\n"
def field(text):
    return text + bytes(50 - len(text))
today = datetime.date(2026, 12, 25)
# Dates from ten years before today to 15 days before it, in file order.
span = 3650
scatter = random.Random(17)
def issued(i):
    if kind == "tenth" and i % 10 != 0:
        return today - datetime.timedelta(days=i % 14)
    if kind == "scattered" and i % 100 == 50:
        return today - datetime.timedelta(days=15 + scatter.randrange(span))
    return today - datetime.timedelta(days=15 + span - (i * span) // count)
order = list(range(count))
if kind == "shuffled":
    random.Random(22).shuffle(order)
with open(path, "wb") as out:
    out.write(header)
    chunk = []
    for n, i in enumerate(order):
        d = issued(i)
        chunk.append(struct.pack("<I", 100000 + n) + field(b"Book number %d\n" % n)
                     + field(b"Author, \"Junior\"\n") + field(b"Student %d\n" % (n % 977))
                     + bytes(302) + struct.pack("<iii", d.year, d.month, d.day))
        if len(chunk) == 10000:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
